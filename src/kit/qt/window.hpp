#pragma once

#include <memory>
#include <set>
#include <string>

#include <QTimer>
#include <QWidget>

#include "kit/qt/render.hpp"
#include "kit/window_state.hpp"

namespace wyvern::kit::qt {

// The one window: paints the window state's frames with QPainter and turns Qt's pointer events
// into the state's hover, cursor, click, scroll and tooltip behaviour.
class Window final : public QWidget, private WindowHost {
public:
    explicit Window(std::shared_ptr<View> root, QWidget* parent = nullptr);
    ~Window() override;

    // Rebuilds the tree on the next paint (UI thread).
    void request_redraw() { state_.request_redraw(); }
    // How long the pointer rests on an element before its tooltip shows.
    void set_tooltip_delay(int ms) { state_.set_tooltip_delay(ms); }

    // The current frame, rebuilt first when a redraw is pending.
    const Frame& frame() { return state_.frame(); }
    // The tooltip being shown: its frame in window coordinates.
    const Frame* tooltip_frame() { return state_.tooltip_frame(); }
    [[nodiscard]] bool tooltip_pending() const { return state_.tooltip_pending(); }
    // Shows the pending tooltip at once instead of waiting for the delay.
    void fire_tooltip_timer() { state_.fire_tooltip_timer(); }
    [[nodiscard]] const std::set<std::string>& hovered_keys() const { return state_.hovered_keys(); }
    [[nodiscard]] Renderer& renderer() { return renderer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    [[nodiscard]] float view_width() const override { return static_cast<float>(width()); }
    [[nodiscard]] float view_height() const override { return static_cast<float>(height()); }
    TextMeasurer& text_measurer() override { return renderer_.text(); }
    ImageSizes& image_sizes() override { return renderer_.images(); }
    void schedule_paint() override { update(); }
    void show_cursor(Cursor cursor) override;
    void start_tooltip_timer(int ms) override { tooltip_timer_.start(ms); }
    void stop_tooltip_timer() override { tooltip_timer_.stop(); }

    Renderer renderer_;
    QTimer tooltip_timer_;
    WindowState state_;
};

}  // namespace wyvern::kit::qt
