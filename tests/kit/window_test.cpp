// The window host through real Qt events: hover, hit-testing, clicks, cursor, tooltips,
// scrolling and when it rebuilds.
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "kit/qt/harness.hpp"

namespace wyvern::kit::qt {
namespace {

using testing::FunctionView;
using testing::WindowDriver;

Color bg_of(const LayoutNode& n) { return std::get<Color>(*n.style.background); }

struct Counters {
    int renders = 0;
    std::vector<std::string> clicks;
};

std::shared_ptr<View> view(Counters& c, std::function<Element(Counters&)> make) {
    return std::make_shared<FunctionView>([&c, make] {
        ++c.renders;
        return make(c);
    });
}

Element clickable(Counters& c, std::string id) {
    return Element::box().id(id).on_click([&c, id] { c.clicks.push_back(id); });
}

TEST(WindowHost, HoverReplacesOnlyWhatItNamesAndCoversAncestors) {
    Counters c;
    WindowDriver d(view(c, [](Counters&) {
                       return Element::box().child(
                           Element::box()
                               .id("card")
                               .size(px(100))
                               .bg(0x292929)
                               .border(1, rgb(0x101010))
                               .hover([](Style& s) { s.bg(0x343434); })
                               .child(Element::box().id("inner").size(px(20))));
                   }),
                   300, 200);
    const LayoutNode* card = d.frame().layout.find("card");
    EXPECT_EQ(bg_of(*card), rgb(0x292929));
    ASSERT_TRUE(d.hover("inner"));  // the pointer is over a child: the card is hovered too
    card = d.frame().layout.find("card");
    EXPECT_EQ(bg_of(*card), rgb(0x343434));
    EXPECT_EQ(card->style.border_color.top, rgb(0x101010));
    EXPECT_EQ(card->style.border_width.left, 1.0f);
    d.leave();
    EXPECT_EQ(bg_of(*d.frame().layout.find("card")), rgb(0x292929));
}

TEST(WindowHost, ClicksGoToTheTopmostVisibleElementUnderPressAndRelease) {
    Counters c;
    WindowDriver d(view(c, [](Counters& c) {
                       return Element::box()
                           .relative()
                           .child(clickable(c, "under").absolute().left(0).top(0).size(px(100)))
                           .child(clickable(c, "over").absolute().left(50).top(50).size(px(100)))
                           .child(Element::box()
                                      .id("clipper")
                                      .absolute()
                                      .left(200)
                                      .top(0)
                                      .size(px(50))
                                      .overflow_hidden()
                                      .child(clickable(c, "clipped").w(px(50)).h(px(150)).flex_none()));
                   }),
                   400, 300);
    d.click_at({75, 75});    // both overlap here: the later sibling paints on top
    d.click_at({25, 25});    // only the first
    d.click_at({225, 120});  // the clipped part of a child is not there to hit
    d.click_at({225, 25});
    EXPECT_EQ(c.clicks, (std::vector<std::string>{"over", "under", "clipped"}));
}

TEST(WindowHost, PressAndReleaseOnDifferentElementsIsNoClick) {
    Counters c;
    WindowDriver d(view(c, [](Counters& c) {
                       return Element::box().child(clickable(c, "a").size(px(50))).child(clickable(c, "b").size(px(50)));
                   }),
                   200, 100);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d.window(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 10), QPointF(60, 10), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&d.window(), &release);
    EXPECT_TRUE(c.clicks.empty());
    EXPECT_TRUE(d.click("b"));
    EXPECT_EQ(c.clicks, std::vector<std::string>{"b"});
}

TEST(WindowHost, CursorComesFromTheNearestAncestorThatSetsOne) {
    Counters c;
    WindowDriver d(view(c, [](Counters&) {
                       return Element::box()
                           .child(Element::box().id("button").cursor_pointer().size(px(50)).child(Element::box().id("label").size(px(10))))
                           .child(Element::box().id("plain").cursor_pointer().size(px(50)).child(
                               Element::box().id("reset").cursor(Cursor::Default).size(px(10))));
                   }),
                   200, 100);
    d.hover("label");
    EXPECT_EQ(d.window().cursor().shape(), Qt::PointingHandCursor);
    d.hover("reset");
    EXPECT_EQ(d.window().cursor().shape(), Qt::ArrowCursor);
    d.move_to({150, 50});
    EXPECT_EQ(d.window().cursor().shape(), Qt::ArrowCursor);
}

class TextView final : public View {
public:
    explicit TextView(std::string t) : text(std::move(t)) {}
    Element render() override { return Element::box().max_w(px(100)).child_text(text); }
    std::string text;
};

TEST(WindowHost, TooltipShowsAfterRestingAndHidesOnLeaving) {
    Counters c;
    int built = 0;
    WindowDriver d(view(c, [&built](Counters&) {
                       auto builder = std::make_shared<const std::function<std::shared_ptr<View>()>>([&built] {
                           ++built;
                           return std::make_shared<TextView>("tip text");
                       });
                       return Element::box()
                           .child(Element::box().id("tipped").size(px(50)).tooltip(builder).child(Element::box().id("child").size(px(10))))
                           .child(Element::box().id("other").size(px(50)));
                   }),
                   400, 300);
    d.hover("child");
    EXPECT_TRUE(d.window().tooltip_pending());
    EXPECT_EQ(d.window().tooltip_frame(), nullptr);
    d.window().fire_tooltip_timer();
    const Frame* tip = d.window().tooltip_frame();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->layout.nodes.at(1).element->content(), "tip text");
    EXPECT_LE(tip->layout.nodes[0].box.right(), 400.0f);
    d.hover("tipped");  // still on the same element: stays
    EXPECT_NE(d.window().tooltip_frame(), nullptr);
    d.hover("other");
    EXPECT_EQ(d.window().tooltip_frame(), nullptr);
    EXPECT_FALSE(d.window().tooltip_pending());
    d.hover("tipped");
    d.window().fire_tooltip_timer();
    EXPECT_NE(d.window().tooltip_frame(), nullptr);
    d.leave();
    EXPECT_EQ(d.window().tooltip_frame(), nullptr);
    EXPECT_EQ(built, 2);  // one fresh view per showing
}

TEST(WindowHost, WheelScrollsClampedAndTheOffsetSurvivesRebuildsById) {
    Counters c;
    WindowDriver d(view(c, [](Counters&) {
                       Element list = Element::box().flex_col();
                       for (int i = 0; i < 10; ++i) list.child(Element::box().id("row-" + std::to_string(i)).h(px(50)).flex_none());
                       return Element::box().h(pct(100)).flex_col().child(
                           Element::box().id("scroller").flex_1().min_h(px(0)).overflow_scroll_y().flex_col().child(std::move(list)));
                   }),
                   200, 200);
    EXPECT_EQ(d.frame().layout.find("row-0")->box.y, 0.0f);
    d.wheel("scroller", 120);
    EXPECT_EQ(d.frame().layout.find("row-0")->box.y, -120.0f);
    d.window().request_redraw();
    EXPECT_EQ(d.frame().layout.find("row-0")->box.y, -120.0f);
    d.wheel("scroller", 10000);
    EXPECT_EQ(d.frame().layout.find("scroller")->scroll_offset, 300.0f);  // 500 of content in 200
    EXPECT_EQ(d.frame().layout.find("row-9")->box.bottom(), 200.0f);
    d.wheel("scroller", -10000);
    EXPECT_EQ(d.frame().layout.find("row-0")->box.y, 0.0f);
}

TEST(WindowHost, TheWheelPassesToTheOuterScrollBoxAtTheInnerOnesEnd) {
    Counters c;
    WindowDriver d(view(c, [](Counters&) {
                       Element inner = Element::box().flex_col();
                       for (int i = 0; i < 3; ++i) inner.child(Element::box().h(px(50)).flex_none());
                       return Element::box().h(pct(100)).flex_col().child(
                           Element::box().id("outer").flex_1().min_h(px(0)).overflow_scroll_y().flex_col()
                               .child(Element::box().id("inner").h(px(100)).flex_none().overflow_scroll_y().flex_col().child(std::move(inner)))
                               .child(Element::box().h(px(300)).flex_none()));
                   }),
                   200, 200);
    auto offset = [&](const char* id) { return d.frame().layout.find(id)->scroll_offset; };
    d.wheel("inner", 30);
    EXPECT_EQ(offset("inner"), 30.0f);
    EXPECT_EQ(offset("outer"), 0.0f);
    d.wheel("inner", 30);  // 20 left: the inner box takes them
    EXPECT_EQ(offset("inner"), 50.0f);
    EXPECT_EQ(offset("outer"), 0.0f);
    d.wheel("inner", 30);  // at its end: the outer box moves
    EXPECT_EQ(offset("inner"), 50.0f);
    EXPECT_EQ(offset("outer"), 30.0f);
    d.wheel("inner", -40);  // back up: the inner box first
    EXPECT_EQ(offset("inner"), 10.0f);
    EXPECT_EQ(offset("outer"), 30.0f);
}

TEST(WindowHost, HoverAndCursorFollowWhatMovesUnderAStillPointer) {
    Counters c;
    bool second_page = false;
    WindowDriver d(view(c, [&second_page](Counters& c) {
                       Element list = Element::box().flex_col();
                       for (int i = 0; i < 10; ++i)
                           list.child(Element::box().id("row-" + std::to_string(i)).h(px(50)).flex_none().bg(0x202020).hover(
                               [](Style& s) { s.bg(0x343434); }));
                       Element page = second_page ? Element::box().id("link").cursor_pointer().h(px(200)).flex_none()
                                                  : clickable(c, "open").h(px(200)).flex_none();
                       if (!second_page) page.on_click([&second_page] { second_page = true; });
                       return Element::box().h(pct(100)).child(std::move(page).w(px(100))).child(
                           Element::box().id("scroller").w(px(100)).overflow_scroll_y().flex_col().child(std::move(list)));
                   }),
                   200, 200);
    ASSERT_TRUE(d.hover("row-0"));
    EXPECT_EQ(bg_of(*d.frame().layout.find("row-0")), rgb(0x343434));
    d.wheel("scroller", 120);  // the pointer stays at y 25, now over the third row
    EXPECT_EQ(bg_of(*d.frame().layout.find("row-2")), rgb(0x343434));
    EXPECT_TRUE(d.window().hovered_keys().contains("row-2"));
    EXPECT_EQ(bg_of(*d.frame().layout.find("row-0")), rgb(0x202020));

    EXPECT_TRUE(d.click("open"));  // the next page puts a pointer-cursor element where the click was
    EXPECT_EQ(d.window().cursor().shape(), Qt::ArrowCursor);
    d.window().request_redraw();
    d.frame();
    EXPECT_TRUE(d.window().hovered_keys().contains("link"));
    EXPECT_EQ(d.window().cursor().shape(), Qt::PointingHandCursor);
}

TEST(WindowHost, RebuildsOnlyWhenSomethingChanged) {
    Counters c;
    WindowDriver d(view(c, [](Counters&) {
                       return Element::box().child(Element::box().id("a").size(px(50))).child(Element::box().id("b").size(px(50)));
                   }),
                   200, 100);
    d.grab();
    int after_first = c.renders;
    d.grab();
    d.move_to({10, 10});  // enters "a": the hovered set changed
    int after_enter = c.renders;
    d.frame();
    EXPECT_EQ(c.renders, after_enter + 1);
    d.move_to({20, 20});  // same set: nothing to do
    d.grab();
    EXPECT_EQ(c.renders, after_enter + 1);
    d.window().request_redraw();
    d.grab();
    EXPECT_EQ(c.renders, after_enter + 2);
    EXPECT_GE(after_first, 1);
}

}  // namespace
}  // namespace wyvern::kit::qt
