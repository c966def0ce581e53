#include <gtest/gtest.h>

#include <regex>

#include "bridge/curseforge_record.hpp"
#include "platform/text.hpp"
#include "prism/instance_files.hpp"

namespace wyvern::bridge {
namespace {

using nlohmann::ordered_json;

ordered_json build(const std::optional<ordered_json>& old, const std::filesystem::path& dir = "C:\\Games\\Wyvernholme-SMP",
                   std::uint32_t memory_gb = 6) {
    return build_curseforge_instance_json(old, dir, "Wyvernholme SMP", "26.3", "0.20.0", R"({"id":"x"})", memory_gb,
                                          std::filesystem::path("C:\\g\\wyvernholme-pack\\server-pack.zip"),
                                          std::string("play.example.net:25565"));
}

std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

bool is_utc_stamp(const ordered_json& value) {
    return value.is_string() &&
           std::regex_match(value.get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)"));
}

TEST(CurseForgeRecord, WithoutOldRecordHasEveryMemberInOrderAndTheDefaults) {
    const ordered_json record = build(std::nullopt);
    const std::vector<std::string> expected = {
        "baseModLoader", "isUnlocked", "javaArgsOverride", "lastPlayed", "playedCount", "timePlayed", "manifest",
        "fileDate", "installedModpack", "projectID", "fileID", "customAuthor", "modpackOverrides",
        "isMemoryOverride", "allocatedMemory", "profileImagePath", "groupId", "isVanilla", "guid", "gameTypeID",
        "installPath", "name", "cachedScans", "isValid", "lastPreviousMatchUpdate", "lastRefreshAttempt",
        "isEnabled", "gameVersion", "gameVersionFlavor", "gameVersionTypeId", "preferenceAlternateFile",
        "preferenceAutoInstallUpdates", "preferenceDeleteOrphanedDependencies", "preferenceDeleteSavedVariables",
        "preferenceReleaseType", "preferenceModdingFolderPath", "syncProfile", "installDate", "installedAddons",
        "installedGamePrerequisites", "wasNameManuallyChanged", "wasGameVersionTypeIdManuallyChanged"};
    EXPECT_EQ(keys_of(record), expected);
    EXPECT_EQ(keys_of(record["baseModLoader"]),
              (std::vector<std::string>{"forgeVersion", "name", "type", "downloadUrl", "filename", "installMethod",
                                        "latest", "recommended", "versionJson", "librariesInstallLocation",
                                        "minecraftVersion"}));
    EXPECT_EQ(keys_of(record["syncProfile"]),
              (std::vector<std::string>{"PreferenceEnabled", "PreferenceAutoSync", "PreferenceAutoDelete",
                                        "PreferenceBackupSavedVariables", "GameInstanceGuid", "SyncProfileID",
                                        "SavedVariablesProfile", "LastSyncDate"}));

    EXPECT_EQ(record["guid"], "d8e4b50e-534d-5000-8000-77797665726e");
    EXPECT_TRUE(is_utc_stamp(record["installDate"])) << record["installDate"];
    EXPECT_EQ(record["lastPlayed"], "0001-01-01T00:00:00");
    EXPECT_EQ(record["playedCount"], 0);
    EXPECT_EQ(record["timePlayed"], 0);
    EXPECT_EQ(record["name"], "Wyvernholme SMP");
    EXPECT_EQ(record["allocatedMemory"], 6144);
    EXPECT_EQ(record["javaArgsOverride"],
              prism::build_jvm_properties(std::filesystem::path("C:\\g\\wyvernholme-pack\\server-pack.zip"),
                                          std::string("play.example.net:25565")));
}

TEST(CurseForgeRecord, VersionsFillTheLoaderDescription) {
    const ordered_json record = build(std::nullopt);
    const ordered_json& loader = record["baseModLoader"];
    EXPECT_EQ(loader["forgeVersion"], "0.20.0");
    EXPECT_EQ(loader["name"], "fabric-0.20.0-26.3");
    EXPECT_EQ(loader["filename"], "fabric-loader-0.20.0.jar");
    EXPECT_EQ(loader["downloadUrl"],
              "https://maven.fabricmc.net/net/fabricmc/fabric-loader/0.20.0/fabric-loader-0.20.0.jar");
    EXPECT_EQ(loader["librariesInstallLocation"], "{0}libraries/net/fabricmc/fabric-loader/0.20.0");
    EXPECT_EQ(loader["minecraftVersion"], "26.3");
    EXPECT_EQ(loader["versionJson"], R"({"id":"x"})");
    EXPECT_EQ(record["gameVersion"], "26.3");
    EXPECT_EQ(build(std::nullopt, "C:\\x", 16)["allocatedMemory"], 16384);
}

TEST(CurseForgeRecord, CarriesOverOnlyTheFiveTrackedValues) {
    struct Case {
        const char* old;
        const char* key;
        ordered_json expected;
    };
    const Case cases[] = {
        {R"({"guid": ""})", "guid", ""},
        {R"({"guid": 7})", "guid", "d8e4b50e-534d-5000-8000-77797665726e"},
        {R"({"guid": "abc"})", "guid", "abc"},
        {R"({"playedCount": 12, "timePlayed": -3})", "playedCount", 12},
        {R"({"playedCount": 12, "timePlayed": -3})", "timePlayed", 0},
        {R"({"playedCount": 7.0})", "playedCount", 0},
        {R"({"playedCount": 1e3})", "playedCount", 0},
        {R"({"timePlayed": 18446744073709551615})", "timePlayed", 18446744073709551615ULL},
        {R"({"lastPlayed": "2024-01-02T03:04:05"})", "lastPlayed", "2024-01-02T03:04:05"},
        {R"({"lastPlayed": null})", "lastPlayed", "0001-01-01T00:00:00"},
        {R"({"installDate": "2020-05-05T00:00:00Z"})", "installDate", "2020-05-05T00:00:00Z"},
        {R"({"customAuthor": "someone"})", "customAuthor", nullptr},
        {R"({"name": "Renamed"})", "name", "Wyvernholme SMP"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build(ordered_json::parse(c.old))[c.key], c.expected) << c.old;
    }
    const ordered_json record = build(ordered_json::parse(R"({"installDate": 5, "extra": true})"));
    EXPECT_TRUE(is_utc_stamp(record["installDate"]));
    EXPECT_FALSE(record.contains("extra"));
    EXPECT_EQ(record.size(), 42u);
}

TEST(CurseForgeRecord, InstallPathEndsInExactlyOneBackslash) {
    EXPECT_EQ(curseforge_install_path("C:\\Games\\Wyvernholme-SMP"), "C:\\Games\\Wyvernholme-SMP\\");
    EXPECT_EQ(curseforge_install_path("C:\\Games\\Wyvernholme-SMP\\"), "C:\\Games\\Wyvernholme-SMP\\");
    EXPECT_EQ(curseforge_install_path("/games/x/"), "/games/x/\\");
    EXPECT_EQ(curseforge_install_path(""), "\\");
    // A name beyond any one code page keeps its characters.
    EXPECT_EQ(curseforge_install_path(platform::path_from_utf8("C:\\Juegos\\M\xC3\xBAsica \xE3\x83\xAF")),
              "C:\\Juegos\\M\xC3\xBAsica \xE3\x83\xAF\\");
#ifndef _WIN32
    // Only a POSIX path can hold bytes that are not UTF-8.
    EXPECT_EQ(curseforge_install_path(std::string("/g/bad\xff")), "/g/bad\xEF\xBF\xBD\\");
#endif
}

}  // namespace
}  // namespace wyvern::bridge
