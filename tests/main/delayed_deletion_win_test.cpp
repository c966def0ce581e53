// cmd.exe deletes what an update or an uninstall leaves once the program has ended, wherever the
// program lies: on a local disk, where anyone may have left a program beside it named like the one
// the deletion waits with, or on a network share, which cmd.exe cannot take as its working folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

enum class Place { local_disk, network_share };

// Runs in the test's folder, or in the same folder named through a share that holds drive C:
// Windows' administrative share "\\localhost\C$", unless WYVERN_TEST_SHARE names another.
constexpr const char* kShareOfDriveC = "\\\\localhost\\C$";
class DelayedDeletion : public testing::TestWithParam<Place> {
protected:
    void SetUp() override {
        root_ = tmp_.path();
        if (GetParam() == Place::local_disk) return;
        const char* named = std::getenv("WYVERN_TEST_SHARE");
        const char* share = named != nullptr && *named != '\0' ? named : kShareOfDriveC;
        const std::wstring local = root_.wstring();
        ASSERT_TRUE(local.size() > 3 && (local[0] == L'C' || local[0] == L'c') && local.substr(1, 2) == L":\\")
            << "not on drive C: " << platform::utf8_of(root_);
        root_ = platform::path_from_utf8(share) / local.substr(3);
        ASSERT_TRUE(fs::is_directory(root_))
            << platform::utf8_of(root_) << " cannot be reached through the share " << share
            << " of drive C (under Wine 8: a link dosdevices/unc/localhost/c$ to c: in the prefix, which "
               "scripts/test-windows makes)";
    }
    // The launcher's executable at `relative`, started and still running for a while. Started by
    // its local path: Wine 8 gives a program started from a share its own path without the "\\".
    test::FakeExe running_launcher(const fs::path& relative) const {
        test::FakeExe launcher(root_ / relative, {.exit_code = 0, .stderr_text = {}, .sleep = 2500ms});
        EXPECT_TRUE(platform::platform().spawn_detached({platform::utf8_of(tmp_.path() / relative), {}}));
        EXPECT_EQ(launcher.wait_for_runs().size(), 1u);
        return launcher;
    }

    test::TempDir tmp_;
    fs::path root_;
};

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

TEST_P(DelayedDeletion, AnUpdateDeletesTheOldBuildOnceItEndsAndRunsNoPlantedPing) {
    const fs::path& tmp = root_;
    const fs::path app = tmp / "app";
    PlantedPings planted(app, app);
    const auto old_build = running_launcher(fs::path("app") / "launcher.exe");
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

TEST_P(DelayedDeletion, AnUninstallDeletesTheExecutableOnceItEndsAndRunsNoPlantedPing) {
    const fs::path& tmp = root_;
    const fs::path app = tmp / "app";
    const fs::path data = tmp / "local" / "Wyvernholme SMP Launcher";
    PlantedPings planted(app, tmp / "local");
    test::write_file(data / "launcher.lock", "");
    test::write_file(data / "cache" / "entry", "x");
    const auto launcher = running_launcher(fs::path("app") / "launcher.exe");

    ASSERT_TRUE(platform::platform().check_self_delete(launcher.path(), data));
    ASSERT_TRUE(platform::platform().schedule_self_delete(launcher.path(), data));
    EXPECT_TRUE(eventually([&] {
        return !fs::exists(launcher.path()) && !fs::exists(data) && test::leftover_temp_files(app).empty();
    })) << "the executable or the data folder stayed";
    planted.expect_never_ran();
}

INSTANTIATE_TEST_SUITE_P(Places, DelayedDeletion, testing::Values(Place::local_disk, Place::network_share),
                         [](const testing::TestParamInfo<Place>& info) {
                             return info.param == Place::local_disk ? "LocalDisk" : "NetworkShare";
                         });

}  // namespace
}  // namespace wyvern::main
