#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

// The real program, started as a process on the offscreen platform with its data folder in a
// temporary tree.
namespace wyvern {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Program {
public:
    explicit Program(const fs::path& home) {
        std::vector<std::string> env{"LOCALAPPDATA=" + (home / "local").string(), "HOME=" + home.string(),
                                     "XDG_RUNTIME_DIR=" + (home / "run").string(), "QT_QPA_PLATFORM=offscreen",
                                     "PATH=/usr/bin:/bin"};
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::string exe = WYVERN_LAUNCHER_EXE;
        std::vector<char*> argv{exe.data(), nullptr};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        err_ = err[0];
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(err_);
    }
    // The exit code once the process has ended within the deadline; -1 when it still runs.
    int wait(std::chrono::milliseconds deadline) {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    // Ends the process at once; what it wrote to standard error until then.
    std::string kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return stderr_text();
    }
    // Standard error, once the process has ended.
    std::string stderr_text() {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(err_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

private:
    pid_t pid_ = -1;
    int err_ = -1;
};

bool held_elsewhere(const fs::path& lock_file) {
    auto file = platform::platform().open_existing_file(lock_file);
    if (!file) return false;
    auto attempt = platform::platform().try_lock_exclusive(*file);
    return attempt && *attempt == platform::LockAttempt::held_elsewhere;
}

TEST(Program, OneAtATimeAndCorruptFilesNeverStopTheWindow) {
    test::TempDir home;
    const fs::path data = home / "local" / "Wyvernholme SMP Launcher";
    fs::create_directories(data);
    test::write_file(data / "settings.json", "[not settings");
    test::write_file(data / "pack.json", "{\"payload\":\"broken\"");

    Program first(home.path());
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!held_elsewhere(data / "launcher.lock") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(held_elsewhere(data / "launcher.lock"));

    Program second(home.path());
    EXPECT_EQ(second.wait(20s), 1);
    const std::string refused = second.stderr_text();
    EXPECT_NE(refused.find("Wyvernholme Launcher ya está abierto\n"), std::string::npos) << refused;

    EXPECT_EQ(first.wait(200ms), -1);  // still running with its window
    EXPECT_EQ(test::read_file(data / "settings.json"), "[not settings");  // nothing of the user's touched
    // A sanitizer build checks the programs too; they report on standard error.
    for (const std::string& output : {refused, first.kill()})
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
}

}  // namespace
}  // namespace wyvern
