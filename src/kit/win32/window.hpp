#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <d2d1.h>

#include "kit/win32/paint.hpp"

namespace wyvern::kit::win32 {

// Makes the process aware of each monitor's own DPI, before its first window.
void enable_per_monitor_dpi();

struct WindowOptions {
    std::wstring title;
    // Of the client area, in device-independent pixels.
    int width = 1100, height = 640;
    int min_width = 880, min_height = 560;
};

// The one window: builds the root view's tree, lays it out, paints it with Direct2D and turns
// pointer messages into hover, cursor, click, scroll and tooltip behaviour, as the Qt host
// does. Sizes are device-independent pixels at the scale of the monitor it is on. It paints
// only on messages: a redraw request, a change of the hovered set, scrolling or resizing.
class Window {
public:
    // Opens it hidden, centred on the primary display; throws std::runtime_error with the
    // system's message when it cannot be made.
    Window(std::shared_ptr<View> root, const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Shows it and brings it to the front.
    void show();
    // Rebuilds the tree on the next paint (UI thread).
    void request_redraw();
    void set_tooltip_delay(int ms) { tooltip_delay_ms_ = ms; }
    // Called once the window is gone (closed by the user or destroyed).
    void on_closed(std::function<void()> observer) { on_closed_ = std::move(observer); }

    // The current frame, rebuilt first when a redraw is pending.
    const Frame& frame();
    const Frame* tooltip_frame();
    [[nodiscard]] const std::set<std::string>& hovered_keys() const { return hovered_; }
    [[nodiscard]] HWND hwnd() const { return hwnd_; }
    // Device pixels per device-independent pixel.
    [[nodiscard]] float scale() const { return scale_; }
    // The client area in device-independent pixels.
    [[nodiscard]] float width() const;
    [[nodiscard]] float height() const;
    Renderer& renderer() { return renderer_; }

private:
    struct Under {
        std::set<std::string> hovered;
        bool pointer_cursor = false;
        std::string tooltip_key;
    };
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    // None: the default handling.
    std::optional<LRESULT> handle(UINT msg, WPARAM wp, LPARAM lp);
    void paint_now();
    void rebuild();
    void build_frame();
    Under under(float x, float y) const;
    void follow(const Under& u);
    void pointer_at(float x, float y);
    void press(float x, float y);
    void release(float x, float y);
    void leave();
    void wheel(float x, float y, float pixels_up);
    void show_tooltip();
    void hide_tooltip();
    void layout_tooltip();

    std::shared_ptr<View> root_;
    WindowOptions options_;
    HWND hwnd_ = nullptr;
    float scale_ = 1;
    Renderer renderer_;
    Com<ID2D1HwndRenderTarget> target_;
    Frame frame_;
    bool dirty_ = true;
    std::set<std::string> hovered_;
    std::map<std::string, float> scroll_;
    std::optional<std::pair<float, float>> pointer_;
    bool tracking_leave_ = false;
    bool pointer_cursor_ = false;
    std::vector<std::string> pressed_;
    std::function<void()> on_closed_;

    int tooltip_delay_ms_ = 500;
    bool tooltip_timer_ = false;
    std::string tooltip_key_;
    std::shared_ptr<View> tooltip_view_;
    std::optional<Frame> tooltip_;
    std::pair<float, float> tooltip_anchor_;
};

// Runs the thread's message loop until quit() is called; returns the code quit was given.
int run_message_loop();
void quit(int code = 0);

}  // namespace wyvern::kit::win32
