#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/layout.hpp"
#include "kit/pointer.hpp"

namespace wyvern::kit {

// What a window host lends the window's state: its size, its measurers, and the few effects
// that belong to its system.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // The client area in logical pixels.
    [[nodiscard]] virtual float view_width() const = 0;
    [[nodiscard]] virtual float view_height() const = 0;
    virtual TextMeasurer& text_measurer() = 0;
    virtual ImageSizes& image_sizes() = 0;
    // Paints frame() and tooltip_frame() again soon.
    virtual void schedule_paint() = 0;
    virtual void show_cursor(Cursor cursor) = 0;
    // One shot: when it fires, the host calls fire_tooltip_timer().
    virtual void start_tooltip_timer(int ms) = 0;
    virtual void stop_tooltip_timer() = 0;
};

// The one window's frames and pointer, the same on every host: when the root view's tree is
// built and laid out again, what is hovered, the cursor, which click handler a press and its
// release reach, which scroll box a wheel moves, and the tooltip. The host turns its system's
// events into these calls and paints the frames. Frames are built only on events: a redraw
// request, a change of the hovered set, scrolling or resizing.
class WindowState {
public:
    WindowState(WindowHost& host, std::shared_ptr<View> root) : host_(host), root_(std::move(root)) {}

    // Rebuilds the tree on the next paint (UI thread); a resize asks the same.
    void request_redraw();
    // How long the pointer rests on an element before its tooltip shows.
    void set_tooltip_delay(int ms) { tooltip_delay_ms_ = ms; }

    // The current frame, rebuilt first when a redraw is pending.
    const Frame& frame();
    // The tooltip being shown: its frame in window coordinates.
    const Frame* tooltip_frame();
    [[nodiscard]] bool tooltip_pending() const { return tooltip_timer_; }
    // Shows the pending tooltip now: the host's timer fired, or a test will not wait.
    void fire_tooltip_timer();
    [[nodiscard]] const std::set<std::string>& hovered_keys() const { return hovered_; }
    [[nodiscard]] Cursor cursor() const { return cursor_; }

    // Pointer events, in logical pixels of the client area.
    void pointer_moved(float x, float y);
    void pressed(float x, float y);
    void released(float x, float y);
    void pointer_left();
    // False when no scroll box under the point could move: the host may pass the wheel on.
    bool wheel(float x, float y, float pixels_up);

private:
    void rebuild();
    void build();
    void follow(const PointerTarget& t);
    void show_tooltip();
    void hide_tooltip();
    void layout_tooltip();

    WindowHost& host_;
    std::shared_ptr<View> root_;
    Frame frame_;
    bool dirty_ = true;
    std::set<std::string> hovered_;
    std::map<std::string, float> scroll_;
    std::optional<std::pair<float, float>> pointer_;
    std::vector<std::string> pressed_;  // keys of the hit chain when the button went down
    Cursor cursor_ = Cursor::Default;

    int tooltip_delay_ms_ = 500;
    bool tooltip_timer_ = false;
    std::string tooltip_key_;             // the element the pointer rests on
    std::shared_ptr<View> tooltip_view_;  // the tooltip shown, if any
    std::optional<Frame> tooltip_;
    std::pair<float, float> tooltip_anchor_;
};

}  // namespace wyvern::kit
