/*
 * Checks validate_manifest_path, which turns a slash-separated manifest path into a filesystem
 * path below one of the given root folders, or fails with a single Spanish message quoting the
 * offending text. The rules run in a fixed order: rules on the whole text, then rules on each
 * segment, then the rule that a path needs at least two segments, then the root rule. A path that
 * breaks several rules reports only the first one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/manifest_path.hpp"

namespace wyvern::files {
namespace {

namespace fs = std::filesystem;

// Segments may hold spaces, plus signs and inner double dots, and names that only start with or
// contain a device name pass. The last case sits exactly at the limit: the 7 bytes of "config/"
// plus 233 letters make 240 bytes.
TEST(ManifestPath, AcceptsPlainNamesBelowAnAllowedRoot) {
    struct Case {
        std::string text;
        fs::path expected;
    } cases[] = {
        {"config/options.txt", fs::path("config") / "options.txt"},
        {"shaderpacks/My Shader+v1.2..zip", fs::path("shaderpacks") / "My Shader+v1.2..zip"},
        {"config/sub_dir/a-b..c", fs::path("config") / "sub_dir" / "a-b..c"},
        // Only the exact device names are devices.
        {"config/CONSOLE.txt", fs::path("config") / "CONSOLE.txt"},
        {"config/com10.cfg", fs::path("config") / "com10.cfg"},
        {"config/COM.txt", fs::path("config") / "COM.txt"},
        {"config/nulls/lpt", fs::path("config") / "nulls" / "lpt"},
        {"config/" + std::string(233, 'a'), fs::path("config") / std::string(233, 'a')},  // 240 bytes
    };
    for (const auto& c : cases) {
        auto result = validate_manifest_path(c.text, {"config", "shaderpacks"});
        // The message is streamed only when the assertion fails, so error() is read only when an
        // error is present.
        ASSERT_TRUE(result) << c.text << ": " << result.error().one_line();
        EXPECT_EQ(*result, c.expected);
    }
}

// Each case names the rule that must fire first, and the expected message is the full one-line
// error.
TEST(ManifestPath, RejectsWithTheFirstFailingRule) {
    const std::string invalid = "Ruta inválida en el manifiesto: ";
    const std::string segment = "Segmento de ruta inválido: ";
    const std::string shallow = "La ruta debe estar dentro de una subcarpeta permitida: ";
    const std::string root = "Carpeta destino no permitida: ";
    const std::string e_acute = "\xC3\xA9";
    std::string many_e;
    // 117 two-byte letters make 234 bytes, one more than the accepted 233-letter case, so 7 + 234
    // = 241 bytes.
    for (int i = 0; i < 117; ++i) many_e += e_acute;

    // The empty path yields the invalid prefix alone. Root errors quote only the first segment, so
    // "mods/x.jar" gives "...: mods". The 241-byte é path fails the whole-text length check even
    // though it has only 124 letters: the limit counts bytes. A single é is rejected later, by the
    // segment rule.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", invalid},
        {"config/" + std::string(234, 'a'), invalid + "config/" + std::string(234, 'a')},  // 241 bytes
        {"config/" + many_e, invalid + "config/" + many_e},                                // 241 bytes, 124 letters
        {"/config/x", invalid + "/config/x"},
        {"config/x/", invalid + "config/x/"},
        {"config\\x", invalid + "config\\x"},
        {"config/a\\..\\..\\x", invalid + "config/a\\..\\..\\x"},
        {"C:/config/x", invalid + "C:/config/x"},
        {"config/a:b", invalid + "config/a:b"},
        {std::string("config/a\0b", 10), invalid + std::string("config/a\0b", 10)},
        {"config//x", segment + "config//x"},
        {"config/.hidden", segment + "config/.hidden"},
        {"config/./x", segment + "config/./x"},
        {"config/../x", segment + "config/../x"},
        {"../config/x", segment + "../config/x"},
        {"mods/../x", segment + "mods/../x"},  // segment rule before the root rule
        {"config/a*b", segment + "config/a*b"},
        // Windows would write these to a device or to another name than the one checked.
        {"config/CON", segment + "config/CON"},
        {"config/nul.txt", segment + "config/nul.txt"},
        {"config/COM1", segment + "config/COM1"},
        {"config/AUX.cfg", segment + "config/AUX.cfg"},
        {"config/CON.jar", segment + "config/CON.jar"},
        {"config/Lpt9.tar.gz", segment + "config/Lpt9.tar.gz"},
        {"config/prn .txt", segment + "config/prn .txt"},
        {"config/aux/x.txt", segment + "config/aux/x.txt"},
        {"config/trail.", segment + "config/trail."},
        {"config/trail ", segment + "config/trail "},
        {"config/sub./x", segment + "config/sub./x"},
        {"config/" + e_acute, segment + "config/" + e_acute},
        {"config", shallow + "config"},
        {"options.txt", shallow + "options.txt"},
        {"Config/x", root + "Config"},
        {"mods/x.jar", root + "mods"},
    };
    for (const auto& c : cases) {
        // The roots are compared case-sensitively, so "Config/x" fails the root rule against
        // "config".
        auto result = validate_manifest_path(c.text, {"config", "shaderpacks"});
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().one_line(), c.message);
    }
}

// The roots argument accepts a braced list, a vector or an explicit span. An empty span leaves no
// allowed root, so every path fails.
TEST(ManifestPath, RootsMayComeFromAList) {
    std::vector<std::string_view> roots{"resourcepacks"};
    EXPECT_TRUE(validate_manifest_path("resourcepacks/pack.zip", roots));
    EXPECT_FALSE(validate_manifest_path("config/x", roots));
    EXPECT_FALSE(validate_manifest_path("config/x", std::span<const std::string_view>{}));
}

}  // namespace
}  // namespace wyvern::files
