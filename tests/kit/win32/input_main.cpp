// A window of the Windows host for the pointer test (kit_win32_xtest drives it through XTEST):
// a button and a scroll list. It reports on standard output where they are on the screen,
// then what reached them: the hover with its cursor and tooltip, the click handler and the wheel.
#include <cstdio>
#include <cstdlib>

#include "kit/win32/executor.hpp"
#include "kit/win32/window.hpp"

using namespace wyvern::kit;
using namespace wyvern::kit::win32;

namespace {

class TipView final : public View {
public:
    Element render() override {
        return Element::box().id("tip").pad(6).bg(0x101010).text_colour(0xF2F2F2).child_text("A tooltip");
    }
};

class InputView final : public View {
public:
    bool clicked = false;
    Element render() override {
        Element list = Element::box().id("list").h(px(200)).overflow_scroll_y().flex_col().border(1, rgb(0x101010));
        for (int i = 0; i < 30; ++i)
            list.child(Element::box().h(px(30)).flex_none().bg(i % 2 ? 0x2C2C2C : 0x242424).text_colour(0xF2F2F2).child_text(
                "Row " + std::to_string(i)));
        return Element::box()
            .w_full()
            .h_full()
            .bg(0x1C1C1C)
            .pad(40)
            .flex_col()
            .gap_px(40)
            .child(Element::box()
                       .id("target")
                       .w(px(200))
                       .h(px(80))
                       .cursor_pointer()
                       .bg(clicked ? 0x3C8527 : 0x2C2C2C)
                       .hover([](Style& s) { s.bg(0x565656); })
                       .tooltip(std::make_shared<const std::function<std::shared_ptr<View>()>>([] {
                           return std::make_shared<TipView>();
                       }))
                       .on_click([this] {
                           clicked = true;
                           std::printf("clicked target\n");
                           std::fflush(stdout);
                       }))
            .child(std::move(list));
    }
};

POINT centre_on_screen(Window& w, const char* id) {
    const auto* n = w.frame().layout.find(id);
    POINT p{static_cast<LONG>((n->box.x + n->box.w / 2) * w.scale()), static_cast<LONG>((n->box.y + n->box.h / 2) * w.scale())};
    ClientToScreen(w.hwnd(), &p);
    return p;
}

}  // namespace

int main() {
    enable_per_monitor_dpi();
    auto view = std::make_shared<InputView>();
    Window window(view, {L"Wyvernholme Launcher"});
    window.on_closed([] { quit(1); });
    ForegroundExecutor foreground;
    window.show();
    const POINT target = centre_on_screen(window, "target"), list = centre_on_screen(window, "list");
    std::printf("size %.0f %.0f\nready %ld %ld %ld %ld\n", window.width(), window.height(), target.x, target.y, list.x, list.y);
    std::fflush(stdout);

    window.set_tooltip_delay(200);
    bool hovered = false, scrolled = false, tip = false;
    const auto start = GetTickCount64();
    std::function<void()> check;
    check = [&] {
        if (!hovered && window.hovered_keys().contains("target")) {
            hovered = true;
            std::printf("hovered target\n");
            std::fflush(stdout);
        }
        if (hovered && !tip && window.tooltip_frame()) {
            tip = true;
            const bool hand = GetCursor() == LoadCursorW(nullptr, IDC_HAND);
            std::printf("tooltip shown, cursor %s\n", hand ? "hand" : "arrow");
            std::fflush(stdout);
        }
        if (view->clicked) window.request_redraw();
        const auto* n = window.frame().layout.find("list");
        if (!scrolled && n && n->scroll_offset > 0) {
            scrolled = true;
            std::printf("scrolled list %.0f\n", n->scroll_offset);
            std::fflush(stdout);
        }
        if (view->clicked && scrolled) return quit(0);
        if (GetTickCount64() - start > 120000) return quit(2);
        foreground.post_after(Millis(50), check);
    };
    foreground.post(check);
    return run_message_loop();
}
