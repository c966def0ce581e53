#pragma once

#include <string>

#include "app/launcher.hpp"

namespace wyvern::app {

// Refreshes the signed pack manifest once in the background (when its address resolves).
void start_pack_check(Launcher& view, const ContextPtr& context);
void apply_pack_manifest_result(Launcher& view, Result<std::optional<Pack>> result, const ContextPtr& context);

// Pings the server the held pack names (or the default one); `ping` is Checking meanwhile.
void start_server_ping(Launcher& view, const ContextPtr& context);
// `address` is the one the ping went to: a result for another server than the held pack's
// is dropped.
void apply_ping_result(Launcher& view, const std::string& address, Result<ServerStatus> result, const ContextPtr& context);

}  // namespace wyvern::app
