// The Windows build of the program as a user meets it, under Wine: the sandbox build for
// Windows in a window of Wine's X driver on the suite's X server, real pointer events, every
// outside party played by the sandbox's servers on this Linux machine and by the Windows
// stand-ins. One Wine start a case: each costs seconds.
#include <gtest/gtest.h>

#include "e2e/e2e_fixture.hpp"

namespace wyvern::e2e {
namespace {

namespace fs = std::filesystem;
using Runs = std::vector<std::vector<std::string>>;

class WindowsProgram : public EndToEnd {
protected:
    WindowsProgram() : EndToEnd(WineRun::from_environment()) {}
};

TEST_F(WindowsProgram, FirstStartShowsWhatIsPendingThenPlaysWithPrismLauncher) {
    start_first_time();
    click("play-cta");
    const FrameDump frame = wait_for_status("Iniciando Minecraft…");
    EXPECT_EQ(slurp(sandbox.data_dir() / "installed-pack"), "1");
    EXPECT_TRUE(fs::is_regular_file(sandbox.prism_instance_dir() / "instance.cfg"));
    // The stand-in logs its command line as Windows splits it.
    EXPECT_EQ(sandbox.prism().wait_for_runs(), (Runs{{"-l", test::Sandbox::kInstance, "-s", sandbox.server_address()}}));
    EXPECT_FALSE(frame.shows("top-sync-pack"));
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
