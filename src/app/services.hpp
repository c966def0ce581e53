#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/detection.hpp"
#include "bridge/play.hpp"
#include "pack/progress.hpp"
#include "platform/error.hpp"
#include "records/pack.hpp"
#include "records/settings.hpp"
#include "status/ping.hpp"
#include "update/release.hpp"

namespace wyvern::app {

namespace fs = std::filesystem;
using bridge::DetectedLaunchers;
using bridge::LaunchOutcome;
using bridge::PlayResult;
using bridge::PreparedInstance;
using pack::ProgressCallback;
using pack::ProgressReport;
using records::Language;
using records::LauncherKind;
using records::Pack;
using records::Settings;
using status::ServerStatus;
using update::ReleaseUpdate;

// The window's one door to the back end: every call it makes into start-up, pack sync,
// self-update, server status and the bridges. Tests put a fake in its place. Pure helpers on
// records (the active bridge rule, the mod selections) are called directly.
class Services {
public:
    virtual ~Services() = default;

    // Start-up, settings and release files.
    virtual Result<> save_settings_file(const Settings& settings, const fs::path& data_dir) = 0;
    // Whether the built-in release repository is set (not blank once trimmed).
    virtual bool release_repository_set() = 0;
    // Whether the built-in pack manifest address resolves to an address (errors count as no).
    virtual bool pack_manifest_url_resolves() = 0;
    virtual Result<> apply_update_and_restart(ReleaseUpdate update) = 0;

    // Pack sync, self-update and server status.
    virtual Result<std::optional<ReleaseUpdate>> check_launcher_update(const fs::path& data_dir) = 0;
    virtual Result<std::optional<Pack>> refresh_pack_manifest(const fs::path& data_dir) = 0;
    virtual Result<ServerStatus> ping_server(std::string_view address) = 0;
    virtual bool installed_pack_is_older(const Pack& pack, const fs::path& data_dir) = 0;

    // Bridges and the launch flow.
    virtual DetectedLaunchers detect_launchers(const Settings& settings) = 0;
    virtual std::optional<fs::path> game_lock_path(const fs::path& data_dir, const Settings& settings,
                                                   const DetectedLaunchers& launchers) = 0;
    virtual bool game_is_running(const fs::path& lock_file) = 0;
    virtual std::string server_address(const std::optional<Pack>& pack) = 0;
    virtual Result<PlayResult> play(const fs::path& data_dir, const Settings& settings,
                                    const ProgressCallback& progress) = 0;
    virtual Result<PreparedInstance> prepare_instance(const fs::path& data_dir, const Settings& settings, bool repair,
                                                      const ProgressCallback& progress) = 0;
    virtual Result<> uninstall_cleanup(const fs::path& data_dir, const Settings& settings,
                                       const DetectedLaunchers& launchers) = 0;
    virtual Result<> check_self_delete(const fs::path& data_dir) = 0;
    virtual Result<> schedule_self_delete(const fs::path& data_dir) = 0;
    virtual Result<> open_launcher(const DetectedLaunchers& launchers, LauncherKind kind) = 0;
    virtual std::optional<fs::path> bridge_instance_dir(const DetectedLaunchers& launchers, LauncherKind kind,
                                                        const fs::path& data_dir, std::string_view instance_name) = 0;
    virtual bool bridge_instance_exists(const DetectedLaunchers& launchers, LauncherKind kind,
                                        const fs::path& data_dir, std::string_view instance_name) = 0;
    virtual std::optional<fs::path> bridge_latest_log_path(const DetectedLaunchers& launchers, LauncherKind kind,
                                                           const fs::path& data_dir,
                                                           std::string_view instance_name) = 0;
    virtual std::optional<std::string> launcher_location_label(const DetectedLaunchers& launchers,
                                                               LauncherKind kind) = 0;
    virtual std::optional<fs::path> read_prism_cfg_path(const fs::path& prism_data_dir, std::string_view key) = 0;
    virtual fs::path normalise_prism_data_dir(const fs::path& folder) = 0;
    virtual std::optional<fs::path> accept_prism_exe(const fs::path& choice) = 0;

    // The operating system.
    virtual std::optional<fs::path> current_exe() = 0;
    // The user's home folder (the profile folder on Windows); none when unknown.
    virtual std::optional<fs::path> home_folder() = 0;
    // Opens a web address, a folder or a file with its default program, without waiting.
    virtual Result<> open_with_default_handler(const std::string& target) = 0;
};

// The services over the real back end and the platform in force.
std::shared_ptr<Services> make_production_services();

}  // namespace wyvern::app
