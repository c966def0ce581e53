/*
 * Checks the tooltip helpers three ways. It calls attach_tooltip's builder directly and casts the
 * result back to Tooltip; it lays out a Tooltip's rendered panel with a bare Renderer at 1100 by
 * 640; and it drives a window through hover, the tooltip timer and leave. The layout checks index
 * nodes in depth-first order, with 0 the panel, 3 the label and 4 its text leaf.
 */
#include <gtest/gtest.h>

#include "kit/qt/harness.hpp"
#include "ui/tooltip.hpp"

namespace wyvern::ui {
namespace {

using kit::Element;

std::string text_of_builder(const Element& e) {
    // Dereferences the builder, so the element must already carry a tooltip. Any view that is not
    // a Tooltip yields a marker string, so the comparison fails with readable output.
    auto view = (*e.tooltip_builder())();
    auto* tip = dynamic_cast<Tooltip*>(view.get());
    return tip ? tip->text : "<not a Tooltip>";
}

// A second attach overwrites the first builder, so only "second" is shown.
TEST(TooltipView, AttachingAgainReplacesTheText) {
    Element e = Element::box().id("x");
    attach_tooltip(e, "first");
    attach_tooltip(e, "second");
    EXPECT_EQ(text_of_builder(e), "second");
    // Each showing gets its own view.
    EXPECT_NE((*e.tooltip_builder())().get(), (*e.tooltip_builder())().get());
}

TEST(TooltipView, PanelWrapsLongTextAtFourHundredPixels) {
    // Made first, so a Qt application exists when the renderer measures text.
    kit::qt::testing::ensure_application();
    kit::qt::Renderer r;
    auto lay = [&](std::string text) {
        Element tree = Tooltip(std::move(text)).render();
        tree.style().position = kit::Position::Absolute;  // laid out as the window shows it: shrunk to fit
        return r.frame(std::move(tree), 1100, 640);
    };
    // Three 30-character words cannot share one 400 px line, so the panel stops at 400 px and the
    // leaf wraps. Its height is 20 px times the number of lines.
    kit::Frame long_text = lay(std::string(30, 'w') + " " + std::string(30, 'w') + " " + std::string(30, 'w'));
    const auto& panel = long_text.layout.nodes[0];
    EXPECT_EQ(panel.box.w, 400.0f);
    EXPECT_EQ(panel.element->style().direction, kit::Direction::Column);
    const auto& label = long_text.layout.nodes.at(3);
    EXPECT_EQ(label.font.size, 14.0f);
    EXPECT_EQ(label.text_color, kit::rgb(0xF2F2F2));
    const auto& leaf = long_text.layout.nodes.at(4);
    EXPECT_GT(leaf.lines.size(), 1u);
    EXPECT_EQ(leaf.box.h, 20.0f * static_cast<float>(leaf.lines.size()));
    // 17 px is the right border plus padding: the empty case's 34 px width split over two sides.
    EXPECT_LE(leaf.box.right(), panel.box.right() - 17);  // inside the padding and border

    // A Windows path has nowhere to wrap: it breaks between characters, inside the panel.
    kit::Frame path = lay("C:\\Users\\Someone\\AppData\\Roaming\\PrismLauncher\\instances\\Wyvernholme SMP\\minecraft\\mods");
    const auto& path_leaf = path.layout.nodes.at(4);
    EXPECT_EQ(path.layout.nodes[0].box.w, 400.0f);
    ASSERT_GT(path_leaf.lines.size(), 1u);
    for (const auto& line : path_leaf.lines) EXPECT_LE(line.x + line.width, path.layout.nodes[0].box.right() - 17) << line.text;

    kit::Frame empty = lay("");
    EXPECT_EQ(empty.layout.nodes.at(4).box.h, 0.0f);
    EXPECT_EQ(empty.layout.nodes[0].box.w, 34.0f);  // border and padding only
}

TEST(TooltipView, ShownByTheWindowWhenThePointerRests) {
    auto view = std::make_shared<kit::qt::testing::FunctionView>([] {
        return Element::box().child(attach_tooltip(Element::box().id("card").size(kit::px(80)), "C:\\Prism\\prismlauncher.exe"));
    });
    kit::qt::testing::WindowDriver d(view, 600, 400);
    ASSERT_TRUE(d.hover("card"));
    // Fires the rest timer at once instead of waiting for the pointer to rest.
    d.window().fire_tooltip_timer();
    const kit::Frame* tip = d.window().tooltip_frame();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->layout.nodes.at(4).element->content(), "C:\\Prism\\prismlauncher.exe");
    // Leaving the card drops the tooltip frame.
    d.leave();
    EXPECT_EQ(d.window().tooltip_frame(), nullptr);
}

}  // namespace
}  // namespace wyvern::ui
