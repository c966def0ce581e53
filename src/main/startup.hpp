#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "main/instance_lock.hpp"
#include "platform/error.hpp"

namespace wyvern::main {

inline constexpr std::string_view kDataFolderName = "Wyvernholme SMP Launcher";
inline constexpr std::string_view kAfterUpdateSwitch = "--after-update";

// LOCALAPPDATA joined with the program's folder name, absolute, created with its parents.
Result<std::filesystem::path> resolve_data_dir();

// True exactly when the first argument after the program path is "--after-update".
bool after_update_flag(int argc, const char* const* argv);

// Opens "launcher.lock" in the data folder and takes its exclusive lock. Held elsewhere: fails
// at once, or, after an update, retries every 100 ms for up to 15 s.
Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& data_dir, bool after_update);

}  // namespace wyvern::main
