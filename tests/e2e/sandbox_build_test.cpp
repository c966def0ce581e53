// The sandbox build and the sandbox program themselves: what the shipped binary must not hold,
// and the sandbox leaving nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "e2e/e2e_fixture.hpp"
#include "platform/config.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::e2e {
namespace {

namespace fs = std::filesystem;

bool holds(const std::string& bytes, const std::string& needle) { return bytes.find(needle) != std::string::npos; }

// The child of the test below: a thread starts a grandchild and outlives the main thread, as a
// launcher's install job does while the process ends. Ends once `dir`/stop exists.
[[noreturn]] void main_thread_ends_first(const fs::path& dir) {
    std::thread([dir] {
        const std::string stop = (dir / "stop").string();
        const char* argv[] = {"/bin/sh", "-c", R"(while [ ! -e "$1" ]; do sleep 0.02; done)", "sh", stop.c_str(),
                              nullptr};
        pid_t grandchild = 0;
        if (::posix_spawn(&grandchild, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) _exit(3);
        test::write_file(dir / "grandchild.part", std::to_string(grandchild));
        fs::rename(dir / "grandchild.part", dir / "grandchild");
        while (!fs::exists(dir / "stop")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        _exit(0);
    }).detach();
    // This thread alone, without unwinding through the test framework's frames.
    ::syscall(SYS_exit, 0);
    std::abort();
}

// A process whose main thread has ended shows as a zombie while its other threads run on, and
// the children they started still name it as their parent. The sandbox ends once it sees no
// descendant left, so missing them ended it under a restarted launcher.
TEST(ProcessTree, FollowsTheChildrenOfAProcessWhoseMainThreadHasEnded) {
    if (const char* dir = std::getenv("WYVERN_MAIN_THREAD_ENDS")) main_thread_ends_first(dir);
    test::TempDir tmp;
    fs::create_directories(tmp / "tmp");
    auto& tree = process_tree();
    const pid_t child = tree.spawn(fs::read_symlink("/proc/self/exe"),
                                   {"--gtest_filter=ProcessTree.FollowsTheChildrenOfAProcessWhoseMainThreadHasEnded"},
                                   {"WYVERN_MAIN_THREAD_ENDS=" + tmp.path().string(), "TMPDIR=" + (tmp / "tmp").string(),
                                    "PATH=/usr/bin:/bin"},
                                   tmp / "child.out");
    const auto state = [&] {
        const std::string stat = slurp("/proc/" + std::to_string(child) + "/stat");
        const auto close = stat.rfind(')');
        return close == std::string::npos ? std::string() : stat.substr(close + 2, 1);
    };
    ASSERT_TRUE(eventually([&] { return fs::exists(tmp / "grandchild") && state() == "Z"; })) << slurp(tmp / "child.out");
    const pid_t grandchild = std::stoi(slurp(tmp / "grandchild"));

    const auto seen = tree.descendants();
    EXPECT_NE(std::find(seen.begin(), seen.end(), grandchild), seen.end()) << "the grandchild was missed";
    EXPECT_NE(std::find(seen.begin(), seen.end(), child), seen.end()) << "its process lives on";

    test::write_file(tmp / "stop", "");
    EXPECT_EQ(tree.wait(child, std::chrono::milliseconds(kPatience)), std::optional<int>(0));
    EXPECT_TRUE(tree.wait(grandchild, std::chrono::milliseconds(kPatience)).has_value());
}

// This suite links the sandbox build's constants, so config() is the sandbox table.
TEST(SandboxBuild, TheShippedBinaryHoldsNoneOfTheSandboxConstants) {
    const auto& sandbox = platform::config();
    ASSERT_EQ(sandbox.manifest_public_key, test::test_public_key_base64());
    const auto& raw_key = test::test_key_pair().public_key;
    struct Constant {
        std::string what, value;
        bool text_in_sandbox_build = true;  // the table holds it as one text
    };
    const std::vector<Constant> constants = {
        {"test public key (base64)", sandbox.manifest_public_key},
        {"test public key (bytes)", std::string(raw_key.begin(), raw_key.end()), false},
        {"pack manifest URL", sandbox.pack_manifest_url},
        {"release host", sandbox.release_host},
        {"Fabric metadata host", sandbox.fabric_meta_host},
        {"sandbox CA file", sandbox.ca_bundle},
        {"loopback https origin", "https://127.0.0.1"},
        // The host and port are apart in the table; the shipped fallback "127.0.0.1:25565" is not this.
        {"sandbox game server", "127.0.0.1:" + std::to_string(sandbox.default_server_port), false},
        // An optimiser may build the probe's file name from pieces held apart, so the search of
        // the sandbox build looks for the probe by its class's type name, which stays whole.
        {"frame probe's file name", "sandbox-frame.json", false},
        {"frame probe", "FrameProbe"},
    };
    const std::string shipped = slurp(WYVERN_SHIPPED_BUILD);
    const std::string sandboxed = slurp(WYVERN_SANDBOX_BUILD);
    ASSERT_GT(shipped.size(), 100'000u);
    for (const auto& c : constants) {
        EXPECT_FALSE(holds(shipped, c.value)) << c.what << " is in the shipped binary";
        // The search itself works: the sandbox build does hold them.
        if (c.text_in_sandbox_build) {
            EXPECT_TRUE(holds(sandboxed, c.value)) << c.what;
        }
    }
}

TEST(SandboxProgram, RunsTheLauncherInAWindowAndLeavesNothingBehindOnInterrupt) {
    test::TempDir tmp;
    const fs::path output = tmp / "sandbox.out";
    const fs::path temp_root = tmp / "tmp";
    fs::create_directories(temp_root);
    auto& tree = process_tree();
    const pid_t sandbox = tree.spawn(WYVERN_SANDBOX_TOOL, {"--launcher", WYVERN_SANDBOX_BUILD},
                                     {"PATH=/usr/bin:/bin", "TMPDIR=" + temp_root.string(),
                                      "HOME=" + tmp.path().string(),
                                      "DISPLAY=" + xserver().display(), "QT_QPA_PLATFORM=xcb"},
                                     output);
    // It prints the launcher's data folder, where the launcher it runs writes its first frame.
    fs::path data_dir;
    ASSERT_TRUE(eventually([&] {
        const std::string text = slurp(output);
        auto at = text.find("\ndata folder       ");
        if (at == std::string::npos || text.find("\nlauncher          ") == std::string::npos) return false;
        auto start = at + std::string("\ndata folder       ").size();
        data_dir = text.substr(start, text.find('\n', start) - start);
        return fs::exists(data_dir / "sandbox-frame.json");
    })) << slurp(output);
    const auto before = tree.descendants();
    EXPECT_GE(before.size(), 3u);  // the X server, the sandbox and the launcher

    ::kill(sandbox, SIGINT);
    EXPECT_EQ(tree.wait(sandbox, std::chrono::milliseconds(kPatience)), std::optional<int>(0)) << slurp(output);
    EXPECT_TRUE(slurp(output).ends_with("sandbox removed\n")) << slurp(output);
    EXPECT_TRUE(fs::is_empty(temp_root));
    auto left = tree.descendants();
    std::erase(left, xserver().pid());
    EXPECT_TRUE(left.empty());
}

// Commands come from any standard input: here a FIFO, written to and let go, as a script would.
TEST(SandboxProgram, ReadsItsCommandsFromAFifo) {
    test::TempDir tmp;
    const fs::path output = tmp / "sandbox.out";
    const fs::path fifo = tmp / "commands";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(tmp / "tmp");
    auto& tree = process_tree();
    // The first writer is there before the sandbox opens its end, which would wait for one (and
    // the start of a program waits for that open).
    platform::FileHandle first_writer(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(first_writer.is_open());
    const pid_t sandbox = tree.spawn(WYVERN_SANDBOX_TOOL, {},
                                     {"PATH=/usr/bin:/bin", "TMPDIR=" + (tmp / "tmp").string(),
                                      "HOME=" + tmp.path().string()},
                                     output, -1, fifo);
    {
        platform::FileHandle writer = std::move(first_writer);
        const std::string first = "pack\n";
        ASSERT_EQ(::write(writer.fd(), first.data(), first.size()), static_cast<ssize_t>(first.size()));
    }
    ASSERT_TRUE(eventually([&] { return holds(slurp(output), "pack revision 2 published\n"); })) << slurp(output);
    // A second writer, after the first let go.
    {
        platform::FileHandle writer(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(writer.is_open());
        const std::string second = "down\nquit\n";
        ASSERT_EQ(::write(writer.fd(), second.data(), second.size()), static_cast<ssize_t>(second.size()));
    }
    EXPECT_EQ(tree.wait(sandbox, std::chrono::milliseconds(kPatience)), std::optional<int>(0)) << slurp(output);
    const std::string text = slurp(output);
    EXPECT_TRUE(holds(text, "pack host down\n")) << text;
    EXPECT_TRUE(text.ends_with("sandbox removed\n")) << text;
    EXPECT_TRUE(fs::is_empty(tmp / "tmp"));
}

}  // namespace
}  // namespace wyvern::e2e
