#include <gtest/gtest.h>

#include "bridge/dispatch.hpp"
#include "platform/platform.hpp"
#include "prism/instance_files.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::bridge {
namespace {

namespace fs = std::filesystem;
using records::LauncherKind;

constexpr LauncherKind kKinds[] = {LauncherKind::Prism, LauncherKind::Official, LauncherKind::CurseForge};

struct Bridges {
    test::TempDir tmp;
    fs::path data_dir = tmp / "data";
    DetectedLaunchers all() const {
        return DetectedLaunchers{
            .prism = prism::PrismInstall{tmp / "prism" / "prismlauncher.exe", tmp / "prism-data"},
            .official = OfficialLauncher{tmp / ".minecraft", tmp / "mc" / "MinecraftLauncher.exe"},
            .curseforge = CurseForgeInstall{tmp / "cf" / "CurseForge.exe", tmp / "cf-root", tmp / "cf-instances"},
        };
    }
};

TEST(BridgeDispatch, AnAbsentBridgeAnswersNothingAndCannotBeOpened) {
    Bridges b;
    const DetectedLaunchers none;
    const char* errors[] = {"Prism Launcher no está instalado", "Minecraft Launcher no está instalado",
                            "CurseForge no está instalado"};
    for (int i = 0; i < 3; ++i) {
        LauncherKind kind = kKinds[i];
        EXPECT_FALSE(launcher_location_label(none, kind));
        EXPECT_FALSE(bridge_instance_dir(none, kind, b.data_dir, "Wyvernholme-SMP"));
        EXPECT_FALSE(bridge_game_dir(none, kind, b.data_dir, "Wyvernholme-SMP"));
        EXPECT_FALSE(bridge_latest_log_path(none, kind, b.data_dir, "Wyvernholme-SMP"));
        EXPECT_FALSE(bridge_instance_exists(none, kind, b.data_dir, "Wyvernholme-SMP"));
        auto opened = open_launcher(none, kind);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().one_line(), errors[i]);
    }
}

TEST(BridgeDispatch, FoldersLogsAndLabelsFollowTheBridge) {
    Bridges b;
    const DetectedLaunchers all = b.all();
    const std::string name = "Wyvernholme-SMP";
    const fs::path prism_instance = prism::prism_instance_dir(*all.prism, name);

    EXPECT_EQ(*bridge_instance_dir(all, LauncherKind::Prism, b.data_dir, name), prism_instance);
    EXPECT_EQ(*bridge_game_dir(all, LauncherKind::Prism, b.data_dir, name), prism_instance / "minecraft");
    EXPECT_EQ(*bridge_latest_log_path(all, LauncherKind::Prism, b.data_dir, name),
              prism::prism_latest_log_path(*all.prism, name));

    EXPECT_EQ(*bridge_instance_dir(all, LauncherKind::Official, b.data_dir, name), b.data_dir / "instances" / name);
    EXPECT_EQ(*bridge_game_dir(all, LauncherKind::Official, b.data_dir, name),
              b.data_dir / "instances" / name / "minecraft");
    EXPECT_EQ(*bridge_latest_log_path(all, LauncherKind::Official, b.data_dir, name),
              b.data_dir / "instances" / name / "minecraft" / "logs" / "latest.log");

    EXPECT_EQ(*bridge_instance_dir(all, LauncherKind::CurseForge, b.data_dir, name), b.tmp / "cf-instances" / name);
    EXPECT_EQ(*bridge_game_dir(all, LauncherKind::CurseForge, b.data_dir, name), b.tmp / "cf-instances" / name);
    EXPECT_EQ(*bridge_latest_log_path(all, LauncherKind::CurseForge, b.data_dir, name),
              b.tmp / "cf-instances" / name / "logs" / "latest.log");

    EXPECT_EQ(*launcher_location_label(all, LauncherKind::Prism), (b.tmp / "prism" / "prismlauncher.exe").string());
    EXPECT_EQ(*launcher_location_label(all, LauncherKind::Official), (b.tmp / "mc" / "MinecraftLauncher.exe").string());
    EXPECT_EQ(*launcher_location_label(all, LauncherKind::CurseForge), (b.tmp / "cf" / "CurseForge.exe").string());
    DetectedLaunchers store;
    store.official = OfficialLauncher{"C:\\Users\\player\\AppData\\Roaming\\.minecraft", std::nullopt};
    EXPECT_EQ(*launcher_location_label(store, LauncherKind::Official),
              "Microsoft Store (C:\\Users\\player\\AppData\\Roaming\\.minecraft)");
}

TEST(BridgeDispatch, OfficialInstanceNeedsItsFolderAndAProfileInEitherFile) {
    Bridges b;
    const DetectedLaunchers all = b.all();
    const std::string name = "Wyvernholme-SMP";
    const fs::path mc = b.tmp / ".minecraft";
    auto exists = [&] { return bridge_instance_exists(all, LauncherKind::Official, b.data_dir, name); };

    fs::create_directories(b.data_dir / "instances" / name / "minecraft");
    test::write_file(mc / "launcher_profiles.json", R"({"profiles": {"other": {}}})");
    EXPECT_FALSE(exists());
    test::write_file(mc / "launcher_profiles_microsoft_store.json", R"({"profiles": {"wyvernholme-smp": null}})");
    EXPECT_TRUE(exists());
    // A broken first file is skipped, not fatal.
    test::write_file(mc / "launcher_profiles.json", "{broken");
    EXPECT_TRUE(exists());
    fs::remove_all(b.data_dir / "instances" / name / "minecraft");
    EXPECT_FALSE(exists());
}

TEST(BridgeDispatch, PrismAndCurseForgeInstancesAreTheirFiles) {
    Bridges b;
    const DetectedLaunchers all = b.all();
    const std::string name = "Wyvernholme-SMP";
    EXPECT_FALSE(bridge_instance_exists(all, LauncherKind::CurseForge, b.data_dir, name));
    test::write_file(b.tmp / "cf-instances" / name / "minecraftinstance.json", "{}");
    EXPECT_TRUE(bridge_instance_exists(all, LauncherKind::CurseForge, b.data_dir, name));

    EXPECT_FALSE(bridge_instance_exists(all, LauncherKind::Prism, b.data_dir, name));
    test::write_file(prism::prism_instance_dir(*all.prism, name) / "instance.cfg", "[General]\n");
    EXPECT_TRUE(bridge_instance_exists(all, LauncherKind::Prism, b.data_dir, name));
}

// The shell comes from the Windows folder; one found on PATH, however early, never runs.
TEST(BridgeDispatch, OpensTheStoreFormThroughTheShellWithOneArgument) {
    Bridges b;
    test::FakeExe explorer(b.tmp / "windows" / "explorer.exe");
    test::FakeExe on_path(b.tmp / "bin" / "explorer.exe");
    platform::TestPlatform fake;
    fake.set_env("PATH", (b.tmp / "bin").string());
    fake.set_windows_folder(b.tmp / "windows");
    platform::ScopedPlatform scoped(fake);

    DetectedLaunchers store;
    store.official = OfficialLauncher{b.tmp / ".minecraft", std::nullopt};
    ASSERT_TRUE(open_launcher(store, LauncherKind::Official));
    EXPECT_EQ(explorer.wait_for_runs(),
              (std::vector<std::vector<std::string>>{{"shell:AppsFolder\\Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft"}}));

    fake.set_windows_folder(b.tmp / "nowhere");
    auto opened = open_launcher(store, LauncherKind::Official);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "No se pudo abrir Minecraft Launcher (Microsoft Store)");
    EXPECT_TRUE(on_path.runs().empty());
}

// Records what would start instead of starting it.
class RecordingStarts : public platform::TestPlatform {
public:
    Result<> spawn_detached(const platform::Command& command) const override {
        started.push_back(command);
        return {};
    }
    mutable std::vector<platform::Command> started;
};

// As a shortcut starts them: each in its own folder, never in ours.
TEST(BridgeDispatch, LaunchersStartInTheirOwnFolders) {
    Bridges b;
    RecordingStarts starts;
    starts.set_windows_folder(b.tmp / "windows");
    platform::ScopedPlatform scoped(starts);
    DetectedLaunchers all = b.all();
    for (LauncherKind kind : kKinds) ASSERT_TRUE(open_launcher(all, kind));
    all.official->exe.reset();
    ASSERT_TRUE(open_launcher(all, LauncherKind::Official));
    std::vector<std::pair<fs::path, fs::path>> seen;
    for (const auto& command : starts.started) seen.emplace_back(command.program, command.folder);
    EXPECT_EQ(seen, (std::vector<std::pair<fs::path, fs::path>>{
                        {b.tmp / "prism" / "prismlauncher.exe", b.tmp / "prism"},
                        {b.tmp / "mc" / "MinecraftLauncher.exe", b.tmp / "mc"},
                        {b.tmp / "cf" / "CurseForge.exe", b.tmp / "cf"},
                        {b.tmp / "windows" / "explorer.exe", b.tmp / "windows"},
                    }));
}

TEST(BridgeDispatch, OpensDesktopLaunchersWithoutArgumentsAndWrapsStartFailures) {
    Bridges b;
    DetectedLaunchers all = b.all();
    test::FakeExe curseforge(all.curseforge->exe);
    ASSERT_TRUE(open_launcher(all, LauncherKind::CurseForge));
    EXPECT_EQ(curseforge.wait_for_runs(), (std::vector<std::vector<std::string>>{{}}));

    // The official launcher's executable is gone since detection.
    auto opened = open_launcher(all, LauncherKind::Official);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "No se pudo abrir Minecraft Launcher");
    EXPECT_TRUE(opened.error().is_not_found()) << opened.error().one_line();

    // Gone since detection too; the one just started may still be ending, and Windows keeps a
    // running program's file, so the detection points at a path that was never there.
    all.curseforge->exe = b.tmp / "cf-gone" / "CurseForge.exe";
    opened = open_launcher(all, LauncherKind::CurseForge);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "No se pudo abrir CurseForge");
}

// A launcher found where any account can write starts only while the player or the system still
// owns its file: another account that can delete there may have swapped it since detection. One
// found where only they write, or chosen by hand, is not asked again.
TEST(BridgeDispatch, ALauncherFromAnOpenPlaceStartsOnlyWhileItStillBelongsToThePlayerOrTheSystem) {
    Bridges b;
    platform::TestPlatform fake;
    platform::ScopedPlatform scoped(fake);
    DetectedLaunchers found = b.all();
    const test::FakeExe exes[] = {test::FakeExe(found.prism->exe), test::FakeExe(*found.official->exe),
                                  test::FakeExe(found.curseforge->exe)};
    for (const auto& exe : exes) fake.set_foreign_owner(exe.path());

    for (LauncherKind kind : kKinds) ASSERT_TRUE(open_launcher(found, kind));
    for (const auto& exe : exes) EXPECT_EQ(exe.wait_for_runs().size(), 1u) << exe.path();

    found.prism->exe_place = found.official->exe_place = found.curseforge->exe_place = prism::Place::open;
    for (LauncherKind kind : kKinds) EXPECT_FALSE(open_launcher(found, kind));
    for (const auto& exe : exes) EXPECT_EQ(exe.runs().size(), 1u) << exe.path();
}

}  // namespace
}  // namespace wyvern::bridge
