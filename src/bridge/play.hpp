#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/detection.hpp"
#include "pack/installer.hpp"
#include "platform/error.hpp"
#include "records/pack.hpp"
#include "records/settings.hpp"

namespace wyvern::bridge {

inline constexpr std::string_view kInstanceDisplayName = "Wyvernholme SMP";

// What one preparation used: this run's detection, the bridge prepared and the pack, if any.
struct PreparedInstance {
    DetectedLaunchers launchers;
    records::LauncherKind kind;
    std::optional<records::Pack> pack;
};

// The instance was started in Prism Launcher.
struct Started {
    friend bool operator==(const Started&, const Started&) = default;
};
// Prism Launcher was opened for sign-in; `instances_dir` is its instances folder.
struct SignInNeeded {
    std::filesystem::path instances_dir;
    friend bool operator==(const SignInNeeded&, const SignInNeeded&) = default;
};
// The official launcher or CurseForge was opened.
struct LauncherOpened {
    records::LauncherKind kind;
    friend bool operator==(const LauncherOpened&, const LauncherOpened&) = default;
};
using LaunchOutcome = std::variant<Started, SignInNeeded, LauncherOpened>;

struct PlayResult {
    DetectedLaunchers launchers;
    LaunchOutcome outcome;
    std::optional<records::Pack> pack;
};

// "Prism Launcher", "Minecraft Launcher" or "CurseForge", as messages name the bridges.
std::string_view bridge_name(records::LauncherKind kind);

Error err_no_bridge_launcher_found(std::string_view download_page);

// 1 to 255 bytes of ASCII letters, digits and "-.:[]_", taken as it is.
bool is_valid_server_address(std::string_view address);

// The pack's server when it names one, else the built-in game server with port 25565.
std::string server_address(const std::optional<records::Pack>& pack);

// Makes the active bridge's instance match the pack: pack refresh and install, client state,
// the bridge's own files. Reports progress through `progress`.
Result<PreparedInstance> prepare_instance(const std::filesystem::path& data_dir, const records::Settings& settings,
                                          bool repair, const pack::ProgressCallback& progress);

// Prepares, then starts the instance (Prism Launcher) or opens the bridge.
Result<PlayResult> play(const std::filesystem::path& data_dir, const records::Settings& settings,
                        const pack::ProgressCallback& progress);

// "wyvernholme-pack/game.lock" in the active bridge's game folder; none without a bridge.
std::optional<std::filesystem::path> game_lock_path(const std::filesystem::path& data_dir,
                                                    const records::Settings& settings,
                                                    const DetectedLaunchers& launchers);

// Whether another process holds the game lock. Never creates or writes the file; every
// failure is false.
bool game_is_running(const std::filesystem::path& lock_file);

}  // namespace wyvern::bridge
