#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <d2d1.h>

#include "kit/win32/paint.hpp"
#include "kit/window_state.hpp"

namespace wyvern::kit::win32 {

// Makes the process aware of each monitor's own DPI, before its first window.
void enable_per_monitor_dpi();

struct WindowOptions {
    std::wstring title;
    // Of the client area, in device-independent pixels.
    int width = 1100, height = 640;
    int min_width = 880, min_height = 560;
};

// The one window: paints the window state's frames with Direct2D and turns pointer messages
// into the state's hover, cursor, click, scroll and tooltip behaviour. Sizes are
// device-independent pixels at the scale of the monitor it is on.
class Window final : private WindowHost {
public:
    // Opens it hidden, centred on the primary display; throws std::runtime_error with the
    // system's message when it cannot be made.
    Window(std::shared_ptr<View> root, const WindowOptions& options);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Shows it and brings it to the front.
    void show();
    // Rebuilds the tree on the next paint (UI thread).
    void request_redraw() { state_.request_redraw(); }
    void set_tooltip_delay(int ms) { state_.set_tooltip_delay(ms); }
    // Called once the window is gone (closed by the user or destroyed).
    void on_closed(std::function<void()> observer) { on_closed_ = std::move(observer); }

    // The current frame, rebuilt first when a redraw is pending.
    const Frame& frame() { return state_.frame(); }
    const Frame* tooltip_frame() { return state_.tooltip_frame(); }
    [[nodiscard]] const std::set<std::string>& hovered_keys() const { return state_.hovered_keys(); }
    [[nodiscard]] HWND hwnd() const { return hwnd_; }
    // Device pixels per device-independent pixel.
    [[nodiscard]] float scale() const { return scale_; }
    // The client area in device-independent pixels.
    [[nodiscard]] float width() const;
    [[nodiscard]] float height() const;
    Renderer& renderer() { return renderer_; }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    // None: the default handling.
    std::optional<LRESULT> handle(UINT msg, WPARAM wp, LPARAM lp);
    void paint_now();
    void track_leave();

    [[nodiscard]] float view_width() const override { return width(); }
    [[nodiscard]] float view_height() const override { return height(); }
    TextMeasurer& text_measurer() override { return renderer_.text(); }
    ImageSizes& image_sizes() override { return renderer_.images(); }
    void schedule_paint() override;
    void show_cursor(Cursor cursor) override;
    void start_tooltip_timer(int ms) override;
    void stop_tooltip_timer() override;

    WindowOptions options_;
    HWND hwnd_ = nullptr;
    float scale_ = 1;
    Renderer renderer_;
    Com<ID2D1HwndRenderTarget> target_;
    WindowState state_;
    bool tracking_leave_ = false;
    std::function<void()> on_closed_;
};

// Called after each paint of any window of the process, with the window: the sandbox build's
// frame probe reads the painted frame there. One observer; a new one replaces it.
void on_every_paint(std::function<void(Window&)> observer);

// Runs the thread's message loop until quit() is called; returns the code quit was given.
int run_message_loop();
void quit(int code = 0);

}  // namespace wyvern::kit::win32
