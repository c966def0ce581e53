#include "kit/qt/window.hpp"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "kit/pointer.hpp"

namespace wyvern::kit::qt {

Window::Window(std::shared_ptr<View> root, QWidget* parent) : QWidget(parent), root_(std::move(root)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    tooltip_timer_.setSingleShot(true);
    QObject::connect(&tooltip_timer_, &QTimer::timeout, this, [this] { show_tooltip(); });
}

Window::~Window() = default;

void Window::request_redraw() {
    dirty_ = true;
    update();
}

void Window::build_frame() {
    Element tree = root_ ? root_->render() : Element::box();
    // Keep the old tree alive until the new one replaces it: a handler may be running.
    Frame next = renderer_.frame(std::move(tree), static_cast<float>(width()), static_cast<float>(height()), &hovered_, &scroll_);
    frame_ = std::move(next);
    dirty_ = false;
    if (tooltip_view_) layout_tooltip();
}

void Window::rebuild() {
    build_frame();
    if (!pointer_) return;
    // A pointer that stayed put may now be over something else (a scroll, a new page): the
    // hover follows at once, with one more build at most, so a hover look can never flicker.
    Under u = under(*pointer_);
    if (u.hovered != hovered_) {
        hovered_ = std::move(u.hovered);
        build_frame();
        u = under(*pointer_);
    }
    follow(u);
}

const Frame& Window::frame() {
    if (dirty_ || !frame_.root) rebuild();
    return frame_;
}

const Frame* Window::tooltip_frame() {
    frame();
    return tooltip_ ? &*tooltip_ : nullptr;
}

void Window::paintEvent(QPaintEvent*) {
    frame();
    QPainter p(this);
    renderer_.paint(p, frame_);
    if (tooltip_) renderer_.paint(p, *tooltip_);
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    request_redraw();
}

Window::Under Window::under(QPointF pos) const {
    PointerTarget t = pointer_target(frame_.layout, static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    return {std::move(t.hovered), t.cursor == Cursor::Pointer ? Qt::PointingHandCursor : Qt::ArrowCursor, std::move(t.tooltip_key)};
}

// Cursor and tooltip target; the hovered set is the caller's.
void Window::follow(const Under& u) {
    setCursor(u.cursor);
    if (u.tooltip_key != tooltip_key_) {
        hide_tooltip();
        tooltip_key_ = u.tooltip_key;
        if (!tooltip_key_.empty()) tooltip_timer_.start(tooltip_delay_ms_);
    }
}

void Window::pointer_at(QPointF pos) {
    pointer_ = pos;
    frame();
    Under u = under(pos);
    follow(u);
    if (u.hovered != hovered_) {
        hovered_ = std::move(u.hovered);
        request_redraw();
    }
}

void Window::mouseMoveEvent(QMouseEvent* event) { pointer_at(event->position()); }

void Window::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pointer_at(event->position());
    pressed_ = pressed_keys(frame().layout, static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
    hide_tooltip();
}

void Window::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    auto pressed = std::move(pressed_);
    pressed_.clear();
    ClickHandler handler = click_handler_at(frame().layout, static_cast<float>(event->position().x()),
                                            static_cast<float>(event->position().y()), pressed);
    if (handler) handler();
}

void Window::leaveEvent(QEvent*) {
    pointer_.reset();
    tooltip_timer_.stop();
    tooltip_key_.clear();
    hide_tooltip();
    if (!hovered_.empty()) {
        hovered_.clear();
        request_redraw();
    }
}

void Window::wheelEvent(QWheelEvent* event) {
    const Frame& f = frame();
    float dy = event->pixelDelta().isNull() ? static_cast<float>(event->angleDelta().y()) / 120.0f * 48.0f
                                            : static_cast<float>(event->pixelDelta().y());
    if (auto moved = wheel_scroll(f.layout, static_cast<float>(event->position().x()), static_cast<float>(event->position().y()), dy)) {
        scroll_[moved->first] = moved->second;
        request_redraw();
        event->accept();
        return;
    }
    event->ignore();
}

void Window::fire_tooltip_timer() {
    if (!tooltip_timer_.isActive()) return;
    tooltip_timer_.stop();
    show_tooltip();
}

void Window::show_tooltip() {
    if (tooltip_key_.empty() || !pointer_) return;
    const Frame& f = frame();
    for (const auto& n : f.layout.nodes) {
        if (n.key != tooltip_key_ || !n.element->tooltip_builder()) continue;
        tooltip_view_ = (*n.element->tooltip_builder())();
        tooltip_anchor_ = *pointer_;
        layout_tooltip();
        update();
        return;
    }
}

void Window::hide_tooltip() {
    tooltip_timer_.stop();
    if (!tooltip_view_) return;
    tooltip_view_.reset();
    tooltip_.reset();
    update();
}

void Window::layout_tooltip() {
    if (!tooltip_view_) return;
    float w = static_cast<float>(width()), h = static_cast<float>(height());
    // Lay the tooltip out alone, shrunk to fit, then move it next to the pointer, inside the window.
    Element tree = tooltip_view_->render();
    tree.style().position = Position::Absolute;
    Frame tip = renderer_.frame(std::move(tree), w, h);
    if (tip.layout.nodes.empty()) return;
    const RectF box = tip.layout.nodes[0].box;
    const auto [x, y] = tooltip_position(static_cast<float>(tooltip_anchor_.x()), static_cast<float>(tooltip_anchor_.y()), box.w, box.h, w, h);
    Element moved = std::move(*tip.root);
    moved.style().inset.left = x;
    moved.style().inset.top = y;
    tooltip_ = renderer_.frame(std::move(moved), w, h);
}

}  // namespace wyvern::kit::qt
