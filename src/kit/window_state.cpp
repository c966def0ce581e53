#include "kit/window_state.hpp"

namespace wyvern::kit {

void WindowState::request_redraw() {
    dirty_ = true;
    host_.schedule_paint();
}

void WindowState::build() {
    Element tree = root_ ? root_->render() : Element::box();
    // Keep the old tree alive until the new one replaces it: a handler may be running.
    Frame next = build_frame(std::move(tree), {host_.view_width(), host_.view_height(), &hovered_, &scroll_}, host_.text_measurer(),
                             host_.image_sizes());
    frame_ = std::move(next);
    dirty_ = false;
    if (tooltip_view_) layout_tooltip();
}

void WindowState::rebuild() {
    build();
    if (!pointer_) return;
    // A pointer that stayed put may now be over something else (a scroll, a new page): the
    // hover follows at once, with one more build at most, so a hover look can never flicker.
    PointerTarget t = pointer_target(frame_.layout, pointer_->first, pointer_->second);
    if (t.hovered != hovered_) {
        hovered_ = std::move(t.hovered);
        build();
        t = pointer_target(frame_.layout, pointer_->first, pointer_->second);
    }
    follow(t);
}

const Frame& WindowState::frame() {
    if (dirty_ || !frame_.root) rebuild();
    return frame_;
}

const Frame* WindowState::tooltip_frame() {
    frame();
    return tooltip_ ? &*tooltip_ : nullptr;
}

// Cursor and tooltip target; the hovered set is the caller's.
void WindowState::follow(const PointerTarget& t) {
    if (t.cursor != cursor_) {
        cursor_ = t.cursor;
        host_.show_cursor(cursor_);
    }
    if (t.tooltip_key != tooltip_key_) {
        hide_tooltip();
        tooltip_key_ = t.tooltip_key;
        if (!tooltip_key_.empty()) {
            host_.start_tooltip_timer(tooltip_delay_ms_);
            tooltip_timer_ = true;
        }
    }
}

void WindowState::pointer_moved(float x, float y) {
    pointer_ = {x, y};
    frame();
    PointerTarget t = pointer_target(frame_.layout, x, y);
    follow(t);
    if (t.hovered != hovered_) {
        hovered_ = std::move(t.hovered);
        request_redraw();
    }
}

void WindowState::pressed(float x, float y) {
    pointer_moved(x, y);
    pressed_ = pressed_keys(frame().layout, x, y);
    hide_tooltip();
}

void WindowState::released(float x, float y) {
    auto pressed = std::move(pressed_);
    pressed_.clear();
    if (ClickHandler handler = click_handler_at(frame().layout, x, y, pressed)) handler();
}

void WindowState::pointer_left() {
    pointer_.reset();
    tooltip_key_.clear();
    hide_tooltip();
    if (!hovered_.empty()) {
        hovered_.clear();
        request_redraw();
    }
}

bool WindowState::wheel(float x, float y, float pixels_up) {
    auto moved = wheel_scroll(frame().layout, x, y, pixels_up);
    if (!moved) return false;
    scroll_[moved->first] = moved->second;
    request_redraw();
    return true;
}

void WindowState::fire_tooltip_timer() {
    if (!tooltip_timer_) return;
    tooltip_timer_ = false;
    host_.stop_tooltip_timer();
    show_tooltip();
}

void WindowState::show_tooltip() {
    if (tooltip_key_.empty() || !pointer_) return;
    const Frame& f = frame();
    for (const auto& n : f.layout.nodes) {
        if (n.key != tooltip_key_ || !n.element->tooltip_builder()) continue;
        tooltip_view_ = (*n.element->tooltip_builder())();
        tooltip_anchor_ = *pointer_;
        layout_tooltip();
        host_.schedule_paint();
        return;
    }
}

void WindowState::hide_tooltip() {
    if (tooltip_timer_) {
        tooltip_timer_ = false;
        host_.stop_tooltip_timer();
    }
    if (!tooltip_view_) return;
    tooltip_view_.reset();
    tooltip_.reset();
    host_.schedule_paint();
}

void WindowState::layout_tooltip() {
    if (!tooltip_view_) return;
    const float w = host_.view_width(), h = host_.view_height();
    // Laid out alone, shrunk to fit, then moved next to the pointer, inside the window.
    Element tree = tooltip_view_->render();
    tree.style().position = Position::Absolute;
    Frame tip = build_frame(std::move(tree), {w, h, nullptr, nullptr}, host_.text_measurer(), host_.image_sizes());
    if (tip.layout.nodes.empty()) return;
    const RectF box = tip.layout.nodes[0].box;
    const auto [x, y] = tooltip_position(tooltip_anchor_.first, tooltip_anchor_.second, box.w, box.h, w, h);
    Element moved = std::move(*tip.root);
    moved.style().inset.left = x;
    moved.style().inset.top = y;
    tooltip_ = build_frame(std::move(moved), {w, h, nullptr, nullptr}, host_.text_measurer(), host_.image_sizes());
}

}  // namespace wyvern::kit
