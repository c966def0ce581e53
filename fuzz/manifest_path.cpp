// The manifest path rules. A path that passes is relative, names exactly the text it came from
// ("/" between plain names, nothing dropped or added), starts with an allowed folder and stays
// inside the game folder once joined to it.
#include <algorithm>
#include <array>

#include "files/manifest_path.hpp"
#include "fuzz.hpp"

using namespace wyvern;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::string_view, 4> kRoots{"config", "shaderpacks", "resourcepacks",
                                                            "wyvernholme-pack"};
    const std::string_view text = fuzz::text_of(data, size);
    auto path = files::validate_manifest_path(text, kRoots);
    if (!path) return 0;

    fuzz::require(path->is_relative() && !path->has_root_path(), "a passed path is relative");
    fuzz::require(path->generic_string() == text, "a passed path names exactly its text");
    std::size_t count = 0;
    for (const auto& part : *path) {
        const std::string name = part.string();
        fuzz::require(!name.empty() && name != "." && name != ".." && name.front() != '.',
                      "every component is a plain name");
        fuzz::require(count > 0 || std::ranges::find(kRoots, name) != kRoots.end(), "the first folder is allowed");
        ++count;
    }
    fuzz::require(count >= 2, "a passed path has a folder and a name");

    const fs::path game = "/game";
    const fs::path joined = (game / *path).lexically_normal();
    const fs::path inside = joined.lexically_relative(game);
    fuzz::require(!inside.empty() && *inside.begin() != "..", "a passed path stays inside the game folder");
    return 0;
}
