#include <gtest/gtest.h>

#include "bridge/curseforge.hpp"
#include "bridge/curseforge_record.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* kFabricProfile = R"({"id": "fabric-loader-0.20.0-26.3", "inheritsFrom": "26.3", "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient"})";

TEST(CurseForgeList, UpsertReplacesTheFirstMatchInPlaceOrAppends) {
    const ordered_json entry = {{"guid", "g-1"}, {"installPath", "C:\\Games\\X\\"}, {"name", "new"}};
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {R"([])", R"([E])"},
        {R"([{"guid": "o"}, {"guid": "g-1", "name": "old"}, {"guid": "p"}])", R"([{"guid":"o"},E,{"guid":"p"}])"},
        {R"([{"guid": "o", "installPath": "C:/games/x"}])", R"([E])"},
        {R"([{"guid": "g-1"}, {"guid": "g-1"}])", R"([E,{"guid":"g-1"}])"},
        {R"([1, "s", null, {"guid": 5, "installPath": 7}])", R"([1,"s",null,{"guid":5,"installPath":7},E])"},
        {R"([{"installPath": "C:\\Games\\Y"}])", R"([{"installPath":"C:\\Games\\Y"},E])"},
    };
    for (const Case& c : cases) {
        ordered_json list = ordered_json::parse(c.before);
        upsert_game_instance(list, entry);
        std::string expected = c.after;
        expected.replace(expected.find('E'), 1, entry.dump());
        EXPECT_EQ(list.dump(), expected) << c.before;
    }
}

TEST(CurseForgeList, KeepTestRecognisesOurEntryByGuidOrPath) {
    const std::string key = "c:/games/wyvernholme-smp";
    EXPECT_FALSE(keep_foreign_curseforge_instance({{"guid", kCurseForgeInstanceGuid}, {"installPath", "D:\\other\\"}}, key));
    EXPECT_FALSE(keep_foreign_curseforge_instance({{"guid", "x"}, {"installPath", "C:\\Games\\Wyvernholme-SMP\\"}}, key));
    EXPECT_TRUE(keep_foreign_curseforge_instance({{"guid", "x"}}, key));
    EXPECT_TRUE(keep_foreign_curseforge_instance({{"guid", "x"}, {"installPath", "C:\\Games\\Other\\"}}, key));
    EXPECT_FALSE(keep_foreign_curseforge_instance({{"guid", kCurseForgeInstanceGuid}}, key));
    EXPECT_TRUE(keep_foreign_curseforge_instance(ordered_json(3), key));
}

struct CurseForgeFixture : ::testing::Test {
    test::TempDir tmp;
    fs::path data_dir = tmp / "data";
    CurseForgeInstall cf{tmp / "cf" / "CurseForge.exe", tmp / "CurseForge", tmp / "Instances"};
    fs::path instance_dir = tmp / "Instances" / "Wyvernholme-SMP";
    fs::path list_file = tmp / "CurseForge" / "agent" / "GameInstances" / "MinecraftGameInstance.json";
    records::Settings settings;

    void SetUp() override { test::write_file(data_dir / "cache" / "fabric-profile-26.3-0.20.0.json", kFabricProfile); }

    Result<> install() {
        return install_curseforge(cf, data_dir, "Wyvernholme-SMP", "Wyvernholme SMP", "26.3", "0.20.0", settings,
                                  std::nullopt, std::string("play.example.net:25565"));
    }
};

TEST_F(CurseForgeFixture, FirstPreparationWritesTheRecordAndAOneElementList) {
    ASSERT_TRUE(install());
    EXPECT_TRUE(fs::is_directory(instance_dir / "mods"));
    const ordered_json record = ordered_json::parse(test::read_file(instance_dir / "minecraftinstance.json"));
    EXPECT_EQ(record["baseModLoader"]["versionJson"], ordered_json::parse(kFabricProfile).dump());
    EXPECT_EQ(record["installPath"], curseforge_install_path(instance_dir));
    const ordered_json list = ordered_json::parse(test::read_file(list_file));
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], record);

    // A second run finds its own entry and keeps the install date.
    ASSERT_TRUE(install());
    const ordered_json again = ordered_json::parse(test::read_file(list_file));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["installDate"], record["installDate"]);
}

TEST_F(CurseForgeFixture, ABrokenOldRecordIsRebuiltFromDefaults) {
    test::write_file(instance_dir / "minecraftinstance.json", R"([{"guid": "kept?"}])");
    ASSERT_TRUE(install());
    EXPECT_EQ(ordered_json::parse(test::read_file(instance_dir / "minecraftinstance.json"))["guid"],
              kCurseForgeInstanceGuid);
    test::write_file(instance_dir / "minecraftinstance.json", R"({"guid": "theirs", "playedCount": 4)");
    ASSERT_TRUE(install());
    EXPECT_EQ(ordered_json::parse(test::read_file(instance_dir / "minecraftinstance.json"))["guid"],
              kCurseForgeInstanceGuid);
}

TEST_F(CurseForgeFixture, AListThatCannotBeReadStrictlyFailsAndStaysAsItWas) {
    const std::string texts[] = {R"({"guid": "x"})", "[1,", R"([{"guid": "a", "guid": "b"}])", "[] []"};
    for (const std::string& text : texts) {
        test::write_file(list_file, text);
        fs::remove(instance_dir / "minecraftinstance.json");
        auto installed = install();
        ASSERT_FALSE(installed) << text;
        EXPECT_EQ(installed.error().message(), "MinecraftGameInstance.json de CurseForge contiene JSON inválido");
        EXPECT_EQ(test::read_file(list_file), text);
        EXPECT_TRUE(fs::exists(instance_dir / "minecraftinstance.json"));
    }
    // Text that is not UTF-8 is a read error of its own, not a JSON one.
    const std::string latin1 = "[{\"name\": \"Caf\xe9\"}]";
    test::write_file(list_file, latin1);
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().one_line(), Error::from_errno(EILSEQ).one_line());
    EXPECT_EQ(test::read_file(list_file), latin1);
}

// A list whose metadata cannot be read is not taken for a missing one and overwritten.
TEST_F(CurseForgeFixture, ALinkLoopForAListFailsAndStays) {
    fs::create_directories(list_file.parent_path());
    fs::create_symlink(list_file.filename(), list_file);
    EXPECT_FALSE(install());
    EXPECT_TRUE(fs::is_symlink(list_file));
    EXPECT_TRUE(test::leftover_temp_files(tmp.path()).empty());
}

TEST_F(CurseForgeFixture, OtherEntriesSurviveWithTheirKeyOrder) {
    const std::string others = R"([{"z": 1, "guid": "other", "a": {"y": 2, "b": 3}}, 5])";
    test::write_file(list_file, others);
    ASSERT_TRUE(install());
    const ordered_json list = ordered_json::parse(test::read_file(list_file));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].dump(), R"({"z":1,"guid":"other","a":{"y":2,"b":3}})");
    EXPECT_EQ(list[1], 5);
}

}  // namespace
}  // namespace wyvern::bridge
