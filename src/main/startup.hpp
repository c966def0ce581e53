#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "main/instance_lock.hpp"
#include "platform/error.hpp"
#include "records/pack.hpp"
#include "records/settings.hpp"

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

// What start-up hands to the window, moved whole.
struct StartupData {
    std::filesystem::path data_dir;
    std::optional<records::Pack> pack;
    records::Settings settings;
    InstanceLock instance_lock;
};

// Runs the window on the calling thread and returns when the application quits.
using RunApplication = std::function<void(StartupData)>;

// The program's start-up on the main thread: data folder, the after-update switch, the
// single-instance lock, the cached pack and the settings, then the window. Returns the exit
// code: 0 once the window has returned and an update install under way has ended, 1 after a
// fatal error (already shown to the user).
int run_startup(int argc, const char* const* argv, const RunApplication& run_application);

}  // namespace wyvern::main
