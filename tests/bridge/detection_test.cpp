#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/curseforge.hpp"
#include "bridge/detection.hpp"
#include "bridge/dispatch.hpp"
#include "support/fake_bridges.hpp"
#include "support/stuck_files.hpp"

namespace wyvern::bridge {
namespace {

namespace fs = std::filesystem;
using test::FakeMachine;
using test::touch;
using test::write_file;
using testing::ElementsAre;
using testing::Optional;

records::Settings no_settings() { return {}; }

TEST(OfficialDetection, ExecutableOrProfilesFile) {
    FakeMachine m;
    const auto minecraft = m.appdata() / ".minecraft";
    EXPECT_EQ(detect_launchers(no_settings()).official, std::nullopt);

    // The Store form is known by its profiles file alone.
    touch(minecraft / "launcher_profiles_microsoft_store.json");
    EXPECT_THAT(detect_launchers(no_settings()).official, Optional(OfficialLauncher{minecraft, std::nullopt}));

    // A desktop executable is enough, even without ".minecraft".
    fs::remove_all(minecraft);
    auto desktop = m.program_files() / "Minecraft Launcher" / "MinecraftLauncher.exe";
    touch(desktop);
    EXPECT_THAT(detect_launchers(no_settings()).official, Optional(OfficialLauncher{minecraft, desktop}));

    // Earlier candidates win: the fixed Xbox path through drive C, then LOCALAPPDATA.
    auto store_alias = m.localappdata() / "Microsoft" / "WindowsApps" / "Minecraft.exe";
    touch(store_alias);
    EXPECT_EQ(detect_launchers(no_settings()).official->exe, store_alias);
    auto xbox = m.add_drive('C') / "XboxGames" / "Minecraft Launcher" / "Content" / "Minecraft.exe";
    touch(xbox);
    EXPECT_EQ(detect_launchers(no_settings()).official->exe, xbox);

    m.platform().set_env("APPDATA", std::nullopt);
    EXPECT_EQ(detect_launchers(no_settings()).official, std::nullopt);
}

TEST(OfficialDetection, PathLooksForBothExecutableNames) {
    FakeMachine m;
    auto bin = m / "bin";
    touch(bin / "MinecraftLauncher.exe");
    m.platform().set_env("PATH", bin.string());
    EXPECT_EQ(detect_launchers(no_settings()).official->exe, bin / "MinecraftLauncher.exe");
    touch(bin / "Minecraft.exe");
    EXPECT_EQ(detect_launchers(no_settings()).official->exe, bin / "Minecraft.exe");
}

// A program another account could have planted (the Xbox folder at the root of C:, PATH) is
// passed over, so a planted Prism Launcher neither wins the bridge choice nor hides the others.
TEST(Detection, ProgramsOfOtherAccountsArePassedOverInPlacesAnyoneCanWrite) {
    FakeMachine m;
    const auto plant = [&](const fs::path& exe) {
        touch(exe);
        m.platform().set_foreign_owner(exe);
    };
    plant(m / "bin1" / "Minecraft.exe");
    plant(m / "bin1" / "CurseForge.exe");
    plant(m / "bin1" / "prismlauncher.exe");
    touch(m / "bin2" / "MinecraftLauncher.exe");
    m.platform().set_env("PATH", (m / "bin1").string() + ";" + (m / "bin2").string());
    auto found = detect_launchers(no_settings());
    EXPECT_EQ(found.prism, std::nullopt);
    EXPECT_EQ(found.curseforge, std::nullopt);
    ASSERT_TRUE(found.official);
    EXPECT_EQ(found.official->exe, m / "bin2" / "MinecraftLauncher.exe");
    // Its owner is asked again when it starts.
    EXPECT_EQ(found.official->exe_place, prism::Place::open);
    EXPECT_EQ(active_bridge(LauncherKind::Prism, found), LauncherKind::Official);

    // The Xbox folder at the root of C:, made by someone else, holds no official launcher.
    fs::remove(m / "bin2" / "MinecraftLauncher.exe");
    plant(m.add_drive('C') / "XboxGames" / "Minecraft Launcher" / "Content" / "Minecraft.exe");
    EXPECT_EQ(detect_launchers(no_settings()).official, std::nullopt);
}

// Install paths map through the drive map; a relative one, or one on a drive the map does not
// know, names no folder and is passed over.
TEST(CurseForgeDetection, InstanceListParents) {
    FakeMachine m;
    const auto c = m.add_drive('C');
    const auto d = m.add_drive('D');
    struct Case {
        std::string list;
        std::optional<fs::path> folder;
    } cases[] = {
        {R"([{"installPath": "C:\\cf\\Instances\\Pack A\\"}])", c / "cf" / "Instances"},
        {R"([{"installPath": "\\"}, {"installPath": 7}, "x", {"name": "n"}, {"installPath": "D:/mc/Inst/B//"}])",
         d / "mc" / "Inst"},
        {R"([{"installPath": "..\\..\\escape\\Theirs"}, {"installPath": "Q:\\cf\\X"},
            {"installPath": "\\\\server\\share\\cf\\X"}, {"installPath": "C:\\cf\\Y"}])",
         c / "cf"},
        {R"([{"installPath": "..\\..\\escape\\Theirs"}])", std::nullopt},
        {R"([{"installPath": "NoParent"}, {"installPath": "C:\\"}])", std::nullopt},
        {R"({"installPath": "C:\\a\\b"})", std::nullopt},
        {"[", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(instances_dir_from_instance_list(c.list), c.folder) << c.list;
}

TEST(CurseForgeDetection, NeedsTheExecutable) {
    FakeMachine m;
    fs::create_directories(m.userprofile() / "curseforge" / "minecraft" / "Instances" / "Pack");
    touch(m.appdata() / "CurseForge" / "agent" / "GameInstances" / "MinecraftGameInstance.json");
    EXPECT_EQ(detect_launchers(no_settings()).curseforge, std::nullopt);
}

TEST(CurseForgeDetection, InstancesFolderByFirstRuleThatApplies) {
    FakeMachine m;
    auto exe = m.localappdata() / "Programs" / "CurseForge Windows" / "CurseForge.exe";
    touch(exe);
    const auto root = m.appdata() / "CurseForge";
    auto instances_dir = [&](records::Settings settings = {}) {
        auto found = detect_launchers(settings).curseforge;
        EXPECT_TRUE(found);
        if (found) {
            EXPECT_EQ(found->exe, exe);
            EXPECT_EQ(found->root, root);
        }
        return found ? found->instances_dir : fs::path();
    };

    EXPECT_EQ(instances_dir(), m.userprofile() / "curseforge" / "minecraft" / "Instances");
    fs::create_directories(m.userprofile() / "Documents" / "curseforge" / "minecraft" / "Instances");
    EXPECT_EQ(instances_dir(), m.userprofile() / "Documents" / "curseforge" / "minecraft" / "Instances");

    auto list = root / "agent" / "GameInstances" / "MinecraftGameInstance.json";
    write_file(list, "[{\"installPath\": " + nlohmann::json((m / "cf" / "Instances" / "Pack A").string() + "/").dump() + "}]");
    EXPECT_EQ(instances_dir(), m / "cf" / "Instances");

    records::Settings settings;
    settings.curseforge_instances_dir = "  \t ";
    EXPECT_EQ(instances_dir(settings), m / "cf" / "Instances");
    // A folder that is not absolute once mapped is no folder: the next rule decides.
    for (const char* nowhere : {"  D:\\mc\\Instances ", "mc\\Instances", "..\\Instances"}) {
        settings.curseforge_instances_dir = nowhere;
        EXPECT_EQ(instances_dir(settings), m / "cf" / "Instances") << nowhere;
    }
    settings.curseforge_instances_dir = "  D:\\mc\\Instances ";
    EXPECT_EQ(instances_dir(settings), m.add_drive('D') / "mc" / "Instances");
    write_file(list, R"([{"installPath": "..\\..\\escape\\Theirs"}])");
    EXPECT_EQ(instances_dir(), m.userprofile() / "Documents" / "curseforge" / "minecraft" / "Instances");

    write_file(list, "not json");
    m.platform().set_env("USERPROFILE", std::nullopt);
    EXPECT_EQ(detect_launchers(no_settings()).curseforge, std::nullopt);
}

// Other programs' files swapped for a named pipe nobody writes to, or a link to an endless
// device, read as unreadable files at once: detection runs on the window's thread, and a hang
// there kept the window from ever showing.
TEST(BridgeOutsideFiles, APipeOrAnEndlessDeviceIsUnreadable) {
    using namespace std::chrono_literals;
    FakeMachine m;
    touch(m.localappdata() / "Programs" / "CurseForge" / "CurseForge.exe");
    const fs::path profiles = m.appdata() / ".minecraft" / "launcher_profiles.json";
    const fs::path record = m / "Instances" / "Wyvernholme-SMP" / "minecraftinstance.json";
    struct Case {
        fs::path file;
        std::function<bool()> unreadable;
    } cases[] = {
        {m.appdata() / "CurseForge" / "agent" / "GameInstances" / "MinecraftGameInstance.json",
         [&] {
             auto found = detect_launchers(no_settings()).curseforge;
             return found && found->instances_dir == m.userprofile() / "curseforge" / "minecraft" / "Instances";
         }},
        {profiles, [&] { return !find_launcher_profile({profiles}); }},
        {record, [&] { return !holds_our_curseforge_instance(record.parent_path(), "Wyvernholme SMP"); }},
    };
    for (bool pipe : {true, false}) {
        for (const auto& c : cases) {
            fs::remove(c.file);
            pipe ? test::make_fifo(c.file) : test::link_to_dev_zero(c.file);
            auto unreadable = test::within(5s, c.unreadable, c.file);
            ASSERT_TRUE(unreadable) << c.file << (pipe ? " as a pipe" : " as /dev/zero") << ": the read did not end";
            EXPECT_TRUE(*unreadable) << c.file << (pipe ? " as a pipe" : " as /dev/zero");
        }
    }
}

TEST(Detection, PrismComesFromTheSettings) {
    FakeMachine m;
    auto exe = m / "Prism" / "prismlauncher.exe";
    touch(exe);
    touch(m / "Prism" / "portable.txt");
    records::Settings settings;
    settings.prism_exe = exe.string();
    EXPECT_THAT(detect_launchers(settings).prism, Optional(PrismInstall{exe, m / "Prism"}));
    EXPECT_EQ(detect_launchers(no_settings()).prism, std::nullopt);
}

TEST(ActiveBridge, PreferredWhenDetectedElseFirstInOrder) {
    const PrismInstall prism{"p.exe", "p"};
    const OfficialLauncher official{".minecraft", std::nullopt};
    const CurseForgeInstall curseforge{"cf.exe", "cf", "cf/Instances"};
    using K = LauncherKind;
    struct Case {
        std::optional<K> preferred;
        DetectedLaunchers launchers;
        std::optional<K> active;
    } cases[] = {
        {K::CurseForge, {prism, std::nullopt, curseforge}, K::CurseForge},
        {K::CurseForge, {prism, official, std::nullopt}, K::Prism},
        {std::nullopt, {std::nullopt, official, curseforge}, K::Official},
        {K::Official, {std::nullopt, std::nullopt, curseforge}, K::CurseForge},
        {K::Prism, {}, std::nullopt},
        {std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(active_bridge(c.preferred, c.launchers), c.active);
}

TEST(KeepExistingPaths, FilesOnlyInTheGivenOrder) {
    FakeMachine m;
    touch(m / "b.json");
    touch(m / "a.json");
    fs::create_directories(m / "folder.json");
    EXPECT_THAT(keep_existing_paths({m / "b.json", m / "missing.json", m / "folder.json", m / "a.json"}),
                ElementsAre(m / "b.json", m / "a.json"));
}

}  // namespace
}  // namespace wyvern::bridge
