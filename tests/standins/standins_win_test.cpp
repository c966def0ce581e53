// The stand-ins the Windows program starts, run under Wine as the program runs them. The log
// they write is read with the fake executables' own reader, the one the end-to-end suite uses.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows_layer.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::test {
namespace {

namespace fs = std::filesystem;
using platform::platform;
namespace windows = platform::windows;

// The stand-ins are built beside this program.
fs::path built(const char* name) { return platform().current_exe().value().parent_path() / name; }

fs::path install(const char* name, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::copy_file(built(name), at);
    return at;
}

// The exit code of a watched run, waited for up to a generous deadline (a broken stand-in must
// not hang the suite).
std::optional<std::uint32_t> run_to_end(const fs::path& exe, const std::vector<std::string>& args) {
    // Polls every 20 ms. try_wait's result has two layers: a failed wait gives no value and ends
    // with nullopt, an empty inner value means the program still runs, and a filled one is its
    // exit code. A failed spawn or passing the 60 s deadline also gives nullopt, which never
    // equals the 0u the tests expect.
    auto process = platform().spawn_watched({windows::narrow(exe.wstring()), args});
    if (!process) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        auto code = (*process)->try_wait();
        if (!code) return std::nullopt;
        if (*code) return **code;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnv() { ::SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

// The second run carries the hard cases for command line quoting: embedded and lone quotes,
// backslashes before a closing quote, an empty argument, a lone tab and non-ASCII text, all of
// which must come back byte for byte as UTF-8. The third run, with no arguments, must log a record
// with a count of 0.
TEST(LauncherStandIn, LogsEveryArgumentExactlyAsPassed) {
    TempDir dir;
    const fs::path prism =
        install("wyvern-fake-launcher.exe", dir / "Program Files" / "Prism Launcher" / "prismlauncher.exe");
    const std::vector<std::vector<std::string>> runs = {
        {"-l", "Wyvernholme-SMP", "-s", "127.0.0.1:25565"},
        {"two words", "a \"quoted\" word", "\"", "ends\\", "C:\\Program Files\\", "back\\\\\"slash", "", "\t",
         "Música · añadida…"},
        {},
    };
    // ASSERT stops at the first run that fails, so the log check only sees complete runs.
    for (const auto& args : runs) ASSERT_EQ(run_to_end(prism, args), 0u);
    EXPECT_EQ(read_fake_exe_log(fs::path(prism.wstring() + L".log")), runs);
}

TEST(LauncherStandIn, StandInsShareTheLogTheEnvironmentNames) {
    TempDir dir;
    const fs::path official =
        install("wyvern-fake-launcher.exe", dir / "Minecraft Launcher" / "MinecraftLauncher.exe");
    const fs::path curseforge = install("wyvern-fake-launcher.exe", dir / "CurseForge Windows" / "CurseForge.exe");
    const fs::path log = dir / "opened launchers.log";
    ScopedEnv env(L"WYVERN_FAKE_LOG", log.wstring());
    ASSERT_EQ(run_to_end(official, {}), 0u);
    ASSERT_EQ(run_to_end(curseforge, {"--open"}), 0u);
    // Both launchers wrote into the one named log, in run order: first the empty run, then the one
    // with "--open".
    EXPECT_EQ(read_fake_exe_log(log), (std::vector<std::vector<std::string>>{{}, {"--open"}}));
    // With the variable set, no default log is made beside the program.
    EXPECT_FALSE(fs::exists(official.wstring() + L".log"));
}

// A test's fake executable: the launcher stand-in with its behaviour carried in its bytes, so a
// copy of them (an installed update) behaves the same.
TEST(LauncherStandIn, FakeExecutableLogsWritesStandardErrorAndExitsAsTold) {
    TempDir dir;
    const fs::path log = dir / "shared log.txt";
    write_fake_exe(dir / "made" / "prismlauncher.exe", log,
                   {.exit_code = 7, .stderr_text = "Loading...\n  Java not found  \n", .sleep = std::chrono::milliseconds(300)});
    // The copy has no ".exe" extension and lives elsewhere, yet it still logs to `log`, because
    // the log path and the behaviour travel in the file's bytes, not in its name.
    const fs::path copy = dir / "bin" / "launcher";
    fs::create_directories(copy.parent_path());
    fs::copy_file(dir / "made" / "prismlauncher.exe", copy);
    for (const fs::path& exe : {dir / "made" / "prismlauncher.exe", copy}) {
        auto process = platform().spawn_watched({windows::narrow(exe.wstring()), {"--after-update"}});
        ASSERT_TRUE(process);
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::uint32_t> code;
        // This poll asserts on a failed wait, and `code` takes the inner value, which stays empty
        // while the program runs.
        while (!code && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
            auto status = (*process)->try_wait();
            ASSERT_TRUE(status);
            code = *status;
            if (!code) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(code, 7u);
        // The run lasted at least the 300 ms sleep written into the executable.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
        // Standard error is captured whole, with its leading and trailing spaces kept.
        EXPECT_EQ((*process)->take_stderr(), "Loading...\n  Java not found  \n");
    }
    // One record for each executable, both in the shared log.
    EXPECT_EQ(read_fake_exe_log(log), (std::vector<std::vector<std::string>>(2, {"--after-update"})));
    EXPECT_FALSE(fs::exists(copy.wstring() + L".log"));
}

// A started fake game: its process handle, closed (and the game ended) when dropped.
class Game {
public:
    // Starts the game with CreateProcessW. The command line goes in through a non-const buffer
    // because CreateProcessW may write into it. The thread handle is closed at once because only
    // the process handle is used, and a failed start throws.
    Game(const fs::path& exe, const std::vector<std::string>& args) {
        std::wstring line = windows::command_line(exe, args);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            throw std::runtime_error("fake game did not start");
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
    // Ends the game with code 99 if it still runs, then waits up to 60 s for it before closing the
    // handle.
    ~Game() {
        ::TerminateProcess(process_, 99);
        ::WaitForSingleObject(process_, 60'000);
        ::CloseHandle(process_);
    }
    // Gives nullopt when the game has not ended within 60 s, else its exit code.
    std::optional<DWORD> wait_for_end() {
        if (::WaitForSingleObject(process_, 60'000) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return code;
    }
    // Does not wait; wait_for_end reports the end, with code 99.
    void kill() { ::TerminateProcess(process_, 99); }

private:
    HANDLE process_ = nullptr;
};

// The launcher's probe: is the file locked by someone else?
std::optional<platform::LockAttempt> probe(const fs::path& lock) {
    // nullopt when the lock file cannot be opened or the attempt itself fails; otherwise whether
    // the lock was acquired or is held by another process.
    auto file = platform().open_existing_file(lock);
    if (!file) return std::nullopt;
    auto attempt = platform().try_lock_exclusive(*file);
    if (!attempt) return std::nullopt;
    return *attempt;
}

TEST(FakeGame, HoldsTheWholeFileLockedUntilItEnds) {
    TempDir dir;
    const fs::path exe = install("wyvern-fake-game.exe", dir / "game" / "wyvern-fake-game.exe");
    const fs::path log = exe.wstring() + L".log";
    const fs::path game_dir = dir / "instances" / "Wyvernholme SMP" / "minecraft";
    const fs::path lock = game_dir / "wyvernholme-pack" / "game.lock";
    {
        Game game(exe, {windows::narrow(game_dir.wstring()), "600"});
        // The game writes its log record once it holds the lock, so waiting for one record makes
        // the probe come after the lock is taken.
        ASSERT_EQ(wait_for_fake_exe_log(log, 1).size(), 1u) << "the game never held its lock";
        EXPECT_EQ(probe(lock), platform::LockAttempt::held_elsewhere);
        // A second game in the same folder cannot take the lock either.
        Game second(exe, {windows::narrow(game_dir.wstring()), "600"});
        // The second game fails to take the lock, exits with 1 and writes no record.
        EXPECT_EQ(second.wait_for_end(), 1u);
        game.kill();
        ASSERT_TRUE(game.wait_for_end());
        // Once the killed game has ended, its lock is free again.
        EXPECT_EQ(probe(lock), platform::LockAttempt::acquired);
    }
    // Its time up, the game lets go of the lock by itself.
    Game brief(exe, {windows::narrow(game_dir.wstring()), "1"});
    EXPECT_EQ(brief.wait_for_end(), 0u);
    EXPECT_EQ(probe(lock), platform::LockAttempt::acquired);
    // Two records, from the first game and the brief one; the refused second game added none.
    EXPECT_EQ(read_fake_exe_log(log).size(), 2u);
}

TEST(FakeGame, WrongCommandLineEndsWithUsage) {
    TempDir dir;
    const fs::path exe = install("wyvern-fake-game.exe", dir / "wyvern-fake-game.exe");
    // No arguments, a folder without seconds, seconds that are not a number, and an empty folder
    // each end with code 2.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"folder"}, {"folder", "ten"}, {"", "5"}})
        EXPECT_EQ(run_to_end(exe, args), 2u) << args.size();
    // A game that rejects its command line writes no log.
    EXPECT_FALSE(fs::exists(exe.wstring() + L".log"));
}

}  // namespace
}  // namespace wyvern::test
