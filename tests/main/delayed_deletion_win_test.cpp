// cmd.exe deletes what an update or an uninstall leaves once the program has ended, working in the
// folder of what it removes: a folder where anyone may have left a program named like the one it
// waits with.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "support/eventually.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::main {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 40s) {
    return test::eventually(done, limit);
}

// A "ping.exe" and a "ping.bat" that leave a trace when they run.
struct PlantedPings {
    PlantedPings(const fs::path& exe_folder, const fs::path& bat_folder)
        : exe(exe_folder / "ping.exe"), bat_marker(bat_folder / "ping-bat-ran.txt") {
        test::write_file(bat_folder / "ping.bat", "@echo ran> \"%~dp0ping-bat-ran.txt\"\r\n");
    }
    void expect_never_ran() const {
        EXPECT_TRUE(exe.runs().empty()) << "the planted ping.exe ran";
        EXPECT_FALSE(fs::exists(bat_marker)) << "the planted ping.bat ran";
    }
    test::FakeExe exe;
    fs::path bat_marker;
};

// The launcher's executable, started and still running for a while.
test::FakeExe running_launcher(const fs::path& exe) {
    test::FakeExe launcher(exe, {.exit_code = 0, .stderr_text = {}, .sleep = 2500ms});
    EXPECT_TRUE(platform::platform().spawn_detached({platform::utf8_of(exe), {}}));
    EXPECT_EQ(launcher.wait_for_runs().size(), 1u);
    return launcher;
}

TEST(DelayedDeletion, AnUpdateDeletesTheOldBuildOnceItEndsAndRunsNoPlantedPing) {
    test::TempDir tmp;
    const fs::path app = tmp / "app";
    PlantedPings planted(app, app);
    const auto old_build = running_launcher(app / "launcher.exe");
    test::write_fake_exe(tmp / "new-build.exe", tmp / "new.log", {});

    platform::TestPlatform p;
    p.set_current_exe(old_build.path());
    platform::ScopedPlatform scope(p);
    {
        auto build = p.open_existing_file(tmp / "new-build.exe");
        ASSERT_TRUE(build);
        ASSERT_TRUE(p.replace_executable(build->fd()));
    }
    EXPECT_EQ(test::read_file(app / "launcher.exe"), test::read_file(tmp / "new-build.exe"));
    EXPECT_TRUE(eventually([&] { return test::leftover_temp_files(app).empty(); }))
        << "the old build stayed beside the new one";
    planted.expect_never_ran();
}

TEST(DelayedDeletion, AnUninstallDeletesTheExecutableOnceItEndsAndRunsNoPlantedPing) {
    test::TempDir tmp;
    const fs::path app = tmp / "app";
    const fs::path data = tmp / "local" / "Wyvernholme SMP Launcher";
    PlantedPings planted(app, tmp / "local");
    test::write_file(data / "launcher.lock", "");
    test::write_file(data / "cache" / "entry", "x");
    const auto launcher = running_launcher(app / "launcher.exe");

    ASSERT_TRUE(platform::platform().schedule_self_delete(launcher.path(), data));
    EXPECT_TRUE(eventually([&] {
        return !fs::exists(launcher.path()) && !fs::exists(data) && test::leftover_temp_files(app).empty();
    })) << "the executable or the data folder stayed";
    planted.expect_never_ran();
}

}  // namespace
}  // namespace wyvern::main
