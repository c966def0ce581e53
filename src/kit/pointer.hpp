#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/layout.hpp"

// What the pointer does to a laid-out frame, the same for every window host: the host turns
// its system's events into these calls.

namespace wyvern::kit {

// What lies under the pointer.
struct PointerTarget {
    std::set<std::string> hovered;  // the keys of the hit chain
    Cursor cursor = Cursor::Default;  // from the nearest element that sets one
    std::string tooltip_key;          // the nearest element with a tooltip
};
PointerTarget pointer_target(const LayoutTree& layout, float x, float y);

// The keys under a press, to match against its release.
std::vector<std::string> pressed_keys(const LayoutTree& layout, float x, float y);

// The handler of the innermost element with one that was under both the press and the
// release; none when no element was.
ClickHandler click_handler_at(const LayoutTree& layout, float x, float y, const std::vector<std::string>& pressed);

// The innermost scroll box under the point that can still move by `pixels_up` (negative:
// down), and its new offset: one at its end passes the wheel outwards. None when no box moves.
std::optional<std::pair<std::string, float>> wheel_scroll(const LayoutTree& layout, float x, float y, float pixels_up);

// Where a tooltip of this size goes for a pointer at (x, y): beside it, inside the window.
std::pair<float, float> tooltip_position(float x, float y, float tip_w, float tip_h, float window_w, float window_h);

}  // namespace wyvern::kit
