// The window's state without a host: what it asks of the host (paints, cursors, the tooltip's
// timer) and when, which every host relies on to stay quiet while nothing changes.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/window_state.hpp"

namespace wyvern::kit {
namespace {

class NoImages final : public ImageSizes {
public:
    std::optional<std::pair<float, float>> natural_size(Element::ImageOrigin, const std::string&) override { return std::nullopt; }
};

class FixedText final : public TextMeasurer {
public:
    float width(const FontSpec& font, std::string_view text) override { return font.size * static_cast<float>(text.size()); }
};

// Records what the state asks of it.
class FakeHost final : public WindowHost {
public:
    float view_width() const override { return 200; }
    float view_height() const override { return 100; }
    TextMeasurer& text_measurer() override { return text; }
    ImageSizes& image_sizes() override { return images; }
    void schedule_paint() override { ++paints; }
    void show_cursor(Cursor cursor) override { cursors.push_back(cursor); }
    void start_tooltip_timer(int ms) override { timer.push_back("start " + std::to_string(ms)); }
    void stop_tooltip_timer() override { timer.push_back("stop"); }

    FixedText text;
    NoImages images;
    int paints = 0;
    std::vector<Cursor> cursors;
    std::vector<std::string> timer;
};

std::shared_ptr<View> tip_view() {
    return std::make_shared<FunctionView>([] { return Element::box().size(px(40)); });
}

TEST(WindowState, AsksTheHostOnlyForWhatChanged) {
    FakeHost host;
    int clicks = 0;
    WindowState state(host, std::make_shared<FunctionView>([&clicks] {
                          return Element::box()
                              .child(Element::box()
                                         .id("a")
                                         .size(px(50))
                                         .cursor_pointer()
                                         .on_click([&clicks] { ++clicks; })
                                         .tooltip(std::make_shared<const std::function<std::shared_ptr<View>()>>(tip_view)))
                              .child(Element::box().id("b").size(px(50)));
                      }));
    state.set_tooltip_delay(300);
    state.frame();
    EXPECT_EQ(host.paints, 0);

    state.pointer_moved(10, 10);  // enters "a"
    EXPECT_EQ(host.paints, 1);
    EXPECT_EQ(host.cursors, std::vector<Cursor>{Cursor::Pointer});
    EXPECT_EQ(host.timer, std::vector<std::string>{"start 300"});
    EXPECT_TRUE(state.tooltip_pending());
    state.frame();
    state.pointer_moved(20, 20);  // still "a": nothing to ask
    EXPECT_EQ(host.paints, 1);
    EXPECT_EQ(host.cursors.size(), 1u);
    EXPECT_EQ(host.timer.size(), 1u);

    state.fire_tooltip_timer();
    ASSERT_NE(state.tooltip_frame(), nullptr);
    EXPECT_EQ(state.tooltip_frame()->layout.nodes[0].box, (RectF{28, 40, 40, 40}));  // beside the pointer, inside the window
    EXPECT_FALSE(state.tooltip_pending());
    state.fire_tooltip_timer();  // nothing pending: nothing more
    EXPECT_EQ(host.timer, (std::vector<std::string>{"start 300", "stop"}));

    state.pressed(20, 20);  // hides the tooltip
    EXPECT_EQ(state.tooltip_frame(), nullptr);
    state.released(60, 10);  // on "b": not the element pressed
    EXPECT_EQ(clicks, 0);
    state.pressed(20, 20);
    state.released(30, 30);
    EXPECT_EQ(clicks, 1);

    state.pointer_moved(60, 10);  // onto "b"
    EXPECT_EQ(state.cursor(), Cursor::Default);
    EXPECT_EQ(host.cursors, (std::vector<Cursor>{Cursor::Pointer, Cursor::Default}));
    EXPECT_TRUE(state.hovered_keys().contains("b"));
    const int paints = host.paints;
    state.pointer_left();
    EXPECT_TRUE(state.hovered_keys().empty());
    EXPECT_EQ(host.paints, paints + 1);
    state.pointer_left();  // already out
    EXPECT_EQ(host.paints, paints + 1);
}

TEST(WindowState, TheWheelSaysWhetherAScrollBoxMoved) {
    FakeHost host;
    WindowState state(host, std::make_shared<FunctionView>([] {
                          Element list = Element::box().flex_col();
                          for (int i = 0; i < 4; ++i) list.child(Element::box().h(px(50)).flex_none());
                          return Element::box()
                              .h(pct(100))
                              .child(Element::box().id("plain").size(px(50)))
                              .child(Element::box().id("list").w(px(100)).overflow_scroll_y().flex_col().child(std::move(list)));
                      }));
    state.frame();
    EXPECT_FALSE(state.wheel(10, 10, -30));  // no scroll box there: the host may pass it on
    EXPECT_EQ(host.paints, 0);
    EXPECT_TRUE(state.wheel(60, 10, -500));
    EXPECT_EQ(host.paints, 1);
    EXPECT_EQ(state.frame().layout.find("list")->scroll_offset, 100.0f);
    EXPECT_FALSE(state.wheel(60, 10, -30));  // at its end
    EXPECT_EQ(host.paints, 1);
}

}  // namespace
}  // namespace wyvern::kit
