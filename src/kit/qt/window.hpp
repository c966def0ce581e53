#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QTimer>
#include <QWidget>

#include "kit/qt/render.hpp"

namespace wyvern::kit::qt {

// The one window: builds the root view's tree, lays it out, paints it with QPainter and
// turns pointer events into hover, cursor, click, scroll and tooltip behaviour. It paints
// only on events: a redraw request, a change of the hovered set, scrolling or resizing.
class Window final : public QWidget {
public:
    explicit Window(std::shared_ptr<View> root, QWidget* parent = nullptr);
    ~Window() override;

    // Rebuilds the tree on the next paint (UI thread).
    void request_redraw();
    // How long the pointer rests on an element before its tooltip shows.
    void set_tooltip_delay(int ms) { tooltip_delay_ms_ = ms; }

    // The current frame, rebuilt first when a redraw is pending.
    const Frame& frame();
    // The tooltip being shown: its frame in window coordinates.
    const Frame* tooltip_frame();
    [[nodiscard]] bool tooltip_pending() const { return tooltip_timer_.isActive(); }
    // Shows the pending tooltip at once instead of waiting for the delay.
    void fire_tooltip_timer();
    [[nodiscard]] const std::set<std::string>& hovered_keys() const { return hovered_; }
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
    // What lies under the pointer in the current frame.
    struct Under {
        std::set<std::string> hovered;
        Qt::CursorShape cursor = Qt::ArrowCursor;
        std::string tooltip_key;
    };
    void rebuild();
    void build_frame();
    Under under(QPointF pos) const;
    void follow(const Under& u);
    void pointer_at(QPointF pos);
    void show_tooltip();
    void hide_tooltip();
    void layout_tooltip();

    std::shared_ptr<View> root_;
    Renderer renderer_;
    Frame frame_;
    bool dirty_ = true;
    std::set<std::string> hovered_;
    std::map<std::string, float> scroll_;
    std::optional<QPointF> pointer_;
    std::vector<std::string> pressed_;  // keys of the hit chain when the button went down

    QTimer tooltip_timer_;
    int tooltip_delay_ms_ = 500;
    std::string tooltip_key_;             // the element the pointer rests on
    std::shared_ptr<View> tooltip_view_;  // the tooltip shown, if any
    std::optional<Frame> tooltip_;
    QPointF tooltip_anchor_;
};

}  // namespace wyvern::kit::qt
