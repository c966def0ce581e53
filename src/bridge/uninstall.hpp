#pragma once

#include <filesystem>
#include <optional>

#include "bridge/detection.hpp"
#include "platform/error.hpp"
#include "records/settings.hpp"

namespace wyvern::bridge {

// Removes our instance, profile and list entry from every bridge, then our files and folders
// in the data folder ("launcher.lock" stays: it is still held).
Result<> uninstall_cleanup(const std::filesystem::path& data_dir, const records::Settings& settings,
                           const DetectedLaunchers& launchers);

// The data folder goes with the executable only when it bears one of our own folder names.
std::optional<std::filesystem::path> self_delete_folder(const std::filesystem::path& data_dir);

// Has the executable, and the data folder where allowed, deleted after this process exits.
Result<> schedule_self_delete(const std::filesystem::path& data_dir);
// Whether schedule_self_delete(data_dir) could take the executable and the folder now (errors as
// for it); checked before the uninstall removes anything, so a program the player may not remove,
// or whose deletion could not run, is left whole.
Result<> check_self_delete(const std::filesystem::path& data_dir);

}  // namespace wyvern::bridge
