#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/asset_source.hpp"

namespace wyvern::ui {

namespace embedded {
struct EmbeddedFile {
    std::string_view path;
    std::span<const std::uint8_t> bytes;
};
// The pictures of assets/, compiled in by the build, in listing order.
extern const std::array<EmbeddedFile, 11> files;
}  // namespace embedded

// The window's asset source: the PNG images compiled into the program, served by path
// without a copy. Safe from any thread.
class EmbeddedAssets final : public kit::AssetSource {
public:
    // The stored bytes of the asset whose path equals `path` exactly (case-sensitive,
    // nothing normalised), or none.
    std::optional<std::span<const std::uint8_t>> load_asset(std::string_view path) const override;
    // The eleven asset paths in their fixed order; the folder asked for is not looked at.
    std::vector<std::string> list_assets(std::string_view path) const override;
};

}  // namespace wyvern::ui
