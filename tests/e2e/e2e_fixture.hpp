#pragma once

// The end-to-end suite's view of the program: the sandbox build runs as its own process in a
// real window on an X server of the suite's own, every outside party is the sandbox's, the
// suite clicks with real pointer events at the boxes the build's frame probe reports, and reads
// the results from the outside (files, the fake programs' logs, the status line).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/x_client.hpp"
#include "support/process_tree.hpp"
#include "support/sandbox.hpp"
#include "support/xvfb.hpp"

namespace wyvern::e2e {

// One element of a frame, as the frame probe wrote it.
struct Box {
    std::string id;
    float x = 0, y = 0, w = 0, h = 0;  // the visible part, window coordinates
    bool click = false;                // a click handler is set
    float scroll = 0;                  // how far its content is scrolled down
    std::vector<std::string> texts;    // every text inside it, in tree order
    [[nodiscard]] bool visible() const { return w > 0 && h > 0; }
};

// The last frame the window painted.
struct FrameDump {
    pid_t pid = 0;
    std::uint64_t sequence = 0;
    unsigned long window = 0;
    int width = 0, height = 0;
    std::set<std::string> hovered;
    std::vector<Box> elements;
    // What the layout check found covered, cut or wrapped in this frame.
    std::vector<std::string> faults;

    // The visible element with this id; null when absent or hidden.
    [[nodiscard]] const Box* find(std::string_view id) const;
    [[nodiscard]] bool shows(std::string_view id) const { return find(id) != nullptr; }
    // In the tree, seen or not (scrolled away, cut off by the window).
    [[nodiscard]] bool has(std::string_view id) const;
    // Its texts joined by " | "; empty when it is not shown.
    [[nodiscard]] std::string text(std::string_view id) const;
    // The play card's status line.
    [[nodiscard]] std::string status_line() const;
    // Ids and texts, a line each, for failure messages.
    [[nodiscard]] std::string summary() const;
};

inline constexpr std::chrono::seconds kPatience{60};
// The sandbox pack's game and loader, as the sidebar shows them.
inline constexpr const char* kPackSubtitle = "26.3.1 · Fabric 0.20.2";

// The Windows build under Wine, when the suite drives that: the Wine loader, the Windows build
// folder (its sandbox build and stand-ins) and the Wine prefix, from WYVERN_E2E_WINE,
// WYVERN_E2E_WINDOWS_BUILD and WINEPREFIX.
struct WineRun {
    std::filesystem::path wine;
    std::filesystem::path windows_build;
    std::filesystem::path prefix;
    // From the environment; fails when a part is missing.
    static WineRun from_environment();
    [[nodiscard]] std::filesystem::path sandbox_build() const {
        return windows_build / "wyvernholme-launcher-sandbox.exe";
    }
    [[nodiscard]] std::filesystem::path standin(const std::string& name) const {
        return windows_build / "standins" / (name + ".exe");
    }
};

// Shared by every test of the process: the processes it started, its X server, and the
// client that acts as the user there.
test::ProcessTree& process_tree();
test::Xvfb& xserver();
XClient& x();

// Waits until `ok` holds, checking every 25 ms; false when the patience runs out first.
bool eventually(const std::function<bool()>& ok, std::chrono::seconds patience = kPatience);

class EndToEnd : public ::testing::Test {
protected:
    EndToEnd();
    // The Windows build under Wine: it runs on Wine's X driver on the suite's X server, its
    // user profile folder is the sandbox machine's, and the outside launchers are the Windows
    // stand-ins.
    explicit EndToEnd(WineRun wine);
    ~EndToEnd() override;
    // Fails the test when a launcher it started wrote a sanitizer's report.
    void TearDown() override;

    static test::ProcessTree& tree() { return process_tree(); }

    // The environment of a launcher in this test's sandbox, on the suite's X server.
    [[nodiscard]] std::vector<std::string> environment() const;
    // Starts the sandbox build copied into the sandbox; it becomes the current launcher.
    pid_t start();
    // Starts it without a cached pack and waits until the pack check, the release check and
    // the ping have come back: the pack, the server online, the launcher up to date and
    // nothing installed yet (Play installs first). The frame that shows it.
    FrameDump start_first_time();
    // The window once the pack check has brought the pack in.
    FrameDump wait_for_pack();
    // The first frame of a build that has checked for a release and is up to date.
    FrameDump wait_for_up_to_date();
    // Installs the pack in Prism Launcher's instance, then asks for the uninstall in Settings
    // and confirms it; the launcher's exit code.
    int install_then_uninstall();
    // The pack, as the sandbox serves it, installed in a game folder.
    void expect_pack_in(const std::filesystem::path& game_dir);
    // Picks the official launcher in Settings and plays, then CurseForge: each prepared, started
    // without arguments (Play is pressed there), Prism Launcher never. `game_dir` is our
    // profile's game folder as the official launcher reads it.
    void play_with_the_official_launcher_then_curseforge(const std::string& game_dir);
    // A path of the sandbox as the Windows build names it under Wine: the sandbox machine's
    // profile is Wine's user folder; the rest lies on Wine's drive for the whole file system.
    [[nodiscard]] std::string windows_path(const std::filesystem::path& path) const;
    // The status line at rest, Prism Launcher being the bridge.
    [[nodiscard]] std::string idle_status() const { return "Prism Launcher · " + sandbox.server_address(); }
    // Starts one more process of it, its output into `output_file`.
    pid_t start_another(const std::filesystem::path& output_file);
    // Makes the process of this id the current launcher (after a restart).
    void follow(pid_t pid) { pid_ = pid; }
    [[nodiscard]] pid_t launcher() const { return pid_; }
    [[nodiscard]] const std::filesystem::path& launcher_path() const { return launcher_path_; }

    [[nodiscard]] std::optional<FrameDump> read_frame() const;
    // The first frame of the current launcher that satisfies `ok`; fails the test (and throws)
    // when the launcher ends or the patience runs out first.
    FrameDump wait_for(const std::function<bool(const FrameDump&)>& ok, const std::string& what,
                       std::chrono::seconds patience = kPatience);
    FrameDump wait_for_status(const std::string& status_line);
    // Moves the pointer to the middle of the element, waits until the window shows it under
    // the pointer, and clicks there. Returns the frame the click was made on.
    FrameDump click(std::string_view id);
    // Scrolls `container` with the wheel until `id` is wholly in view, or back to its top.
    FrameDump reveal(std::string_view id, std::string_view container);
    FrameDump scroll_to_top(std::string_view container);
    // Resizes the window and waits for a frame of that size.
    FrameDump resize(int width, int height);
    // Each page in both languages (from Spanish to English through Settings) at each size, from
    // the real window: every text and control whole, the picture the window's, at its size. The
    // pictures go to $WYVERN_SCREENSHOT_DIR when it is set (for people to look at), else to a
    // temporary folder. The number taken.
    int screenshot_every_page(const std::vector<std::pair<int, int>>& sizes);
    // Asks the window to close as a window manager would; the launcher's exit code.
    int close_window();
    // Waits for the current launcher to end; its exit code.
    int wait_for_exit(pid_t pid);

    test::Sandbox sandbox;

private:
    bool wheel_over(std::string_view container, bool down);
    [[noreturn]] void give_up(const std::string& what, const std::optional<FrameDump>& last);

    std::optional<WineRun> wine_;
    std::filesystem::path launcher_path_;
    void stand_in_for_wine(const std::filesystem::path& wine_folder, const std::filesystem::path& ours);

    // The user of the Windows build, whose profile folder bears the name: many players' names
    // hold accents, an "Ñ" or CJK letters.
    static constexpr const char* kWineUser = "José Ñandú 山田";
    // Wine's folders where the sandbox machine's stand for the test.
    std::vector<std::filesystem::path> wine_links_;
    pid_t pid_ = -1;
    int started_ = 0;
    std::vector<std::filesystem::path> outputs_;
};

// Reads a whole file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

}  // namespace wyvern::e2e
