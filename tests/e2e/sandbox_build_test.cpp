// The sandbox build and the sandbox program themselves: what the shipped binary must not hold,
// and the sandbox leaving nothing behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "e2e/e2e_fixture.hpp"
#include "platform/config.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::e2e {
namespace {

namespace fs = std::filesystem;

bool holds(const std::string& bytes, const std::string& needle) { return bytes.find(needle) != std::string::npos; }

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

}  // namespace
}  // namespace wyvern::e2e
