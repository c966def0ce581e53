/*
 * Serves the compiled-in asset table by searching all eleven entries in order, with an exact path
 * comparison and no copying of bytes.
 */
#include "ui/assets.hpp"

namespace wyvern::ui {

std::optional<std::span<const std::uint8_t>> EmbeddedAssets::load_asset(std::string_view path) const {
    for (const auto& file : embedded::files)
        if (file.path == path) return file.bytes;
    return std::nullopt;
}

// Every call returns the same full list; the folder argument is unused.
std::vector<std::string> EmbeddedAssets::list_assets(std::string_view) const {
    std::vector<std::string> paths;
    paths.reserve(embedded::files.size());
    for (const auto& file : embedded::files) paths.emplace_back(file.path);
    return paths;
}

}  // namespace wyvern::ui
