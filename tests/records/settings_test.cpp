/*
 * Tests loading and saving settings.json in a data folder. It covers the defaults when the file is
 * absent, values read from either JSON form, clamping of memory, and fallback of a bad instance
 * name. It also covers the rule that an invalid value discards the whole file, and the exact
 * pretty-printed text written back. load_from writes text into a fresh temporary folder and loads
 * it, and defaults_with applies one change to a default Settings. Each case therefore states only
 * how it differs from the defaults. The save tests also check that no temporary file remains,
 * whether the save succeeds or fails.
 */
#include "records/settings.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace wyvern::records {
namespace {

namespace fs = std::filesystem;

// Each call uses its own folder, so one case's file never affects the next.
Settings load_from(std::string_view file_text) {
    test::TempDir dir;
    test::write_file(dir / "settings.json", file_text);
    return load_settings_file(dir.path());
}

// Takes a plain function pointer, so the lambdas passed in must capture nothing.
Settings defaults_with(void (*change)(Settings&)) {
    Settings s;
    change(s);
    return s;
}

// load_settings_file returns Settings, not a Result, so an absent file, a folder in its place, or
// an absent data folder all give the defaults.
TEST(SettingsFile, MissingFileGivesTheDefaults) {
    test::TempDir dir;
    const Settings s = load_settings_file(dir.path());
    EXPECT_EQ(s.language, Language::Spanish);
    EXPECT_EQ(s.memory_gb, 6u);
    EXPECT_TRUE(s.auto_connect);
    EXPECT_EQ(s.preferred_launcher, std::nullopt);
    EXPECT_EQ(s.prism_instance, "Wyvernholme-SMP");
    EXPECT_EQ(s.prism_exe, std::nullopt);
    EXPECT_EQ(s.prism_data_dir, std::nullopt);
    EXPECT_EQ(s.curseforge_instances_dir, std::nullopt);
    EXPECT_TRUE(s.optional_mods.empty());
    // A folder in place of the file, or no data folder at all, reads the same.
    fs::create_directory(dir / "settings.json");
    EXPECT_EQ(load_settings_file(dir.path()), Settings{});
    EXPECT_EQ(load_settings_file(dir / "missing"), Settings{});
}

// memory_gb is clamped into 2..16, so 0 and 1 become 2, and 40 and 4294967295 become 16. An
// invalid instance name reverts only that field, but a wrong type, an unknown enumeration name or
// a repeated top-level key discards the whole file. Repeated keys inside optional_mods keep the
// last value.
TEST(SettingsFile, LoadsValuesClampsAndFallsBackToDefaults) {
    const Settings defaults;
    struct Case {
        std::string_view file;
        Settings expected;
    };
    const Case cases[] = {
        {R"({"language":"en","memory_gb":12,"auto_connect":false,"preferred_launcher":"curseforge",
             "prism_instance":"My Pack_2 - test","prism_exe":"C:\\Prism\\prismlauncher.exe",
             "prism_data_dir":"D:\\data","curseforge_instances_dir":"","optional_mods":{"b":true,"a":false}})",
         Settings{Language::English, 12, false, LauncherKind::CurseForge, "My Pack_2 - test",
                  "C:\\Prism\\prismlauncher.exe", "D:\\data", "", {{"a", false}, {"b", true}}}},
        {R"({"memory_gb":1})", defaults_with([](Settings& s) { s.memory_gb = 2; })},
        {R"({"memory_gb":0})", defaults_with([](Settings& s) { s.memory_gb = 2; })},
        {R"({"memory_gb":40})", defaults_with([](Settings& s) { s.memory_gb = 16; })},
        {R"({"memory_gb":4294967295})", defaults_with([](Settings& s) { s.memory_gb = 16; })},
        {R"({"preferred_launcher":null,"prism_exe":null,"prism_data_dir":null,"curseforge_instances_dir":null})", defaults},
        {R"({"language":{"en":null},"preferred_launcher":{"official":null}})",
         defaults_with([](Settings& s) { s.language = Language::English, s.preferred_launcher = LauncherKind::Official; })},
        {R"({"optional_mods":{"x":true,"x":false}})", defaults_with([](Settings& s) { s.optional_mods = {{"x", false}}; })},
        {R"({"unknown":{"deep":[1,2,{"a":null}]},"auto_connect":false})",
         defaults_with([](Settings& s) { s.auto_connect = false; })},
        {R"(["en", 8])", defaults_with([](Settings& s) { s.language = Language::English, s.memory_gb = 8; })},
        {R"(["es", 6, true, "prism", "Inst", null, null, null, {"m":true}])",
         defaults_with([](Settings& s) {
             s.preferred_launcher = LauncherKind::Prism, s.prism_instance = "Inst", s.optional_mods = {{"m", true}};
         })},
        {R"({"prism_instance":".hidden"})", defaults},
        {R"({"prism_instance":"a/b"})", defaults},
        {R"({"prism_instance":""})", defaults},
        // One bad value discards every other setting of the file.
        {R"({"memory_gb":8,"language":"fr"})", defaults},
        {R"({"language":"en","memory_gb":-1})", defaults},
        {R"({"language":"en","memory_gb":6.0})", defaults},
        {R"({"language":"en","memory_gb":6e0})", defaults},
        {R"({"language":"en","memory_gb":null})", defaults},
        {R"({"language":null})", defaults},
        {R"({"language":"en","auto_connect":null})", defaults},
        {R"({"language":"en","prism_instance":null})", defaults},
        {R"({"language":"en","optional_mods":null})", defaults},
        {R"({"language":"en","optional_mods":{"a":1}})", defaults},
        {R"({"language":"en","preferred_launcher":"Prism"})", defaults},
        {R"({"language":"en","language":"en"})", defaults},
        {R"({"language":"en"} x)", defaults},
        {R"(["en", 8, true, null, "I", null, null, null, {}, 1])", defaults},
        {R"("en")", defaults},
        {"", defaults},
    };
    for (const auto& c : cases) EXPECT_EQ(load_from(c.file), c.expected) << c.file;
}

// The cases accept a name of 1 to 64 characters made of letters, digits, spaces, underscores and
// hyphens. A dot anywhere, slashes, a colon, non-ASCII bytes and an embedded NUL are rejected.
TEST(SettingsFile, InstanceNameRule) {
    const std::string max_name(64, 'a');
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"Wyvernholme-SMP", true}, {"My Pack_2 - x", true}, {"a", true}, {max_name, true}, {"a.b", false},
        {max_name + "a", false},   {"", false},             {".", false}, {"..", false},   {".hidden", false},
        {"a/b", false},            {"a\\b", false},         {"a:b", false}, {"caf\xC3\xA9", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_instance_name(c.name), c.valid) << c.name;
}

// Unset optional fields are left out of the file rather than written as null, and an empty map is
// written inline as {}.
TEST(SettingsFile, SavesDefaultsInTheExactForm) {
    test::TempDir dir;
    ASSERT_TRUE(save_settings_file(Settings{}, dir.path()));
    EXPECT_EQ(test::read_file(dir / "settings.json"),
              "{\n"
              "  \"language\": \"es\",\n"
              "  \"memory_gb\": 6,\n"
              "  \"auto_connect\": true,\n"
              "  \"prism_instance\": \"Wyvernholme-SMP\",\n"
              "  \"optional_mods\": {}\n"
              "}");
}

// Saving normalises a copy, not the caller's record: memory 0 is written as 2, and the invalid
// name ../escape as the default name. optional_mods is written in bytewise key order, so "B"
// (0x42) precedes "a" (0x61), and the name starting with byte 0xC3 comes last. Backslashes and
// quotes in paths are escaped.
TEST(SettingsFile, SavesANormalisedCopyWithKeysInOrder) {
    test::TempDir dir;
    Settings s;
    s.language = Language::English;
    s.memory_gb = 0;
    s.auto_connect = false;
    s.preferred_launcher = LauncherKind::Official;
    s.prism_instance = "../escape";
    s.prism_exe = "C:\\Prism \"x\"\\p.exe";
    s.curseforge_instances_dir = "D:\\CF";
    s.optional_mods = {{"\xC3\xA9t\xC3\xA9", true}, {"a", false}, {"B", true}};
    const Settings before = s;

    ASSERT_TRUE(save_settings_file(s, dir.path()));
    EXPECT_EQ(s, before);  // the caller's record keeps memory 0 and its name
    EXPECT_EQ(test::read_file(dir / "settings.json"),
              "{\n"
              "  \"language\": \"en\",\n"
              "  \"memory_gb\": 2,\n"
              "  \"auto_connect\": false,\n"
              "  \"preferred_launcher\": \"official\",\n"
              "  \"prism_instance\": \"Wyvernholme-SMP\",\n"
              "  \"prism_exe\": \"C:\\\\Prism \\\"x\\\"\\\\p.exe\",\n"
              "  \"curseforge_instances_dir\": \"D:\\\\CF\",\n"
              "  \"optional_mods\": {\n"
              "    \"B\": true,\n"
              "    \"a\": false,\n"
              "    \"\xC3\xA9t\xC3\xA9\": true\n"
              "  }\n"
              "}");

    // Reloading gives the normalised values, so the written text reads back to what was saved.
    Settings expected = s;
    expected.memory_gb = 2;
    expected.prism_instance = "Wyvernholme-SMP";
    EXPECT_EQ(load_settings_file(dir.path()), expected);
}

// Keys the Settings record does not hold, such as theme, do not survive a save.
TEST(SettingsFile, SaveReplacesTheFileAndDropsUnknownKeys) {
    test::TempDir dir;
    test::write_file(dir / "settings.json", R"({"memory_gb":9,"theme":"dark"})");
    Settings s = load_settings_file(dir.path());
    s.auto_connect = false;
    ASSERT_TRUE(save_settings_file(s, dir.path()));
    const std::string text = test::read_file(dir / "settings.json");
    EXPECT_EQ(text.find("theme"), std::string::npos);
    EXPECT_NE(text.find("\"memory_gb\": 9"), std::string::npos);
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
}

TEST(SettingsFile, FailedSaveLeavesNoTemporaryFileAndTheOldStateAlone) {
    test::TempDir dir;
    // No data folder: creating the temporary file fails.
    const auto missing = save_settings_file(Settings{}, dir / "gone");
    ASSERT_FALSE(missing);
    // The file system's not-found error reaches the caller unchanged, so is_not_found still
    // answers for it.
    EXPECT_TRUE(missing.error().is_not_found()) << missing.error().one_line();
    EXPECT_EQ(missing.error().chain().size(), 1u);  // passed on without a context

    // A non-empty folder in the way: the final rename fails.
    test::write_file(dir / "settings.json" / "keep", "x");
    const auto blocked = save_settings_file(Settings{}, dir.path());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().chain().size(), 1u);
    // The temporary file written before the rename is removed on this failure path as well.
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
    EXPECT_EQ(test::read_file(dir / "settings.json" / "keep"), "x");
}

// json_name gives the lower-case spelling used in the file, and debug_name gives the enumerator's
// own spelling.
TEST(SettingsFile, EnumerationNames) {
    EXPECT_EQ(json_name(Language::Spanish), "es");
    EXPECT_EQ(json_name(Language::English), "en");
    struct Case {
        LauncherKind kind;
        std::string_view json, debug;
    };
    const Case cases[] = {{LauncherKind::Prism, "prism", "Prism"},
                          {LauncherKind::Official, "official", "Official"},
                          {LauncherKind::CurseForge, "curseforge", "CurseForge"}};
    for (const auto& c : cases) {
        EXPECT_EQ(json_name(c.kind), c.json);
        EXPECT_EQ(debug_name(c.kind), c.debug);
    }
}

}  // namespace
}  // namespace wyvern::records
