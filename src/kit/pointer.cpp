/*
 * Answers pointer questions about a laid-out frame by walking LayoutTree::hit_chain, which lists
 * the topmost node under the point first and then its ancestors. Each function reads that chain in
 * order, so the first match is always the innermost qualifying element. Hover collects the whole
 * chain. The cursor and the tooltip come from the first element that sets one. Clicks and wheel
 * scrolls go to the innermost element that can take them. tooltip_position is plain arithmetic on
 * sizes.
 */
#include "kit/pointer.hpp"

#include <algorithm>

namespace wyvern::kit {

PointerTarget pointer_target(const LayoutTree& layout, float x, float y) {
    PointerTarget t;
    // A flag, rather than a comparison with Cursor::Default, so an inner element that asks for the
    // default cursor still wins over an outer one.
    bool cursor_set = false;
    for (int i : layout.hit_chain(x, y)) {
        const LayoutNode& n = layout.nodes[static_cast<std::size_t>(i)];
        t.hovered.emplace(n.key);
        const Element& e = *n.element;
        if (!cursor_set && e.cursor_style()) {
            t.cursor = *e.cursor_style();
            cursor_set = true;
        }
        if (t.tooltip_key.empty() && e.tooltip_builder()) t.tooltip_key = n.key;
    }
    return t;
}

std::vector<std::string> pressed_keys(const LayoutTree& layout, float x, float y) {
    std::vector<std::string> keys;
    for (int i : layout.hit_chain(x, y)) keys.emplace_back(layout.nodes[static_cast<std::size_t>(i)].key);
    return keys;
}

ClickHandler click_handler_at(const LayoutTree& layout, float x, float y, const std::vector<std::string>& pressed) {
    for (int i : layout.hit_chain(x, y)) {
        const LayoutNode& n = layout.nodes[static_cast<std::size_t>(i)];
        if (!n.element->click_handler()) continue;
        // Handlers of elements that were not under the press are skipped, so the search goes
        // outwards to an ancestor that was under both the press and the release.
        if (std::find(pressed.begin(), pressed.end(), n.key) == pressed.end()) continue;
        return n.element->click_handler();
    }
    return {};
}

std::optional<std::pair<std::string, float>> wheel_scroll(const LayoutTree& layout, float x, float y, float pixels_up) {
    for (int i : layout.hit_chain(x, y)) {
        const LayoutNode& n = layout.nodes[static_cast<std::size_t>(i)];
        // Only ScrollY boxes with room to move count; an unset overflow counts as Visible.
        if (n.style.overflow.value_or(Overflow::Visible) != Overflow::ScrollY || n.scroll_max <= 0) continue;
        // Example: offset 40, max 100 and 60 pixels up give clamp(-20) = 0. A box already at 0
        // gets next == offset and passes the wheel to its ancestors.
        const float next = std::clamp(n.scroll_offset - pixels_up, 0.0f, n.scroll_max);
        if (next == n.scroll_offset) continue;
        return std::make_pair(std::string(n.key), next);
    }
    return std::nullopt;
}

std::pair<float, float> tooltip_position(float x, float y, float tip_w, float tip_h, float window_w, float window_h) {
    // 8 px right of the pointer, pulled left to stay inside the window; a tip wider than the
    // window pins at 0.
    const float left = std::clamp(x + 8.0f, 0.0f, std::max(0.0f, window_w - tip_w));
    float top = y + 20.0f;
    // 20 px below the pointer, or 8 px above it when it would pass the bottom. Example: y 580, tip
    // 40, window 600 gives 640 > 600, so top becomes 580 - 8 - 40 = 532.
    if (top + tip_h > window_h) top = std::max(0.0f, y - 8.0f - tip_h);
    return {left, top};
}

}  // namespace wyvern::kit
