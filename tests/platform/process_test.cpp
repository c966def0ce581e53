#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <fstream>
#include <thread>

#include "platform/platform.hpp"
#include "support/eventually.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeExe;
using test::TempDir;
using testing::ElementsAre;

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
    return test::eventually(done, limit);
}

std::optional<std::uint32_t> wait_exit(WatchedProcess& process) {
    std::optional<std::uint32_t> code;
    eventually([&] {
        code = process.try_wait().value();
        return code.has_value();
    });
    return code;
}

// Whether some process runs the program file at `exe`.
bool program_running(const fs::path& exe) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(entry.path() / "exe", link_ec) == exe) return true;
    }
    return false;
}

Command sh(std::string script) { return {"/bin/sh", {"-c", std::move(script)}}; }

// Restores this process's PATH when dropped.
class SavedPath {
public:
    SavedPath() {
        if (const char* value = std::getenv("PATH")) value_ = value;
    }
    ~SavedPath() {
        if (value_)
            ::setenv("PATH", value_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    std::optional<std::string> value_;
};

TEST(WatchedProcess, ReportsExitCodeAndStandardError) {
    TempDir dir;
    struct Case {
        std::string name;
        Command command;
        std::uint32_t code;
        std::string err;
    } cases[] = {
        {"clean exit", sh("exit 0"), 0, ""},
        {"failure with text", sh("echo out; printf 'first\\nlast line \\n' >&2; exit 3"), 3, "first\nlast line \n"},
        {"high exit code", sh("exit 255"), 255, ""},
        {"killed by a signal", sh("kill -9 $$"), 128 + 9, ""},
        {"chatty child", sh("head -c 2000000 /dev/zero >&2; exit 4"), 4, std::string(2000000, '\0')},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto process = platform().spawn_watched(c.command);
        ASSERT_TRUE(process) << process.error().one_line();
        EXPECT_EQ(wait_exit(**process), c.code);
        EXPECT_EQ((*process)->try_wait().value(), c.code);  // asked again after the end
        auto err = (*process)->take_stderr();
        EXPECT_EQ(err.size(), c.err.size());
        EXPECT_TRUE(err == c.err);
    }
}

TEST(WatchedProcess, RunsFakeExecutableWithArguments) {
    TempDir dir;
    FakeExe fake(dir / "bin" / "prism launcher", {.exit_code = 1, .stderr_text = "it's \"bad\" $(x)\n"});
    auto process = platform().spawn_watched({fake.path().string(), {"-l", "My Pack", "", "a'b\"c $HOME"}});
    ASSERT_TRUE(process);
    EXPECT_EQ(wait_exit(**process), 1u);
    EXPECT_EQ((*process)->take_stderr(), "it's \"bad\" $(x)\n");
    FakeExe quiet(dir / "bin" / "quiet", fake.log(), {});
    ASSERT_TRUE(platform().spawn_detached({quiet.path().string(), {}}));
    ASSERT_TRUE(eventually([&] { return fake.runs().size() == 2; }));
    EXPECT_THAT(fake.runs(), ElementsAre(ElementsAre("-l", "My Pack", "", "a'b\"c $HOME"), ElementsAre()));
}

TEST(WatchedProcess, DroppingLeavesTheChildRunningAndReapsIt) {
    TempDir dir;
    auto pid_file = dir / "pid";
    auto done_file = dir / "done";
    auto go_file = dir / "go";
    // The child writes to standard error after we stopped reading it; it must survive that. It
    // waits for the go (a minute at most) so it is sure to outlive the watch.
    auto process = platform().spawn_watched(
        {"/bin/sh",
         {"-c",
          R"(echo $$ > "$1.part"; mv "$1.part" "$1"; i=0; while [ ! -e "$3" ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done; echo late >&2; touch "$2")",
          "sh", pid_file.string(), done_file.string(), go_file.string()}});
    ASSERT_TRUE(process);
    EXPECT_EQ((*process)->try_wait().value(), std::nullopt);
    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
    process->reset();
    test::write_file(go_file, "");

    ASSERT_TRUE(eventually([&] { return fs::exists(done_file); })) << "the child was killed";
    auto pid = test::read_file(pid_file);
    pid.pop_back();
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + pid); })) << "the child stays a zombie";
}

TEST(WatchedProcess, StandardErrorHeldOpenByAGrandchildDoesNotHang) {
    TempDir dir;
    auto pid_file = dir / "grandchild";
    // The child ends, but a program it started keeps the standard error pipe open.
    auto process = platform().spawn_watched(
        {"/bin/sh", {"-c", R"(echo failed >&2; sleep 30 & echo $! > "$1"; exit 1)", "sh", pid_file.string()}});
    ASSERT_TRUE(process);
    EXPECT_EQ(wait_exit(**process), 1u);
    auto err = std::async(std::launch::async, [&] { return (*process)->take_stderr(); });
    EXPECT_EQ(err.wait_for(10s), std::future_status::ready) << "waited for the end of the stream";
    EXPECT_EQ(err.get(), "failed\n");
    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
    ::kill(std::stoi(test::read_file(pid_file)), SIGKILL);
}

TEST(Spawn, RejectsMissingAndNonExecutableAndResolvesBareNames) {
    TempDir dir;
    test::write_file(dir / "plain", "#!/bin/sh\n");
    fs::create_directories(dir / "folder");
    FakeExe fake(dir / "bin" / "tool");
    for (auto program : {dir / "missing", dir / "plain", dir / "folder"}) {
        SCOPED_TRACE(program);
        EXPECT_FALSE(platform().spawn_detached({program.string(), {}}));
        EXPECT_FALSE(platform().spawn_watched({program.string(), {}}));
    }

    TestPlatform fake_platform;
    ScopedPlatform scope(fake_platform);
    EXPECT_FALSE(platform().spawn_watched({"tool", {}})) << "no PATH, no bare names";
    // A folder named like the program, earlier in PATH, is not the program.
    fs::create_directories(dir / "shadow" / "tool");
    fake_platform.set_env("PATH", (dir / "missing").string() + "::" + (dir / "shadow").string() + ":" +
                                      (dir / "bin").string());
    auto process = platform().spawn_watched({"tool", {"x"}});
    ASSERT_TRUE(process);
    EXPECT_EQ(wait_exit(**process), 0u);
    EXPECT_THAT(fake.runs(), ElementsAre(ElementsAre("x")));
}

// "." or "bin" in PATH would find whatever lies in the working folder.
TEST(Spawn, RelativePathEntriesAreNoPlaceToLook) {
    TempDir dir;
    FakeExe in_bin(dir / "bin" / "tool");
    FakeExe in_working_folder(dir / "tool");
    test::InFolder working(dir.path());
    TestPlatform fake_platform;
    ScopedPlatform scope(fake_platform);
    for (std::string path : {".", "bin", "./bin", "bin:.:", "::"}) {
        fake_platform.set_env("PATH", path);
        EXPECT_EQ(platform().resolve_program("tool"), std::nullopt) << path;
    }
    fake_platform.set_env("PATH", ".:bin:" + (dir / "bin").string());
    EXPECT_EQ(platform().resolve_program("tool"), dir / "bin" / "tool");
}

TEST(Spawn, StartsInTheFolderAskedFor) {
    TempDir dir;
    fs::create_directories(dir / "place");
    const Command pwd{"/bin/sh", {"-c", "pwd > \"$0\"", (dir / "seen").string()}, dir / "place"};
    auto watched = platform().spawn_watched(pwd);
    ASSERT_TRUE(watched);
    EXPECT_EQ(wait_exit(**watched), 0u);
    EXPECT_EQ(test::read_file(dir / "seen"), (dir / "place").string() + "\n");
    fs::remove(dir / "seen");
    ASSERT_TRUE(platform().spawn_detached(pwd));
    ASSERT_TRUE(eventually([&] { return fs::exists(dir / "seen") && fs::file_size(dir / "seen") > 0; }));
    EXPECT_EQ(test::read_file(dir / "seen"), (dir / "place").string() + "\n");

    Command nowhere = pwd;
    nowhere.folder = dir / "missing";
    EXPECT_FALSE(platform().spawn_detached(nowhere));
    EXPECT_FALSE(platform().spawn_watched(nowhere));
}

TEST(ReplaceExecutable, RenamesACopyOverTheRunningProgram) {
    TempDir dir;
    auto exe = dir / "app dir" / "launcher";
    fs::create_directories(exe.parent_path());
    // A copy of the shell plays the old build; it runs until told to stop, however slow the
    // machine, or until the test's folder is gone, so a failed test leaves no process behind.
    fs::copy_file("/bin/sh", exe);
    auto stop = dir / "stop";
    FakeExe new_build(dir / "staged" / "new-build");
    fs::permissions(new_build.path(), fs::perms(0600));

    TestPlatform fake_platform;
    fake_platform.set_current_exe(exe);
    ScopedPlatform scope(fake_platform);
    auto running = platform().spawn_watched(
        {exe.string(), {"-c", R"(while [ ! -e "$1" ] && [ -d "$2" ]; do sleep 0.01; done)", "sh", stop.string(),
                     dir.path().string()}});
    ASSERT_TRUE(running);
    ASSERT_TRUE(eventually([&] { return program_running(exe); }));

    // Handed over positioned at its end, as a verified download is: the copy reads from the start.
    FileHandle staged(::open(new_build.path().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(staged.is_open());
    ASSERT_GT(::lseek(staged.fd(), 0, SEEK_END), 0);
    ASSERT_TRUE(platform().replace_executable(staged.fd()));
    EXPECT_EQ(test::read_file(exe), test::read_file(new_build.path()));
    EXPECT_TRUE(fs::exists(new_build.path()));
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());

    EXPECT_EQ((*running)->try_wait().value(), std::nullopt) << "the old program still runs";
    test::write_file(stop, "");
    EXPECT_EQ(wait_exit(**running), 0u) << "the old program runs on to its normal end";
    auto replaced = platform().spawn_watched({exe.string(), {"again"}});
    ASSERT_TRUE(replaced);
    EXPECT_EQ(wait_exit(**replaced), 0u);
    EXPECT_THAT(new_build.runs(), ElementsAre(ElementsAre("again")));
}

TEST(ReplaceExecutable, FailureLeavesTheProgramAndNoTemporaryFile) {
    TempDir dir;
    auto exe = dir / "launcher";
    test::write_file(exe, "old");
    TestPlatform fake_platform;
    fake_platform.set_current_exe(exe);
    ScopedPlatform scope(fake_platform);
    test::write_file(dir / "build", "new");
    FileHandle unreadable(::open((dir / "build").c_str(), O_WRONLY | O_CLOEXEC));
    auto r = platform().replace_executable(unreadable.fd());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), std::error_code(EBADF, std::generic_category()));
    EXPECT_EQ(test::read_file(exe), "old");
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
}

// After an update replaced the program's file, its path is still the one it started from (the
// self-delete and a second update need it). A copy of this test program plays the launcher:
// it replaces its own file, then reports what current_exe says.
TEST(CurrentExe, StaysThePathTheProgramStartedFromAfterItsFileIsReplaced) {
    if (const char* report = std::getenv("WYVERN_EXE_REPORT")) {
        auto exe = platform().current_exe();
        ASSERT_TRUE(exe);
        test::write_file(exe->string() + ".new", "new build");
        fs::rename(exe->string() + ".new", *exe);
        auto again = platform().current_exe();
        test::write_file(report, again ? again->string() : "error: " + again.error().one_line());
        return;
    }
    TempDir dir;
    auto exe = dir / "app dir" / "launcher";
    fs::create_directories(exe.parent_path());
    fs::copy_file("/proc/self/exe", exe);
    ::setenv("WYVERN_EXE_REPORT", (dir / "report").c_str(), 1);
    auto child = platform().spawn_watched({exe.string(), {"--gtest_filter=CurrentExe.*"}});
    ::unsetenv("WYVERN_EXE_REPORT");
    ASSERT_TRUE(child) << child.error().one_line();
    EXPECT_EQ(wait_exit(**child), 0u) << (*child)->take_stderr();
    EXPECT_EQ(test::read_file(dir / "report"), exe.string());
}

TEST(SelfDelete, DeletesOnlyTheGivenPathsWhateverTheyHold) {
    TempDir dir;
    // Names that would run a command or hit other files if they were spliced into the script.
    const std::string hostile = R"( $(touch "$WYVERN_PWNED") `touch "$WYVERN_PWNED"`; touch "$WYVERN_PWNED" ' " x)";
    auto pwned = dir / "pwned";
    ::setenv("WYVERN_PWNED", pwned.c_str(), 1);

    auto exe = dir / ("my" + hostile + ".exe");
    auto data = dir / ("data" + hostile);
    test::write_file(exe, "exe");
    test::write_file(data / "settings.json", "{}");
    test::write_file(data / "cache" / "a", "a");
    for (auto bystander : {"my", "data", ".exe", "x"}) test::write_file(dir / bystander, "keep");
    auto exe_only = dir / "second exe; rm -rf data";
    test::write_file(exe_only, "exe");
    // Programs named like the shell's own, where its PATH would find them.
    FakeExe planted_sleep(dir / "bin" / "sleep");
    FakeExe planted_rm(dir / "bin" / "rm");

    {
        SavedPath saved;
        ::setenv("PATH", (dir / "bin").c_str(), 1);
        ASSERT_TRUE(platform().schedule_self_delete(exe, data));
        ASSERT_TRUE(platform().schedule_self_delete(exe_only, std::nullopt));
    }
    EXPECT_TRUE(fs::exists(exe)) << "the deletion waits for this process to exit";
    ASSERT_TRUE(eventually([&] { return !fs::exists(exe) && !fs::exists(data) && !fs::exists(exe_only); }));
    std::this_thread::sleep_for(100ms);  // a spliced command would have run by now

    ::unsetenv("WYVERN_PWNED");
    EXPECT_FALSE(fs::exists(pwned));
    EXPECT_TRUE(planted_sleep.runs().empty());
    EXPECT_TRUE(planted_rm.runs().empty());
    for (auto bystander : {"my", "data", ".exe", "x"}) EXPECT_TRUE(fs::exists(dir / bystander)) << bystander;
}

TEST(SelfDelete, CheckedWithoutChangingAnything) {
    TempDir dir;
    test::write_file(dir / "launcher", "exe");
    EXPECT_TRUE(platform().check_self_delete(dir / "launcher", dir / "data"));
    EXPECT_TRUE(fs::exists(dir / "launcher"));
    auto missing = platform().check_self_delete(dir / "missing" / "launcher", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found());
}

}  // namespace
}  // namespace wyvern::platform
