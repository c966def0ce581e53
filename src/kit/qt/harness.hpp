#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QApplication>
#include <QImage>

#include "kit/qt/window.hpp"

// Helpers for tests: offscreen rendering to PNG and pointer events by element id.
namespace wyvern::kit::qt::testing {

// The process's QApplication, made on first use (offscreen unless a platform is chosen).
QApplication& ensure_application();

using kit::FunctionView;

// Lays out and paints a tree alone at the given logical size.
QImage render_tree(Element root, int width, int height, QColor background = QColor(0x1C, 0x1C, 0x1C));
// Writes a PNG, creating the folder; false when that fails.
bool save_png(const QImage& image, const std::string& path);

// Drives a Window through the ordinary Qt event path.
class WindowDriver {
public:
    WindowDriver(std::shared_ptr<View> root, int width, int height);
    ~WindowDriver();

    Window& window() { return *window_; }
    const Frame& frame() { return window_->frame(); }
    // The centre of the visible part of the element's box; false when absent or hidden.
    bool centre_of(std::string_view id, QPointF& out);
    bool move_to(QPointF pos);
    bool hover(std::string_view id);
    bool click(std::string_view id);
    bool click_at(QPointF pos);
    bool wheel(std::string_view id, float pixels_down);
    void leave();
    // Paints the window as it would show now.
    QImage grab();

private:
    std::unique_ptr<Window> window_;
};

}  // namespace wyvern::kit::qt::testing
