// The whole program as a user meets it: the sandbox build in a real window, real pointer
// events, every outside party played by the sandbox. Results are read from the outside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>

#include <QImage>
#include <nlohmann/json.hpp>

#include "e2e/e2e_fixture.hpp"
#include "platform/config.hpp"
#include "support/stuck_files.hpp"

namespace wyvern::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Runs = std::vector<std::vector<std::string>>;

// curl's "... after 12 ms: ..." with the figure left out.
std::string without_elapsed_time(const std::string& text) {
    static const std::regex elapsed(" after [0-9]+ ms");
    return std::regex_replace(text, elapsed, " after … ms");
}

using Program = EndToEnd;

TEST_F(Program, FirstStartWithNoCachedPackFetchesItAndShowsWhatIsPending) {
    start_first_time();
    EXPECT_EQ(close_window(), 0);
    EXPECT_TRUE(fs::exists(sandbox.data_dir() / "pack.json"));
}

TEST_F(Program, PlayWithPrismLauncherInstallsTheInstanceAndStartsIt) {
    start();
    wait_for_pack();
    click("play-cta");
    const FrameDump frame = wait_for_status("Iniciando Minecraft…");
    EXPECT_EQ(frame.text("play-cta"), "INICIANDO…");

    expect_pack_in(sandbox.prism_game_dir());
    EXPECT_EQ(slurp(sandbox.data_dir() / "installed-pack"), "1");
    const std::string cfg = slurp(sandbox.prism_instance_dir() / "instance.cfg");
    EXPECT_NE(cfg.find("-Dwyvernholme.server=" + sandbox.server_address()), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("-Dwyvernholme.launcherVersion=0.2.3"), std::string::npos) << cfg;
    const json components = json::parse(slurp(sandbox.prism_instance_dir() / "mmc-pack.json"))["components"];
    EXPECT_EQ(components[0]["version"], "26.3.1");
    EXPECT_EQ(components[2]["version"], "0.20.2");
    EXPECT_TRUE(fs::is_regular_file(sandbox.prism_data_dir() / "icons" / "wyvernholme.png"));
    // Prism Launcher's own data folder: no "-d".
    EXPECT_EQ(sandbox.prism().runs(), (Runs{{"-l", test::Sandbox::kInstance, "-s", sandbox.server_address()}}));
    // Installed: the pack banner has gone.
    EXPECT_FALSE(frame.shows("top-sync-pack"));
    EXPECT_EQ(close_window(), 0);
}

TEST_F(Program, TheWatchdogSeesTheGameTakeAndReleaseItsLock) {
    start();
    wait_for_status(idle_status());
    sandbox.start_game(sandbox.prism_game_dir());
    FrameDump frame = wait_for_status("Minecraft en ejecución");
    EXPECT_EQ(frame.text("play-cta"), "EN EJECUCIÓN");
    EXPECT_FALSE(frame.find("play-cta")->click);
    sandbox.stop_game();
    frame = wait_for_status(idle_status());
    EXPECT_TRUE(frame.find("play-cta")->click);
    // The probe only looks: the file is the game's, still there and not locked by the program.
    EXPECT_TRUE(fs::is_regular_file(sandbox.prism_game_dir() / "wyvernholme-pack" / "game.lock"));
    sandbox.start_game(sandbox.prism_game_dir());
    wait_for_status("Minecraft en ejecución");
}

TEST_F(Program, PlayWithTheOfficialLauncherAndThenWithCurseForge) {
    start();
    wait_for_pack();
    play_with_the_official_launcher_then_curseforge(sandbox.official_game_dir().string());
}

TEST_F(Program, AReleaseIsFoundInstalledAndTheNewBuildComesBack) {
    sandbox.publish_release();
    const pid_t old = start();
    const std::string version = sandbox.next_version();
    FrameDump frame = wait_for([](const FrameDump& f) { return f.shows("top-apply-launcher-update"); },
                               "the update banner");
    EXPECT_NE(frame.text("top-apply-launcher-update").find("v" + version), std::string::npos) << frame.summary();
    click("top-apply-launcher-update");

    EXPECT_EQ(wait_for_exit(old), 0);
    // The new build is in place and was started with the switch; the old one let go of the lock.
    const std::string exe = slurp(sandbox.launcher_path());
    EXPECT_TRUE(exe.ends_with(test::Sandbox::release_marker()));
    std::optional<FrameDump> restarted;
    ASSERT_TRUE(eventually([&] {
        restarted = read_frame();
        return restarted && restarted->pid != old;
    })) << "no frame from the restarted build";
    follow(restarted->pid);
    EXPECT_EQ(test::process_command_line(restarted->pid),
              (std::vector<std::string>{sandbox.launcher_path().string(), "--after-update"}));
    // It checks again and is up to date: no banner, Play plays.
    wait_for_up_to_date();
    // The running build writes its records and frames through temporary files of its own, which
    // are there for a moment; the update's download must not stay.
    std::vector<std::string> left;
    EXPECT_TRUE(eventually([&] {
        left = test::leftover_temp_files(sandbox.data_dir());
        return left.empty();
    })) << testing::PrintToString(left);
    EXPECT_EQ(close_window(), 0);
}

// The demo's sandbox ends once it sees no process of the launcher's left. Through a run of
// updates, the first after a repair and a game, the restarted build is seen at every moment
// until it shows its window, and it always comes.
TEST_F(Program, UpdatesOneAfterAnotherAlwaysBringTheNewBuildBack) {
    pid_t current = start();
    wait_for_pack();
    sandbox.publish_release();
    click("tab-install");
    click("inst-repair");
    wait_for_status("Instancia actualizada en Prism Launcher (rev. 1)");
    sandbox.start_game(sandbox.prism_game_dir());
    wait_for_status("Minecraft en ejecución");
    sandbox.stop_game();
    wait_for([](const FrameDump& f) { return f.find("play-cta") && f.find("play-cta")->click; }, "the game's end");
    for (int round = 0; round < 8; ++round) {
        wait_for([](const FrameDump& f) { return f.shows("top-apply-launcher-update"); }, "the update banner");
        // Found by the restarted build's first check.
        sandbox.publish_release();
        click("top-apply-launcher-update");
        bool lost = false;
        std::optional<FrameDump> restarted;
        ASSERT_TRUE(eventually([&] {
            auto left = tree().descendants();
            std::erase(left, xserver().pid());
            lost = lost || left.empty();
            restarted = read_frame();
            return restarted && restarted->pid != current;
        })) << "round " << round << ": no frame from the restarted build";
        EXPECT_FALSE(lost) << "round " << round << ": no process of the launcher's was seen for a moment";
        EXPECT_EQ(wait_for_exit(current), 0);
        current = restarted->pid;
        follow(current);
    }
    EXPECT_EQ(close_window(), 0);
}

TEST_F(Program, WithThePackHostDownPlayFailsUntilItIsBack) {
    sandbox.set_pack_host_down(true);
    start();
    // No pack at all: the failed check is the status line, in place of the idle one.
    FrameDump frame = wait_for(
        [&](const FrameDump& f) {
            const std::string line = f.status_line();
            return !line.empty() && line != idle_status() && line != "Verificando versión del launcher…";
        },
        "the failed pack check");
    const std::string check_error = frame.status_line();
    EXPECT_EQ(frame.text("inst-smp").find(kPackSubtitle), std::string::npos);
    // Play refreshes first and stops there, with the same cause under its own message. The
    // cause is curl's, which tells how long the refused connection took: that may differ.
    const std::string play_failed =
        "No se pudo verificar la última versión de los mods/pack. Revisa tu conexión e intenta de nuevo: ";
    click("play-cta");
    frame = wait_for([&](const FrameDump& f) { return f.status_line().starts_with(play_failed); },
                     "the failed play");
    EXPECT_EQ(without_elapsed_time(frame.status_line()), without_elapsed_time(play_failed + check_error));
    EXPECT_FALSE(fs::exists(sandbox.prism_game_dir() / "mods"));
    EXPECT_TRUE(sandbox.prism().runs().empty());

    sandbox.set_pack_host_down(false);
    click("play-cta");
    wait_for_status("Iniciando Minecraft…");
    expect_pack_in(sandbox.prism_game_dir());
}

TEST_F(Program, RepairRestoresADamagedModFile) {
    start();
    wait_for_pack();
    click("top-sync-pack");
    const std::string synced = "Instancia actualizada en Prism Launcher (rev. 1)";
    wait_for_status(synced);
    expect_pack_in(sandbox.prism_game_dir());
    EXPECT_TRUE(sandbox.prism().runs().empty());

    const fs::path mod = sandbox.prism_game_dir() / "mods" / "sodium-fabric-0.6.13.jar";
    test::write_file(mod, "damaged");
    fs::remove(sandbox.prism_game_dir() / "config" / "wyvernholme-client.toml");
    click("tab-install");
    click("inst-repair");
    wait_for(
        [&](const FrameDump& f) {
            return f.status_line() == synced && slurp(mod) == sandbox.pack_file("sodium-fabric-0.6.13.jar");
        },
        "the repaired mod");
    expect_pack_in(sandbox.prism_game_dir());
    EXPECT_TRUE(sandbox.prism().runs().empty());
}

TEST_F(Program, UninstallRemovesTheInstancesAndTheProgramDeletesItselfAfterExit) {
    start();
    EXPECT_EQ(install_then_uninstall(), 0);
    EXPECT_FALSE(fs::exists(sandbox.prism_instance_dir()));
    // The delayed command deletes the executable and the data folder once the program is gone.
    EXPECT_TRUE(eventually([&] { return !fs::exists(sandbox.launcher_path()) && !fs::exists(sandbox.data_dir()); }));
    // The bridges themselves stay.
    EXPECT_TRUE(fs::is_regular_file(sandbox.prism().path()));
    EXPECT_TRUE(fs::is_directory(sandbox.prism_data_dir()));
}

TEST_F(Program, ASecondStartIsRefusedWhileTheFirstRuns) {
    const pid_t first = start();
    wait_for_status(idle_status());
    // The pack's banner moves the page down as it comes: it is in before the pointer aims.
    wait_for_pack();
    const fs::path output = sandbox.home() / "second.log";
    const pid_t second = start_another(output);
    EXPECT_EQ(wait_for_exit(second), 1);
    EXPECT_EQ(slurp(output), "Wyvernholme Launcher ya está abierto\n");
    // The first goes on and still answers the pointer.
    EXPECT_TRUE(tree().running(first));
    click("tab-settings");
    wait_for([](const FrameDump& f) { return f.shows("settings-scroll"); }, "the Settings page");
    EXPECT_EQ(close_window(), 0);
}

// Prism Launcher's configuration and CurseForge's instance list as named pipes nobody writes
// to: both are read while the window is built, and a read that waited kept the window from ever
// showing, on every start. Unreadable at once, they leave the window usable.
TEST_F(Program, OtherProgramsFilesThatArePipesDoNotKeepTheWindowAway) {
    const fs::path appdata = sandbox.prism_data_dir().parent_path();
    const fs::path list = appdata / "CurseForge" / "agent" / "GameInstances" / "MinecraftGameInstance.json";
    for (const fs::path& file : {sandbox.prism_data_dir() / "prismlauncher.cfg", list}) test::make_fifo(file);
    start();
    wait_for_status(idle_status());
    click("tab-settings");
    const FrameDump frame = wait_for([](const FrameDump& f) { return f.shows("settings-scroll"); }, "the Settings page");
    if (const char* out = std::getenv("WYVERN_SCREENSHOT_DIR"); out && *out)
        x().capture(frame.window).save(QString::fromStdString((fs::path(out) / "pipes-settings.png").string()), "PNG");
    EXPECT_EQ(close_window(), 0);
}

// Each page in both languages at the first, a middle and the smallest window size, from the
// real window: every text and control whole. The pictures go to $WYVERN_SCREENSHOT_DIR when it
// is set (for people to look at), else to a temporary folder; here they are only checked to be
// the window's, at its size.
TEST_F(Program, ScreenshotsOfEveryPageInBothLanguagesAtThreeSizes) {
    start();
    wait_for_pack();
    wait_for([](const FrameDump& f) { return f.text("server-ping").starts_with("Online"); }, "the server status");
    const int taken = screenshot_every_page({{1100, 640}, {990, 600}, {880, 560}});
    EXPECT_EQ(taken, 24);
    EXPECT_EQ(close_window(), 0);
}

}  // namespace
}  // namespace wyvern::e2e
