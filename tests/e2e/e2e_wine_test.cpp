// The Windows build of the program as a user meets it, under Wine: the sandbox build for
// Windows in a window of Wine's X driver on the suite's X server, real pointer events, every
// outside party played by the sandbox's servers on this Linux machine and by the Windows
// stand-ins. One Wine start a case: each costs seconds.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "e2e/e2e_fixture.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::e2e {
namespace {

namespace fs = std::filesystem;
using Runs = std::vector<std::vector<std::string>>;

class WindowsProgram : public EndToEnd {
protected:
    WindowsProgram() : EndToEnd(WineRun::from_environment()) {}

    // The Windows fake game holding "game.lock" in a game folder for `seconds`, under Wine.
    pid_t start_game(const fs::path& game_dir, int seconds) {
        std::vector<std::string> env = environment();
        env.push_back("WYVERN_FAKE_LOG=" + (sandbox.home() / "game.log").string());
        return tree().spawn(wine_.wine, {wine_.standin("wyvern-fake-game").string(), "Z:" + game_dir.string(),
                                         std::to_string(seconds)},
                            env, sandbox.home() / "game.out");
    }

    // The process of the build that the update started. Wine shows a program's Windows command
    // line as the process's own.
    std::optional<pid_t> restarted_launcher(pid_t old) {
        for (pid_t pid : tree().descendants()) {
            const std::vector<std::string> line = windows_command_line(pid);
            if (pid != old && !line.empty() && line.front().ends_with(launcher_path().filename().string()))
                return pid;
        }
        return std::nullopt;
    }

    // Wine writes the Windows command line over the process's own and pads the rest of that
    // room with empty strings.
    static std::vector<std::string> windows_command_line(pid_t pid) {
        std::vector<std::string> line = test::process_command_line(pid);
        while (!line.empty() && line.back().empty()) line.pop_back();
        return line;
    }

    const WineRun wine_ = WineRun::from_environment();
};

TEST_F(WindowsProgram, FirstStartShowsWhatIsPendingThenPlaysWithPrismLauncher) {
    start_first_time();
    click("play-cta");
    const FrameDump frame = wait_for_status("Iniciando Minecraft…");
    EXPECT_EQ(slurp(sandbox.data_dir() / "installed-pack"), "1");
    // The instance names the resource pack by its Windows path, the profile's name whole.
    const std::string cfg = slurp(sandbox.prism_instance_dir() / "instance.cfg");
    std::string pack = windows_path(sandbox.prism_game_dir() / "wyvernholme-pack" / "server-pack.zip");
    std::replace(pack.begin(), pack.end(), '\\', '/');
    EXPECT_NE(cfg.find("-Dwyvernholme.packZip=" + pack), std::string::npos) << cfg;
    // The stand-in logs its command line as Windows splits it.
    EXPECT_EQ(sandbox.prism().wait_for_runs(), (Runs{{"-l", test::Sandbox::kInstance, "-s", sandbox.server_address()}}));
    EXPECT_FALSE(frame.shows("top-sync-pack"));
    EXPECT_EQ(close_window(), 0);
}

TEST_F(WindowsProgram, TheWatchdogSeesTheGameTakeAndReleaseItsLock) {
    start();
    wait_for_status(idle_status());
    const pid_t game = start_game(sandbox.prism_game_dir(), 4);
    FrameDump frame = wait_for_status("Minecraft en ejecución");
    EXPECT_EQ(frame.text("play-cta"), "EN EJECUCIÓN");
    EXPECT_FALSE(frame.find("play-cta")->click);
    EXPECT_EQ(wait_for_exit(game), 0);
    frame = wait_for_status(idle_status());
    EXPECT_TRUE(frame.find("play-cta")->click);
    EXPECT_EQ(close_window(), 0);
}

// The official launcher and CurseForge read our folders as Windows paths.
TEST_F(WindowsProgram, PlayWithTheOfficialLauncherAndThenWithCurseForge) {
    start();
    wait_for_pack();
    play_with_the_official_launcher_then_curseforge(windows_path(sandbox.official_game_dir()));
    const std::string install_path = windows_path(sandbox.curseforge_instance_dir()) + "\\";
    const auto record = nlohmann::json::parse(slurp(sandbox.curseforge_instance_dir() / "minecraftinstance.json"));
    EXPECT_EQ(record.value("installPath", ""), install_path);
    const auto list = nlohmann::json::parse(
        slurp(sandbox.machine().appdata() / "CurseForge" / "agent" / "GameInstances" / "MinecraftGameInstance.json"));
    ASSERT_TRUE(list.is_array() && list.size() == 1) << list.dump(2);
    EXPECT_EQ(list[0].value("installPath", ""), install_path);
    EXPECT_EQ(close_window(), 0);
}

// The running executable cannot be overwritten on Windows: it is moved aside, the verified
// release goes in its place and is started with the switch, and the old one is deleted once
// its process has ended.
TEST_F(WindowsProgram, AReleaseIsInstalledOverTheRunningExecutableAndRestarted) {
    sandbox.publish_release();
    const pid_t old = start();
    FrameDump frame = wait_for([](const FrameDump& f) { return f.shows("top-apply-launcher-update"); },
                               "the update banner");
    EXPECT_NE(frame.text("top-apply-launcher-update").find("v" + sandbox.next_version()), std::string::npos)
        << frame.summary();
    const pid_t old_windows_pid = frame.pid;
    click("top-apply-launcher-update");

    EXPECT_EQ(wait_for_exit(old), 0);
    EXPECT_TRUE(slurp(launcher_path()).ends_with(test::Sandbox::release_marker()));
    std::optional<pid_t> restarted;
    ASSERT_TRUE(eventually([&] {
        const auto latest = read_frame();
        restarted = restarted_launcher(old);
        return latest && latest->pid != old_windows_pid && restarted;
    })) << "no frame from the restarted build";
    follow(*restarted);
    EXPECT_EQ(windows_command_line(*restarted),
              (std::vector<std::string>{windows_path(launcher_path()), "--after-update"}));
    wait_for_up_to_date();
    // Neither the old executable beside the new one nor the download stays.
    std::vector<std::string> left;
    EXPECT_TRUE(eventually([&] {
        left = test::leftover_temp_files(launcher_path().parent_path());
        for (const std::string& file : test::leftover_temp_files(sandbox.data_dir())) left.push_back(file);
        return left.empty();
    })) << testing::PrintToString(left);
    EXPECT_EQ(close_window(), 0);
}

// The instance goes while the program runs; the executable and the data folder are deleted by
// cmd.exe once it has ended.
TEST_F(WindowsProgram, UninstallRemovesTheInstanceAndTheProgramIsDeletedAfterExit) {
    start();
    // Wine kills a process whose Unix side is still ending a second after its last thread has
    // gone, which the two cmd.exe starts beside its exit can bring about on a loaded machine.
    const int code = install_then_uninstall();
    EXPECT_TRUE(code == 0 || code == 128 + SIGKILL) << code;
    EXPECT_FALSE(fs::exists(sandbox.prism_instance_dir()));
    // The executable waits for that under a temporary name beside where it was.
    EXPECT_TRUE(eventually([&] {
        return !fs::exists(launcher_path()) && test::leftover_temp_files(launcher_path().parent_path()).empty() &&
               !fs::exists(sandbox.data_dir());
    }));
    EXPECT_TRUE(fs::is_regular_file(sandbox.prism().path()));
    EXPECT_TRUE(fs::is_directory(sandbox.prism_data_dir()));
}

// The second start finds "launcher.lock" held: its message box comes up beside the first
// window, and once it is closed the second process ends with code 1. The first goes on.
TEST_F(WindowsProgram, ASecondStartIsRefusedWhileTheFirstRuns) {
    start();
    const FrameDump first = wait_for_status(idle_status());
    const pid_t first_pid = launcher();
    const pid_t second = start_another(sandbox.home() / "second.log");
    std::vector<unsigned long> boxes;
    ASSERT_TRUE(eventually([&] {
        boxes.clear();
        for (unsigned long window : x().windows_titled("Wyvernholme Launcher"))
            if (window != first.window) boxes.push_back(window);
        return !boxes.empty();
    })) << "no message box";
    EXPECT_TRUE(tree().running(second));
    x().request_close(boxes.front());
    EXPECT_EQ(wait_for_exit(second), 1);
    EXPECT_TRUE(tree().running(first_pid));
    click("tab-settings");
    wait_for([](const FrameDump& f) { return f.shows("settings-scroll"); }, "the Settings page");
    EXPECT_EQ(close_window(), 0);
}

// Each page in both languages at the first and the smallest window size, as the Linux suite
// takes them (to $WYVERN_SCREENSHOT_DIR when set): every text and control whole on this host too.
TEST_F(WindowsProgram, ScreenshotsOfEveryPageInBothLanguagesAtTwoSizes) {
    start();
    wait_for([](const FrameDump& f) { return f.text("server-ping").starts_with("Online"); }, "the server status");
    EXPECT_EQ(screenshot_every_page({{1100, 640}, {880, 560}}), 16);
    EXPECT_EQ(close_window(), 0);
}

}  // namespace
}  // namespace wyvern::e2e
