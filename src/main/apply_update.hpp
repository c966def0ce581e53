#pragma once

#include "platform/error.hpp"
#include "update/release.hpp"

namespace wyvern::main {

// Puts the staged build in place of the running executable and starts it with
// "--after-update"; the caller then quits. The staged file is deleted on every path. Once
// finish_update_install() has begun it refuses to start.
Result<> apply_update_and_restart(update::ReleaseUpdate update);

// Waits for an update install under way to end (installed and started, or rolled back), and
// lets no new one begin: the process may end once this returns. A process ended half way
// through the copy would leave a broken build, or on Windows no executable at all.
void finish_update_install();
// Lets installs begin again after finish_update_install(): for a test's next run of start-up.
void reopen_update_install();

}  // namespace wyvern::main
