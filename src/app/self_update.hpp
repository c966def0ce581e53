#pragma once

#include "app/launcher.hpp"

namespace wyvern::app {

// Replaces `update` with Checking and asks the release host for a newer build, unless a check
// is already in flight: its result serves.
void start_launcher_update_check(Launcher& view, const ContextPtr& context);
void apply_update_check_result(Launcher& view, Result<std::optional<ReleaseUpdate>> result, const ContextPtr& context);

// Installs the build held by Available and restarts; refused while busy or with nothing held.
void start_launcher_update_install(Launcher& view, const ContextPtr& context);
void apply_update_install_result(Launcher& view, Result<> result, const ContextPtr& context);

}  // namespace wyvern::app
