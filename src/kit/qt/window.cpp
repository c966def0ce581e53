#include "kit/qt/window.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace wyvern::kit::qt {

Window::Window(std::shared_ptr<View> root, QWidget* parent) : QWidget(parent), state_(*this, std::move(root)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    tooltip_timer_.setSingleShot(true);
    QObject::connect(&tooltip_timer_, &QTimer::timeout, this, [this] { state_.fire_tooltip_timer(); });
}

Window::~Window() = default;

void Window::paintEvent(QPaintEvent*) {
    const Frame& f = state_.frame();
    QPainter p(this);
    renderer_.paint(p, f);
    if (const Frame* tip = state_.tooltip_frame()) renderer_.paint(p, *tip);
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    state_.request_redraw();
}

void Window::show_cursor(Cursor cursor) { setCursor(cursor == Cursor::Pointer ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void Window::mouseMoveEvent(QMouseEvent* event) {
    state_.pointer_moved(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
}

void Window::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    state_.pressed(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
}

void Window::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    state_.released(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
}

void Window::leaveEvent(QEvent*) { state_.pointer_left(); }

void Window::wheelEvent(QWheelEvent* event) {
    // A notch is 120 units and scrolls 48 px.
    const float up = event->pixelDelta().isNull() ? static_cast<float>(event->angleDelta().y()) / 120.0f * 48.0f
                                                  : static_cast<float>(event->pixelDelta().y());
    if (state_.wheel(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()), up))
        event->accept();
    else
        event->ignore();
}

}  // namespace wyvern::kit::qt
