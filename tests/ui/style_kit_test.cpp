// The style kit's builders, checked through layout and the window's own hover path, plus a
// gallery of every builder (normal and hovered) rendered to a PNG for a look by eye (written
// into WYVERN_SNAPSHOT_DIR when it is set).
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "ui/assets.hpp"
#include "kit/qt/harness.hpp"
#include "ui/style_kit.hpp"

namespace wyvern::ui {
namespace {

using kit::Color;
using kit::Element;
using kit::LayoutNode;
using kit::rgb;

// Builds each style-kit element inside a Shown window, lays it out through the test window driver
// and checks colours, sizes and text styles on the resulting LayoutNode tree, both at rest and
// after the driver hovers an id. Children are reached by their depth-first offset from a node with
// an id, so each expected offset encodes the builder's tree shape: for a button, 1 is the top
// line, 2 the body and 5 the bottom line. The gallery test instead merges hover styles by hand
// with hovered() and paints every builder into one image. bg reads a node's background as a Color,
// gives kit::transparent when none is set, and std::get throws std::bad_variant_access if the
// background holds another alternative.
Color bg(const LayoutNode& n) {
    return n.style.background ? std::get<Color>(*n.style.background) : kit::transparent;
}

// Shows one element in a window (as the only child of a plain root) for hovering.
struct Shown {
    // The element is moved into a shared_ptr that the view's function captures, so each re-render,
    // such as the one after a hover, copies the same element into a fresh root. The column root
    // with items_start aligns the element to the start of the cross axis instead of stretching it
    // to the window's width.
    explicit Shown(Element e, int w = 400, int h = 200)
        : driver(std::make_shared<kit::qt::testing::FunctionView>([e = std::make_shared<Element>(std::move(e))] {
                     return Element::box().flex_col().items_start().child(*e);
                 }),
                 w, h) {}
    // Looks the id up in whatever frame the driver holds now, which is why the tests fetch a node
    // again after hovering; the id must be present because the find result is dereferenced without
    // a check.
    const LayoutNode& node(std::string_view id) { return *driver.frame().layout.find(id); }
    // The n-th node of the tree in depth-first order below the element with this id.
    const LayoutNode& below(std::string_view id, int n) {
        const auto& nodes = driver.frame().layout.nodes;
        // The nodes vector is flat and in depth-first order, so the id's index plus n is the n-th
        // descendant; at() throws std::out_of_range when the sum passes the end.
        return nodes.at(static_cast<std::size_t>(driver.frame().layout.index_of(id) + n));
    }
    kit::qt::testing::WindowDriver driver;
};

// Each case gives, for one ButtonStyle, the resting background, the hovered background and border,
// and the colours of the one-pixel top and bottom lines. The 0x101010 left border, the pointer
// cursor and the 0xF2F2F2 label colour are expected for every style.
TEST(StyleKit, ButtonColoursByStyleNormalAndHovered) {
    struct Case {
        ButtonStyle style;
        std::uint32_t bg, hover_bg, hover_border, top, bottom;
    } cases[] = {
        {ButtonStyle::Neutral, 0x2C2C2C, 0x393939, 0x565656, 0x3E3E3E, 0x161616},
        {ButtonStyle::Green, 0x3C8527, 0x489E30, 0x86E06E, 0x62C249, 0x215215},
        {ButtonStyle::Red, 0x6B2525, 0x852D2D, 0xD96666, 0x9C3C3C, 0x381212},
    };
    for (const Case& c : cases) {
        // The style enum goes into the trace as an int, so a failure names the case it came from.
        SCOPED_TRACE(static_cast<int>(c.style));
        Shown s(styled_button("b", "Label", c.style));
        const LayoutNode& b = s.node("b");
        EXPECT_EQ(bg(b), rgb(c.bg));
        EXPECT_EQ(b.style.border_color.left, rgb(0x101010));
        EXPECT_EQ(b.element->cursor_style(), kit::Cursor::Pointer);
        // Offset 1 is the one-pixel top line and offset 5 the bottom line, with the body at 2 and
        // the label at 3 between them.
        EXPECT_EQ(bg(s.below("b", 1)), rgb(c.top));
        EXPECT_EQ(s.below("b", 1).box.h, 1.0f);
        EXPECT_EQ(bg(s.below("b", 5)), rgb(c.bottom));
        EXPECT_EQ(s.below("b", 3).text_color, rgb(0xF2F2F2));
        // ASSERT stops the case when the hover finds no target, before any hovered colour is read.
        ASSERT_TRUE(s.driver.hover("b"));
        // Fetched again because the hover produced a new frame.
        const LayoutNode& h = s.node("b");
        EXPECT_EQ(bg(h), rgb(c.hover_bg));
        EXPECT_EQ(h.style.border_color.top, rgb(c.hover_border));
        EXPECT_EQ(h.style.border_color.bottom, rgb(c.hover_border));
        EXPECT_EQ(h.style.border_width.top, 1.0f);
        EXPECT_EQ(bg(s.below("b", 1)), rgb(c.top));  // the lines stay
    }
}

// Without an icon the body holds only the label and is 28 px tall. With an icon, the image comes
// first at 15 by 15 px, 12 px in from the body's left edge and 8 px before the label.
TEST(StyleKit, ButtonBodyPutsTheIconBeforeTheLabel) {
    Shown plain(styled_button("b", "Sync", ButtonStyle::Neutral));
    const LayoutNode& body = plain.below("b", 2);
    ASSERT_EQ(body.children.size(), 1u);
    EXPECT_EQ(body.box.h, 28.0f);  // the minimum height
    Shown icon(styled_button("b", "Sync", ButtonStyle::Neutral, "icons/sync.png"));
    const LayoutNode& ib = icon.below("b", 2);
    ASSERT_EQ(ib.children.size(), 2u);
    const LayoutNode& img = icon.below("b", 3);
    const LayoutNode& label = icon.below("b", 4);
    EXPECT_EQ(img.element->kind(), Element::Kind::Image);
    EXPECT_EQ(img.element->content(), "icons/sync.png");
    EXPECT_EQ(img.box.w, 15.0f);
    EXPECT_EQ(img.box.h, 15.0f);
    EXPECT_EQ(label.box.x - img.box.right(), 8.0f);
    EXPECT_EQ(img.box.x - ib.box.x, 12.0f);
}

// In these cases the last two arguments act as selected and then disabled. (true, true) gives the
// 0x52CC4B accent, 0.45 opacity, no cursor and no hover change. (false, false) gives a transparent
// accent, a pointer and a 0x343434 hover background.
TEST(StyleKit, InstanceRowStatesAndHover) {
    {
        Shown s(instance_entry_row("row", "icons/smp.png", "Name", std::nullopt, true, true));
        const LayoutNode& row = s.node("row");
        EXPECT_EQ(bg(row), rgb(0x313131));
        EXPECT_FALSE(row.element->cursor_style().has_value());
        EXPECT_EQ(bg(s.below("row", 1)), rgb(0x565656));
        EXPECT_EQ(bg(s.below("row", 3)), rgb(0x52CC4B));
        EXPECT_EQ(s.below("row", 4).style.opacity, 0.45f);
        // Offset 6 is the text column, and a std::nullopt subtitle leaves it with one child.
        const LayoutNode& column = s.below("row", 6);
        ASSERT_EQ(column.children.size(), 1u);  // no subtitle: the name alone
        EXPECT_EQ(s.below("row", 7).text_color, rgb(0x737373));
        s.driver.hover("row");
        EXPECT_EQ(bg(s.node("row")), rgb(0x313131));
    }
    {
        Shown s(instance_entry_row("row", "icons/rpg.png", "Name", "Soon", false, false));
        // The accent keeps its 3 by 50 px box even when it is transparent.
        const LayoutNode& accent = s.below("row", 3);
        EXPECT_EQ(bg(accent), kit::transparent);
        EXPECT_EQ(accent.box.w, 3.0f);
        EXPECT_EQ(accent.box.h, 50.0f);
        EXPECT_FALSE(s.below("row", 4).style.opacity.has_value());
        EXPECT_EQ(s.below("row", 7).text_color, rgb(0xDADADA));
        EXPECT_EQ(s.below("row", 9).text_color, rgb(0x737373));  // the subtitle label
        EXPECT_EQ(s.node("row").element->cursor_style(), kit::Cursor::Pointer);
        s.driver.hover("row");
        EXPECT_EQ(bg(s.node("row")), rgb(0x343434));
    }
    // Enabled and selected, the name is 0xF2F2F2, against 0xDADADA when unselected and 0x737373
    // when disabled.
    Shown enabled_selected(instance_entry_row("row", "icons/smp.png", "Name", std::nullopt, true, false));
    EXPECT_EQ(enabled_selected.below("row", 7).text_color, rgb(0xF2F2F2));
}

// Tab buttons have no resting background, active or not, and both hover to 0x343434. An active nav
// item keeps 0x313131 under the pointer, while an idle one moves from 0x242424 to 0x343434.
TEST(StyleKit, ActiveTabStillHoversActiveNavItemDoesNot) {
    struct Case {
        Element element;
        std::uint32_t normal, hovered;
    };
    Case cases[] = {
        {tab_button("x", "Play", true), 0, 0x343434},
        {tab_button("x", "Play", false), 0, 0x343434},
        {sidebar_nav_item("x", "icons/news.png", "NEWS", true), 0x313131, 0x313131},
        {sidebar_nav_item("x", "icons/news.png", "NEWS", false), 0x242424, 0x343434},
    };
    for (auto& c : cases) {
        Shown s(std::move(c.element));
        // A 0 in the normal column marks no background at all, compared against kit::transparent.
        EXPECT_EQ(bg(s.node("x")), c.normal ? rgb(c.normal) : kit::transparent);
        s.driver.hover("x");
        EXPECT_EQ(bg(s.node("x")), rgb(c.hovered));
    }
    Shown tab(tab_button("x", "Play", true));
    // The active tab is 34 px tall, its label at offset 2 is weight 700, and its underline at
    // offset 4 is the 0x52CC4B strip.
    EXPECT_EQ(tab.node("x").box.h, 34.0f);
    EXPECT_EQ(tab.below("x", 2).font.weight, 700);
    EXPECT_EQ(bg(tab.below("x", 4)), rgb(0x52CC4B));
    EXPECT_EQ(tab.below("x", 4).box.bottom(), tab.node("x").box.bottom());  // the underline sits at the bottom
    Shown idle(tab_button("x", "Play", false));
    EXPECT_EQ(idle.below("x", 2).font.weight, 400);
    EXPECT_EQ(idle.below("x", 2).text_color, rgb(0xA8A8A8));
}

TEST(StyleKit, SmallPiecesSizesAndTextStyles) {
    // The dot is 9 by 9 px, with the colour it was given and the shared 0x101010 border.
    Shown dot(status_dot(0xE0A538).id("d"));
    EXPECT_EQ(dot.node("d").box.w, 9.0f);
    EXPECT_EQ(dot.node("d").box.h, 9.0f);
    EXPECT_EQ(dot.node("d").style.border_color.right, rgb(0x101010));
    EXPECT_EQ(bg(dot.node("d")), rgb(0xE0A538));

    struct Text {
        Element element;
        float size, line_height;
        int weight;
        std::uint32_t colour;
    };
    Text texts[] = {
        {section_title("T"), 18, 24, 700, 0xF2F2F2},
        {colored_label_owned("T", 0x111111), 14, 20, 400, 0x111111},
        {colored_label("T", 0x222222), 12, 16, 400, 0x222222},
        {colored_label_str("T", 0x333333), 12, 16, 400, 0x333333},
        {badge_pill("T", 0x3C8527), 10, 12.5f, 700, 0xF2F2F2},
    };
    for (auto& t : texts) {
        // The id is put on each builder's result so that every text's leaf is found the same way,
        // one below "t".
        Shown s(std::move(t.element.id("t")));
        const LayoutNode& leaf = s.below("t", 1);
        EXPECT_EQ(leaf.font.size, t.size);
        // When line_height is negative the test uses 1.25 times the font size instead, so the
        // badge's 10 px font expects 12.5.
        EXPECT_EQ(leaf.line_height >= 0 ? leaf.line_height : leaf.font.size * 1.25f, t.line_height);
        EXPECT_EQ(leaf.font.weight, t.weight);
        EXPECT_EQ(leaf.text_color, rgb(t.colour));
    }
    // Offset 1 below the panel is its 0x3A3A3A line. The body starts 2 px below the panel's top
    // and its content 16 px in from the body's left edge.
    Shown panel(panel_box().id("p").child(panel_body().id("body").child(colored_label("x", 0xFFFFFF))));
    EXPECT_EQ(panel.node("p").style.direction, kit::Direction::Column);
    EXPECT_EQ(bg(panel.below("p", 1)), rgb(0x3A3A3A));
    EXPECT_EQ(panel.node("body").box.y, panel.node("p").box.y + 2);  // below the border and the line
    EXPECT_EQ(panel.node("body").content_box().x - panel.node("body").box.x, 16.0f);
}

// The hover style merged in for good, to show the hovered look without a pointer.
Element hovered(Element e) {
    // Merges at every level: the element's own hover style goes into its base style, then each
    // child is replaced by its hovered copy. Elements without a hover style keep their style, and
    // only their children change.
    if (e.hover_style()) e.style().merge(*e.hover_style());
    for (Element& c : e.children()) c = hovered(std::move(c));
    return e;
}

TEST(StyleKit, GalleryOfEveryBuilderRendersToPng) {
    // Installed first, so the icon paths in the builders resolve when the page is rendered.
    kit::install_asset_source(std::make_shared<EmbeddedAssets>());
    // Calls make twice to get independent trees. The normal copy goes in the left 330 px column
    // and the hovered copy in the right one, 16 px apart.
    auto pair = [](const std::function<Element()>& make) {
        return Element::box().flex_row().gap_px(16).items_start().child(Element::box().w(kit::px(330)).flex_none().child(make()))
            .child(Element::box().w(kit::px(330)).flex_none().child(hovered(make())));
    };
    Element page = Element::box().w_full().flex_col().gap_px(10).pad(16).bg(0x1C1C1C).text_colour(0xF2F2F2).font("Segoe UI");
    page.child(pair([] { return styled_button("b1", "Neutral", ButtonStyle::Neutral, "icons/folder.png"); }))
        .child(pair([] { return styled_button("b2", "Green", ButtonStyle::Green, "icons/sync.png"); }))
        .child(pair([] { return styled_button("b3", "Red", ButtonStyle::Red, "icons/trash.png"); }))
        .child(pair([] { return styled_button("b4", "No icon", ButtonStyle::Neutral); }))
        .child(pair([] { return instance_entry_row("i1", "icons/smp.png", "Wyvernholme SMP", "26.3 · Fabric", true, false); }))
        .child(pair([] { return instance_entry_row("i2", "icons/smp.png", "Unselected", "subtitle", false, false); }))
        .child(pair([] { return instance_entry_row("i3", "icons/rpg.png", "Wyvernholme RPG", "Coming soon", false, true); }))
        .child(pair([] { return sidebar_nav_item("s1", "icons/news.png", "PATCH NOTES", true); }))
        .child(pair([] { return sidebar_nav_item("s2", "icons/settings.png", "SETTINGS", false); }))
        .child(pair([] {
            return Element::box().flex_row().gap_px(12).child(tab_button("t1", "Play", true)).child(tab_button("t2", "Settings", false));
        }))
        .child(pair([] {
            return Element::box().flex_row().gap_px(8).items_center().child(status_dot(0x52CC4B)).child(status_dot(0xE0A538))
                .child(status_dot(0xE35B5B)).child(badge_pill("ACTIVE", 0x3C8527)).child(badge_pill("USE", 0x2C2C2C));
        }))
        .child(pair([] {
            return panel_box().child(panel_body().gap_px(8).child(section_title("Section title"))
                                         .child(colored_label_owned("Owned label 0.875 rem", 0xF2F2F2))
                                         .child(colored_label("Label 0.75 rem", 0xA8A8A8))
                                         .child(colored_label_str("Borrowed label", 0x737373)));
        }));
    QImage img = kit::qt::testing::render_tree(std::move(page), 720, 900);
    // Written only where asked, never into the working folder.
    if (const char* folder = std::getenv("WYVERN_SNAPSHOT_DIR")) {
        std::string out = (std::filesystem::path(folder) / "style_kit_gallery.png").string();
        ASSERT_TRUE(kit::qt::testing::save_png(img, out));
        std::printf("gallery: %s\n", out.c_str());
    }
    // The left column starts at the page's 16 px padding, and the right column at 16 + 330 + 16 =
    // 362. So x 386 is x 40 moved by 346 px, the same spot in the hovered copy.
    EXPECT_EQ(img.pixelColor(40, 60), QColor(0x3C, 0x85, 0x27));   // the green button's top line's neighbour: its body
    EXPECT_EQ(img.pixelColor(386, 60), QColor(0x48, 0x9E, 0x30));  // and hovered
}

}  // namespace
}  // namespace wyvern::ui
