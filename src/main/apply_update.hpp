#pragma once

#include "platform/error.hpp"
#include "update/release.hpp"

namespace wyvern::main {

// Puts the staged build in place of the running executable and starts it with
// "--after-update"; the caller then quits. The staged file is deleted on every path.
Result<> apply_update_and_restart(update::ReleaseUpdate update);

}  // namespace wyvern::main
