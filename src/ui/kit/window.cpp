#include "ui/kit/window.hpp"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace wyvern::ui::kit {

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
    Under u;
    bool cursor_set = false;
    for (int i : frame_.layout.hit_chain(static_cast<float>(pos.x()), static_cast<float>(pos.y()))) {
        const LayoutNode& n = node(i);
        u.hovered.emplace(n.key);
        const Element& e = *n.element;
        if (!cursor_set && e.cursor_style()) {
            u.cursor = *e.cursor_style() == Cursor::Pointer ? Qt::PointingHandCursor : Qt::ArrowCursor;
            cursor_set = true;
        }
        if (u.tooltip_key.empty() && e.tooltip_builder()) u.tooltip_key = n.key;
    }
    return u;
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
    pressed_.clear();
    for (int i : frame().layout.hit_chain(static_cast<float>(event->position().x()), static_cast<float>(event->position().y())))
        pressed_.emplace_back(node(i).key);
    hide_tooltip();
}

void Window::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    auto pressed = std::move(pressed_);
    pressed_.clear();
    const Frame& f = frame();
    // The innermost element with a handler that was under both the press and the release.
    for (int i : f.layout.hit_chain(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()))) {
        const Element& e = *node(i).element;
        if (!e.click_handler()) continue;
        if (std::find(pressed.begin(), pressed.end(), node(i).key) == pressed.end()) continue;
        ClickHandler handler = e.click_handler();
        handler();
        break;
    }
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
    // The innermost scroll box that can still move that way takes the wheel: one at its end
    // passes it outwards.
    for (int i : f.layout.hit_chain(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()))) {
        const LayoutNode& n = node(i);
        if (n.style.overflow.value_or(Overflow::Visible) != Overflow::ScrollY || n.scroll_max <= 0) continue;
        float next = std::clamp(n.scroll_offset - dy, 0.0f, n.scroll_max);
        if (next == n.scroll_offset) continue;
        scroll_[std::string(n.key)] = next;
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
    float x = std::clamp(static_cast<float>(tooltip_anchor_.x()) + 8.0f, 0.0f, std::max(0.0f, w - box.w));
    float y = static_cast<float>(tooltip_anchor_.y()) + 20.0f;
    if (y + box.h > h) y = std::max(0.0f, static_cast<float>(tooltip_anchor_.y()) - 8.0f - box.h);
    Element moved = std::move(*tip.root);
    moved.style().inset.left = x;
    moved.style().inset.top = y;
    tooltip_ = renderer_.frame(std::move(moved), w, h);
}

}  // namespace wyvern::ui::kit
