#pragma once

#include "app/launcher.hpp"

namespace wyvern::app {

// The uninstall job: cleans every bridge and the data folder, gives up the single-instance
// lock and schedules the deletion of the executable. A failed cleanup keeps the lock.
Result<> job_uninstall(Services& services, const fs::path& data_dir, const Settings& settings,
                       const DetectedLaunchers& launchers, main::InstanceLock instance_lock);

// Quits after a successful uninstall; otherwise the error stays on the status line.
void apply_uninstall_result(Launcher& view, Result<> result, const ContextPtr& context);

}  // namespace wyvern::app
