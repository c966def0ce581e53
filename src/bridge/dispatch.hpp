#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/detection.hpp"
#include "platform/error.hpp"
#include "records/settings.hpp"

namespace wyvern::bridge {

// The official launcher's Microsoft Store application, opened through the shell.
inline constexpr std::string_view kOfficialStoreAppId = "Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft";

// The same few questions, asked of whichever bridge `kind` names. A bridge that was not
// detected answers none or false.
std::optional<std::string> launcher_location_label(const DetectedLaunchers& launchers, records::LauncherKind kind);
std::optional<std::filesystem::path> bridge_instance_dir(const DetectedLaunchers& launchers, records::LauncherKind kind,
                                                         const std::filesystem::path& data_dir,
                                                         std::string_view instance_name);
std::optional<std::filesystem::path> bridge_game_dir(const DetectedLaunchers& launchers, records::LauncherKind kind,
                                                     const std::filesystem::path& data_dir,
                                                     std::string_view instance_name);
bool bridge_instance_exists(const DetectedLaunchers& launchers, records::LauncherKind kind,
                            const std::filesystem::path& data_dir, std::string_view instance_name);
std::optional<std::filesystem::path> bridge_latest_log_path(const DetectedLaunchers& launchers,
                                                            records::LauncherKind kind,
                                                            const std::filesystem::path& data_dir,
                                                            std::string_view instance_name);

// Starts the bridge's program and lets it run on its own.
Result<> open_launcher(const DetectedLaunchers& launchers, records::LauncherKind kind);

// True when one of the files (read in order, unreadable or invalid ones skipped) holds our
// profile under "profiles".
bool find_launcher_profile(const std::vector<std::filesystem::path>& profiles_files);

}  // namespace wyvern::bridge
