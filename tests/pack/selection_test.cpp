/*
 * Checks how the installer picks mods and reads the installed revision. select_mods_to_install
 * keeps every mod that has no optional metadata. For each optional mod it uses the setting whose
 * key matches the id exactly, falling back to the mod's default. read_installed_revision reads the
 * installed-pack file leniently and gives 0 for anything that is not an unsigned 64-bit number.
 */
#include <gtest/gtest.h>

#include "pack/installer.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::pack {
namespace {

records::ModEntry mod(std::string name, std::optional<records::OptionalMeta> optional = std::nullopt) {
    records::ModEntry m;
    m.name = std::move(name);
    m.optional = std::move(optional);
    return m;
}

TEST(SelectMods, ChoicesThenDefaultsCaseSensitive) {
    std::vector<records::ModEntry> mods = {
        mod("base.jar"),
        mod("off.jar", records::OptionalMeta{"shaders", "Shaders", true}),
        mod("default-on.jar", records::OptionalMeta{"minimap", "Minimap", true}),
        mod("default-off.jar", records::OptionalMeta{"zoom", "Zoom", false}),
        mod("chosen.jar", records::OptionalMeta{"Chat", "Chat", false}),
    };
    records::Settings settings;
    // "chat" and "MINIMAP" differ in case from the ids "Chat" and "minimap", so they are ignored.
    // minimap falls back to its default (on), and Chat is chosen through its exact key.
    settings.optional_mods = {{"shaders", false}, {"chat", true}, {"Chat", true}, {"MINIMAP", false}};

    std::vector<std::string> names;
    for (const records::ModEntry& m : select_mods_to_install(mods, settings)) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"base.jar", "default-on.jar", "chosen.jar"}));

    // Returns pairs of references to each optional mod and its metadata, in manifest order, so
    // base.jar is left out and Chat comes fourth.
    auto optional = collect_optional_mods(mods);
    ASSERT_EQ(optional.size(), 4u);
    EXPECT_EQ(optional[0].first.get().name, "off.jar");
    EXPECT_EQ(optional[3].second.get().id, "Chat");
}

TEST(InstalledPack, RevisionReadLeniently) {
    struct Case {
        std::optional<std::string> content;  // none: no file
        std::uint64_t revision;
    };
    // Surrounding whitespace, including a no-break space and a paragraph separator, and a leading
    // + are accepted. The largest 64-bit value parses, and one more overflows to 0.
    const Case cases[] = {
        {std::nullopt, 0},
        {"12", 12},
        {"  12\n", 12},
        {"+12", 12},
        {"\u00a012\u2029", 12},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"-1", 0},
        {"1.0", 0},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"1 2", 0},
        {"\xff" "12", 0},
    };
    for (const auto& c : cases) {
        test::TempDir tmp;
        if (c.content) test::write_file(tmp / "installed-pack", *c.content);
        EXPECT_EQ(read_installed_revision(tmp.path()), c.revision) << (c.content ? *c.content : "(none)");
    }
    {
        // A folder in the file's place opens but cannot be read; the window asks on its own thread.
        test::TempDir tmp;
        std::filesystem::create_directories(tmp / "installed-pack");
        // The folder can be opened but not read, and this too reads as revision 0.
        EXPECT_EQ(read_installed_revision(tmp.path()), 0u);
    }

    test::TempDir tmp;
    records::Pack pack;
    pack.revision = 12;
    // With no file the installed revision is 0, so 12 counts as newer; 12 is not older than 12,
    // and 11 is.
    EXPECT_TRUE(installed_pack_is_older(pack, tmp.path()));
    test::write_file(tmp / "installed-pack", "12");
    EXPECT_FALSE(installed_pack_is_older(pack, tmp.path()));
    test::write_file(tmp / "installed-pack", "11");
    EXPECT_TRUE(installed_pack_is_older(pack, tmp.path()));
}

}  // namespace
}  // namespace wyvern::pack
