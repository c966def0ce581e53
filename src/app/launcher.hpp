#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/context.hpp"
#include "main/instance_lock.hpp"
#include "main/startup.hpp"

namespace wyvern::app {

// The status line and what the play card shows.
namespace launch {
struct Idle {};
// A long operation runs; a fraction draws the progress bar.
struct Busy {
    std::string message;
    std::optional<float> fraction;
};
// The game was started through Prism Launcher; the watchdog waits for its lock file.
struct Launching {
    Clock::time_point since;
};
struct Running {};
struct Info {
    std::string text;
};
struct Error {
    std::string text;
};
}  // namespace launch
using LaunchStatus =
    std::variant<launch::Idle, launch::Busy, launch::Launching, launch::Running, launch::Info, launch::Error>;

// Play, sync, repair, update install and uninstall refuse to start while this holds.
bool is_busy(const LaunchStatus& status);

// The self-update state.
namespace update_state {
struct NotChecked {};
struct Checking {};
struct UpToDate {};
// Owns the verified download of the new build: dropping it deletes the file.
struct Available {
    ReleaseUpdate update;
};
struct Installing {};
struct Failed {
    std::string text;
};
}  // namespace update_state
using UpdateState = std::variant<update_state::NotChecked, update_state::Checking, update_state::UpToDate,
                                 update_state::Available, update_state::Installing, update_state::Failed>;

// The server status in the header.
namespace ping_state {
struct Checking {};
struct Online {
    std::uint32_t online = 0;
    std::uint32_t max = 0;
    std::uint32_t latency_ms = 0;
};
struct Failed {};
}  // namespace ping_state
using PingState = std::variant<ping_state::Checking, ping_state::Online, ping_state::Failed>;

enum class Tab : std::uint8_t { Play, Installation, PatchNotes, Settings };

// The window's one view: all UI state, touched on the UI thread only.
struct Launcher {
    fs::path data_dir;
    Settings settings;
    std::optional<fs::path> banner;
    std::optional<Pack> pack;
    DetectedLaunchers launchers;
    LaunchStatus status = launch::Idle{};
    PingState ping = ping_state::Checking{};
    UpdateState update = update_state::NotChecked{};
    main::InstanceLock instance_lock;
    bool pack_check_running = false;
    // A release check is in flight (it may download a whole build): no second one starts.
    bool release_check_running = false;
    bool uninstall_confirm = false;
    Tab tab = Tab::Play;
    // A play, sync, repair, uninstall or update install is in flight. Kept beside `status`
    // because other handlers may replace a Busy line while the run goes on.
    bool run_in_flight = false;
    // The address of each ping started and not yet applied: a stale answer re-pings the held
    // server only when no ping of it is under way.
    std::vector<std::string> pings_in_flight{};
    // How often the view has detected the bridges again (re-detection, pickers): a play or sync
    // run detects with the settings of its start, and one made since is newer.
    std::uint64_t detections = 0;
};

// The view is busy when its status says so, or while a run goes on whose Busy line another
// handler has replaced: runs refuse to start then, and the controls that start them look it.
bool is_busy(const Launcher& view);

// The bridge display names and download pages; the same in both languages.
std::string_view bridge_display_name(LauncherKind kind);
const std::string& bridge_download_page(LauncherKind kind);

// The active bridge for the view's settings and detected bridges.
std::optional<LauncherKind> active_bridge(const Launcher& view);

// Builds the view from what start-up gathered and starts its first background work: the
// release check, the pack manifest check, one game probe, the first ping and the watchdog.
std::shared_ptr<Launcher> launcher_new(main::StartupData startup, const ContextPtr& context);

// "banner.png", then "banner.jpg", in the folder, then beside the executable: the first that
// is a regular file (a link counts by its target).
std::optional<fs::path> find_banner_image(const fs::path& folder, Services& services);

// `launchers` := a detection for the view's settings, made now on the UI thread.
void detect_again(Launcher& view, const ContextPtr& context);
// A play or sync run's detection ends the run unless the view has detected again since it began.
void take_run_detection(Launcher& view, DetectedLaunchers fresh, std::uint64_t detections_at_start);

// Writes the settings; a failure becomes the status line (fixed label and the top message).
// True when written: a caller about to put its own line there leaves the failure in sight.
bool save_settings(Launcher& view, const ContextPtr& context);

// The text of the language in force: Spanish first, English second.
std::string_view tr(const Settings& settings, std::string_view spanish, std::string_view english);

}  // namespace wyvern::app
