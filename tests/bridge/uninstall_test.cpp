#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "bridge/detection.hpp"
#include "bridge/uninstall.hpp"
#include "support/fake_bridges.hpp"

namespace wyvern::bridge {
namespace {

namespace fs = std::filesystem;

// What a preparation leaves in a CurseForge instance folder, as far as removal looks.
constexpr const char* kOurRecord = R"({"guid": "d8e4b50e-534d-5000-8000-77797665726e", "name": "Wyvernholme SMP"})";

struct Uninstall : ::testing::Test {
    test::FakeMachine machine;
    fs::path data_dir = machine / "Wyvernholme SMP Launcher";
    fs::path minecraft = machine.appdata() / ".minecraft";
    records::Settings settings;
    DetectedLaunchers none;

    void SetUp() override {
        for (const char* name : {"pack.json", "dev-pack.json", "installed-pack", "managed-files.json", "settings.json",
                                 "banner.png", "banner.jpg", "launcher.lock", "other.txt"}) {
            test::write_file(data_dir / name, "x");
        }
        test::write_file(data_dir / "cache" / "abc", "x");
        test::write_file(data_dir / "instances" / "Wyvernholme-SMP" / "minecraft" / "mods" / "a.jar", "x");
    }
    std::vector<std::string> data_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data_dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    CurseForgeInstall curseforge() const {
        return {machine / "cf" / "CurseForge.exe", machine.appdata() / "CurseForge", machine / "Instances"};
    }
    fs::path list_file() const { return machine.appdata() / "CurseForge" / "agent" / "GameInstances" / "MinecraftGameInstance.json"; }
};

TEST_F(Uninstall, AnInvalidInstanceNameTouchesNothing) {
    settings.prism_instance = "..";
    auto cleaned = uninstall_cleanup(data_dir, settings, none);
    ASSERT_FALSE(cleaned);
    EXPECT_EQ(cleaned.error().one_line(), "Nombre de instancia inválido");
    EXPECT_EQ(data_entries().size(), 11u);
}

TEST_F(Uninstall, WithoutBridgesItStillTriesAppDataProfilesAndEmptiesTheDataFolder) {
    test::write_file(minecraft / "launcher_profiles.json", R"({"profiles": {"wyvernholme-smp": {}, "a": {}}})");
    ASSERT_TRUE(uninstall_cleanup(data_dir, settings, none));
    EXPECT_EQ(test::read_file(minecraft / "launcher_profiles.json"), "{\n  \"profiles\": {\n    \"a\": {}\n  }\n}");
    EXPECT_EQ(data_entries(), (std::vector<std::string>{"launcher.lock", "other.txt"}));
}

TEST_F(Uninstall, ABrokenProfilesFileStopsItOnlyWhenTheLauncherIsDetected) {
    test::write_file(minecraft / "launcher_profiles.json", "{broken");
    DetectedLaunchers official;
    official.official = OfficialLauncher{minecraft, std::nullopt};
    auto cleaned = uninstall_cleanup(data_dir, settings, official);
    ASSERT_FALSE(cleaned);
    EXPECT_EQ(cleaned.error().message(), "launcher_profiles.json contiene JSON inválido");
    EXPECT_TRUE(fs::exists(data_dir / "instances" / "Wyvernholme-SMP"));
    EXPECT_EQ(test::read_file(minecraft / "launcher_profiles.json"), "{broken");

    ASSERT_TRUE(uninstall_cleanup(data_dir, settings, none));
    EXPECT_EQ(test::read_file(minecraft / "launcher_profiles.json"), "{broken");
}

// An instance folder that cannot be there (a name over 255 bytes, a link loop on the way) is
// nothing to remove; the other bridges and the data folder are still cleaned.
TEST_F(Uninstall, AnImpossiblePrismFolderDoesNotStopTheRest) {
    fs::create_directory_symlink("loop", machine / "loop");
    for (const std::string& instance_dir : {std::string(300, 'x'), (machine / "loop" / "games").string()}) {
        SetUp();
        DetectedLaunchers launchers;
        launchers.prism = prism::PrismInstall{machine / "Prism" / "prismlauncher.exe", machine / "Prism"};
        test::write_file(machine / "Prism" / "prismlauncher.cfg", "InstanceDir=" + instance_dir + "\n");
        launchers.official = OfficialLauncher{minecraft, std::nullopt};
        test::write_file(minecraft / "launcher_profiles.json", R"({"profiles": {"wyvernholme-smp": {}, "a": {}}})");
        launchers.curseforge = curseforge();
        test::write_file(machine / "Instances" / "Wyvernholme-SMP" / "minecraftinstance.json", kOurRecord);

        auto cleaned = uninstall_cleanup(data_dir, settings, launchers);
        ASSERT_TRUE(cleaned) << cleaned.error().one_line();
        EXPECT_EQ(test::read_file(minecraft / "launcher_profiles.json"), "{\n  \"profiles\": {\n    \"a\": {}\n  }\n}");
        EXPECT_FALSE(fs::exists(machine / "Instances" / "Wyvernholme-SMP"));
        EXPECT_EQ(data_entries(), (std::vector<std::string>{"launcher.lock", "other.txt"}));
    }
}

// A list that cannot be examined (a link loop) is left be, and the instance folder still goes.
TEST_F(Uninstall, ALinkLoopForCurseForgesListStaysAndTheInstanceGoes) {
    DetectedLaunchers launchers;
    launchers.curseforge = curseforge();
    const fs::path instance = machine / "Instances" / "Wyvernholme-SMP";
    test::write_file(instance / "minecraftinstance.json", kOurRecord);
    fs::create_directories(list_file().parent_path());
    fs::create_symlink(list_file().filename(), list_file());
    ASSERT_TRUE(uninstall_cleanup(data_dir, settings, launchers));
    EXPECT_FALSE(fs::exists(instance));
    EXPECT_TRUE(fs::is_symlink(list_file()));
}

TEST_F(Uninstall, CurseForgeListIsRewrittenOnlyWhenOurEntryGoes) {
    DetectedLaunchers launchers;
    launchers.curseforge = curseforge();
    const fs::path instance = machine / "Instances" / "Wyvernholme-SMP";

    // No list at all: the instance folder still goes.
    test::write_file(instance / "minecraftinstance.json", kOurRecord);
    ASSERT_TRUE(uninstall_cleanup(data_dir, settings, launchers));
    EXPECT_FALSE(fs::exists(instance));
    EXPECT_FALSE(fs::exists(list_file()));

    const std::string foreign = R"([{"guid": "a"}, {"guid": "b", "installPath": "C:\\x\\"}])";
    test::write_file(list_file(), foreign);
    ASSERT_TRUE(uninstall_cleanup(data_dir, settings, launchers));
    EXPECT_EQ(test::read_file(list_file()), foreign);

    const std::string ours_by_path =
        "{\"guid\": \"old\", \"installPath\": " + nlohmann::json(instance.string() + "\\").dump() + "}";
    test::write_file(list_file(), R"([{"guid": "a"}, {"guid": "d8e4b50e-534d-5000-8000-77797665726e"}, )" +
                                      ours_by_path + R"(, {"guid": "b"}])");
    ASSERT_TRUE(uninstall_cleanup(data_dir, settings, launchers));
    EXPECT_EQ(nlohmann::ordered_json::parse(test::read_file(list_file())).dump(), R"([{"guid":"a"},{"guid":"b"}])");

    test::write_file(list_file(), R"({"guid": "a"})");
    auto cleaned = uninstall_cleanup(data_dir, settings, launchers);
    ASSERT_FALSE(cleaned);
    EXPECT_EQ(cleaned.error().message(), "MinecraftGameInstance.json de CurseForge contiene JSON inválido");
}

// Each bridge's instance folder is named by files others can write (CurseForge's list, Prism
// Launcher's configuration) and by the settings: a folder there that does not hold our instance
// is the user's and stays, worlds included, while the rest of the uninstall goes on.
TEST_F(Uninstall, FoldersThatDoNotHoldOurInstanceStay) {
    const fs::path user = machine.userprofile();
    test::write_file(machine.localappdata() / "Programs" / "CurseForge" / "CurseForge.exe", "exe");
    test::write_file(machine / "Prism" / "prismlauncher.exe", "exe");
    settings.prism_exe = (machine / "Prism" / "prismlauncher.exe").string();
    settings.prism_data_dir = (machine / "Prism").string();
    test::write_file(minecraft / "launcher_profiles.json", R"({"profiles": {"wyvernholme-smp": {}, "a": {}}})");
    auto lists_next_to = [&](const fs::path& folder) {
        test::write_file(list_file(),
                         R"([{"guid": "theirs", "installPath": )" + nlohmann::json((folder / "Pack").string() + "\\").dump() + "}]");
    };
    struct Case {
        const char* what;
        std::string instance_name;
        std::function<void()> arrange;
        fs::path users_folder;
    } cases[] = {
        {"CurseForge's list leads next to the user's folder", "Wyvernholme-SMP",
         [&] { lists_next_to(user / "Games"); }, user / "Games" / "Wyvernholme-SMP"},
        {"the instance name of the settings is a folder of the user's", "Documents",
         [&] {
             lists_next_to(user);
             test::write_file(machine / "Prism" / "prismlauncher.cfg", "InstanceDir=" + user.string() + "\n");
         },
         user / "Documents"},
        {"Prism Launcher's instances folder leads out of its folder", "Wyvernholme-SMP",
         [&] { test::write_file(machine / "Prism" / "prismlauncher.cfg", "InstanceDir=..\\victim\n"); },
         machine / "victim" / "Wyvernholme-SMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        settings.prism_instance = c.instance_name;
        c.arrange();
        test::write_file(c.users_folder / "saves" / "world" / "level.dat", "x");
        // A record of another program's making, or a Prism Launcher instance of the user's.
        test::write_file(c.users_folder / "minecraftinstance.json", R"({"name": "My Pack"})");
        test::write_file(c.users_folder / "instance.cfg", "[General]\nname=My World\n");
        const DetectedLaunchers launchers = detect_launchers(settings);
        ASSERT_TRUE(launchers.prism && launchers.official && launchers.curseforge);

        auto cleaned = uninstall_cleanup(data_dir, settings, launchers);
        ASSERT_TRUE(cleaned) << cleaned.error().one_line();
        EXPECT_TRUE(fs::exists(c.users_folder / "saves" / "world" / "level.dat"));
        EXPECT_EQ(test::read_file(minecraft / "launcher_profiles.json"), "{\n  \"profiles\": {\n    \"a\": {}\n  }\n}");
        EXPECT_EQ(data_entries(), (std::vector<std::string>{"launcher.lock", "other.txt"}));
        test::write_file(minecraft / "launcher_profiles.json", R"({"profiles": {"wyvernholme-smp": {}, "a": {}}})");
        fs::remove_all(c.users_folder);
        fs::remove(machine / "Prism" / "prismlauncher.cfg");
    }
}

// An absolute folder of this system ("/" here, a drive's root on Windows).
const fs::path kRoot = fs::current_path().root_path();

TEST(SelfDelete, TheDataFolderGoesOnlyUnderOurOwnNames) {
    const fs::path home = kRoot / "home" / "u";
    EXPECT_EQ(self_delete_folder(home / "Wyvernholme SMP Launcher"), home / "Wyvernholme SMP Launcher");
    EXPECT_EQ(self_delete_folder(home / "wyvernholme-smp-launcher/"), home / "wyvernholme-smp-launcher/");
    EXPECT_FALSE(self_delete_folder(home / "wyvernholme smp launcher"));
    EXPECT_FALSE(self_delete_folder(home / "Documents"));
    EXPECT_FALSE(self_delete_folder("Wyvernholme SMP Launcher"));
}

class RecordingSelfDelete : public platform::TestPlatform {
public:
    Result<> schedule_self_delete(const fs::path& exe, const std::optional<fs::path>& dir) const override {
        calls.emplace_back(exe, dir);
        if (refuse) return fail_errno(ENOENT);
        return {};
    }
    Result<> check_self_delete(const fs::path& exe, const std::optional<fs::path>& dir) const override {
        checked.emplace_back(exe, dir);
        if (refuse) return fail_errno(EACCES);
        return {};
    }
    Result<fs::path> current_exe() const override {
        if (lost_exe) return fail_errno(ENOENT);
        return TestPlatform::current_exe();
    }
    bool lost_exe = false;
    mutable std::vector<std::pair<fs::path, std::optional<fs::path>>> calls;
    mutable std::vector<std::pair<fs::path, std::optional<fs::path>>> checked;
    bool refuse = false;
};

// The paths reach the platform as values; nothing is spliced into a command text here.
TEST(SelfDelete, HandsTheExecutableAndAllowedFolderToThePlatform) {
    RecordingSelfDelete fake;
    platform::ScopedPlatform scoped(fake);
    fake.set_current_exe("/opt/Wyvern \"quoted\" & co/launcher.exe");
    ASSERT_TRUE(schedule_self_delete(kRoot / "data" / "Wyvernholme SMP Launcher"));
    ASSERT_TRUE(schedule_self_delete(kRoot / "data" / "elsewhere"));
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].first, fs::path("/opt/Wyvern \"quoted\" & co/launcher.exe"));
    EXPECT_EQ(fake.calls[0].second, kRoot / "data" / "Wyvernholme SMP Launcher");
    EXPECT_EQ(fake.calls[1].second, std::nullopt);

    fake.refuse = true;
    auto scheduled = schedule_self_delete("/data/x");
    ASSERT_FALSE(scheduled);
    EXPECT_EQ(scheduled.error().message(), "No se pudo programar la desinstalación del ejecutable");
    fake.lost_exe = true;
    scheduled = schedule_self_delete("/data/x");
    ASSERT_FALSE(scheduled);
    EXPECT_EQ(scheduled.error().message(), "No se pudo ubicar el ejecutable actual");
    EXPECT_EQ(fake.calls.size(), 3u);

    // The check before the uninstall answers as the scheduling would, and changes nothing.
    fake.lost_exe = false;
    auto checked = check_self_delete(kRoot / "data" / "Wyvernholme SMP Launcher");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), "No se pudo programar la desinstalación del ejecutable");
    fake.refuse = false;
    EXPECT_TRUE(check_self_delete(kRoot / "data" / "elsewhere"));
    const fs::path exe = "/opt/Wyvern \"quoted\" & co/launcher.exe";
    EXPECT_EQ(fake.checked, (std::vector<std::pair<fs::path, std::optional<fs::path>>>{
                                {exe, kRoot / "data" / "Wyvernholme SMP Launcher"}, {exe, std::nullopt}}));
    fake.lost_exe = true;
    EXPECT_EQ(check_self_delete("/data/x").error().message(), "No se pudo ubicar el ejecutable actual");
    EXPECT_EQ(fake.calls.size(), 3u);
}

}  // namespace
}  // namespace wyvern::bridge
