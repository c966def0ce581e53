#pragma once

#include <chrono>

#include "app/launcher.hpp"

namespace wyvern::app {

inline constexpr std::chrono::milliseconds kWatchdogPeriod{750};
inline constexpr std::chrono::seconds kLaunchingGrace{30};

// Follows the game through its lock file for the life of the view: one probe on the UI
// thread every period, passes never overlapping.
void start_game_watchdog(const ContextPtr& context);

// The game lock file of the active bridge's game folder; none without a bridge.
std::optional<fs::path> probe_game_lock(const Launcher& view, Context& context);

// Moves `status` between Launching, Running and Idle; redraws only on a change.
void apply_watchdog_status(Launcher& view, bool running, const ContextPtr& context);

}  // namespace wyvern::app
