#pragma once

#include <string_view>

#include "app/launcher.hpp"
#include "app/progress.hpp"

namespace wyvern::app {

using SyncResult = Result<PreparedInstance>;
using SyncChannel = ResultChannel<SyncResult>;

// Shown when a sync or repair run ends without a result; Spanish in both languages.
inline constexpr std::string_view kSyncInterrupted = "La sincronización se interrumpió";

// Brings the active bridge's instance up to date with the pack without starting the game;
// `repair` downloads every file again. Also refreshes the update state and the ping.
void start_pack_sync(Launcher& view, bool repair, const ContextPtr& context);

// The poll loop of a sync or repair run.
void task_sync_flow(const ContextPtr& context, ProgressSlotPtr slot, SyncChannel::Receiver receiver);

// Ends a sync or repair run: the bridges and pack it used, and an Info line or the error.
// `detections_at_start`: the view's count of its own detections when the run began.
void apply_sync_outcome(Launcher& view, SyncResult result, const ContextPtr& context, std::uint64_t detections_at_start);

}  // namespace wyvern::app
