#pragma once

#include <string_view>

#include "app/launcher.hpp"
#include "app/progress.hpp"

namespace wyvern::app {

using LaunchResult = Result<PlayResult>;
using LaunchChannel = ResultChannel<LaunchResult>;

// Shown when a play run ends without a result; Spanish in both languages.
inline constexpr std::string_view kLaunchInterrupted = "El inicio de la instancia se interrumpió";

// The poll loop of a play run.
void task_launch_flow(const ContextPtr& context, ProgressSlotPtr slot, LaunchChannel::Receiver receiver);

// Ends a play run: the bridges and pack it used, and Launching, an Info line or the error.
// `detections_at_start`: the view's count of its own detections when the run began.
void apply_launch_outcome(Launcher& view, LaunchResult result, const ContextPtr& context,
                          std::uint64_t detections_at_start);

}  // namespace wyvern::app
