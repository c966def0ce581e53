// The flat draw list the layout makes, which every host paints.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/layout.hpp"

namespace wyvern::kit {
namespace {

// Images of fixed natural sizes, by path.
class FakeSizes final : public ImageSizes {
public:
    std::optional<std::pair<float, float>> natural_size(Element::ImageOrigin, const std::string& path) override {
        if (path == "wide.png") return std::make_pair(200.0f, 100.0f);
        return std::nullopt;
    }
};

class FixedText final : public TextMeasurer {
public:
    float width(const FontSpec& font, std::string_view text) override { return font.size * static_cast<float>(text.size()); }
};

DrawList commands_of(const Element& root, float w = 400, float h = 300) {
    FakeSizes sizes;
    FixedText text;
    LayoutTree tree = layout_tree(root, {w, h, nullptr, nullptr}, text, sizes);
    return build_draw_list(tree, sizes);
}

template <class T>
std::vector<T> all_of(const DrawList& list) {
    std::vector<T> out;
    for (const auto& c : list)
        if (const auto* t = std::get_if<T>(&c)) out.push_back(*t);
    return out;
}

TEST(DrawList, ImagesFitContainCoverAndStretchInsideTheContentBox) {
    struct Case {
        ObjectFit fit;
        RectF dest;
    } cases[] = {
        {ObjectFit::Contain, {0, 25, 100, 50}},
        {ObjectFit::Cover, {-50, 0, 200, 100}},
        {ObjectFit::Stretch, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        auto images = all_of<DrawImage>(commands_of(Element::box().child(Element::image("wide.png").size(px(100)).fit(c.fit))));
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].dest, c.dest) << static_cast<int>(c.fit);
        EXPECT_EQ(images[0].clip, (RectF{0, 0, 100, 100}));
    }
    // A picture that cannot be loaded draws nothing and keeps its box.
    EXPECT_TRUE(all_of<DrawImage>(commands_of(Element::box().child(Element::image("missing.png").size(px(10))))).empty());
}

TEST(DrawList, BordersPerSideTextInheritanceClipsAndLayers) {
    Element root = Element::box()
                       .text_colour(0x123456)
                       .child(Element::box()
                                  .size(px(50))
                                  .border_top(2, rgb(0xAA0000))
                                  .border_left(1, rgb(0x00AA00))
                                  .bg(kit::transparent)
                                  .with_opacity(0.5f)
                                  .overflow_hidden()
                                  .child_text("hi"));
    DrawList list = commands_of(root);
    EXPECT_TRUE(all_of<FillRect>(list).empty());  // a transparent background paints nothing
    auto borders = all_of<DrawBorder>(list);
    ASSERT_EQ(borders.size(), 1u);
    EXPECT_EQ(borders[0].box, (RectF{0, 0, 50, 50}));
    EXPECT_EQ(borders[0].widths, (Edges<float>{2, 0, 0, 1}));
    EXPECT_EQ(borders[0].colors.top, rgb(0xAA0000));
    EXPECT_EQ(borders[0].colors.left, rgb(0x00AA00));
    auto texts = all_of<DrawText>(list);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].color, rgb(0x123456));
    EXPECT_EQ(texts[0].line_height, 20.0f);  // the default 1.25 of 16 px
    EXPECT_EQ(texts[0].line.x, 1.0f);
    EXPECT_EQ(texts[0].line.y, 2.0f);
    ASSERT_EQ(all_of<PushClip>(list).size(), 1u);
    EXPECT_EQ(all_of<PushClip>(list)[0].rect, (RectF{1, 2, 49, 48}));
    EXPECT_TRUE(std::holds_alternative<PushLayer>(list.front()));
    EXPECT_TRUE(std::holds_alternative<PopLayer>(list.back()));
    // Fully transparent groups are skipped whole.
    EXPECT_TRUE(commands_of(Element::box().with_opacity(0).bg(0xFFFFFF).child(Element::box().bg(0xFFFFFF))).empty());
}

// A text cut with an ellipsis: the longest start that fits with "…", on one line; a text that
// fits stays whole.
TEST(DrawList, BorderSidesAreTrapezoidsMeetingOnTheCornerDiagonalsAndHiddenSidesAreLeftOut) {
    DrawBorder d{{10, 20, 100, 50}, {}, {}};
    d.widths.top = 2, d.widths.right = 4, d.widths.bottom = 6, d.widths.left = 0;
    d.colors.top = rgb(0x111111), d.colors.right = Color{0, 0, 0, 0}, d.colors.bottom = rgb(0x333333), d.colors.left = rgb(0x444444);
    std::array<BorderTrapezoid, 4> sides;
    ASSERT_EQ(border_trapezoids(d, sides), 2u);  // the right one is transparent, the left one has no width
    auto corners = [](const BorderTrapezoid& t) {
        std::vector<std::pair<float, float>> out;
        for (const PointF& p : t.corners) out.emplace_back(p.x, p.y);
        return out;
    };
    using P = std::vector<std::pair<float, float>>;
    EXPECT_EQ(sides[0].color, rgb(0x111111));
    EXPECT_EQ(corners(sides[0]), (P{{10, 20}, {110, 20}, {106, 22}, {10, 22}}));
    EXPECT_EQ(sides[1].color, rgb(0x333333));
    EXPECT_EQ(corners(sides[1]), (P{{110, 70}, {10, 70}, {10, 64}, {106, 64}}));
}

TEST(DrawList, TextsCutWithAnEllipsisKeepTheStartThatFits) {
    // Every byte 10 px wide, "…" (three bytes) 30 px.
    const Element root = Element::box().flex_col().text_size(10).ellipsis()
                             .child(Element::box().w(px(100)).child_text("abcdefghijklmnop"))
                             .child(Element::box().w(px(100)).child_text("ab cd\nef"))
                             .child(Element::box().w(px(100)).child_text("abcdef ghijklmnop"));
    auto texts = all_of<DrawText>(commands_of(root));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].line.text, "abcdefg…");
    EXPECT_EQ(texts[0].line.width, 100.0f);
    EXPECT_EQ(texts[1].line.text, "ab cd ef");
    // No space is left before the mark.
    EXPECT_EQ(texts[2].line.text, "abcdef…");
}

TEST(DrawList, LeavesOutWhatIsScrolledOrClippedAwayButNotWhatEscapesAClip) {
    Element list = Element::box().flex_col();
    for (int i = 0; i < 200; ++i) list.child(Element::box().h(px(20)).flex_none().bg(0x202020).child_text("row"));
    Element root = Element::box()
                       .h(pct(100))
                       .flex_col()
                       .relative()
                       .child(Element::box().id("scroll").flex_1().min_h(px(0)).overflow_scroll_y().flex_col().child(std::move(list)))
                       // Its containing block is the root: the scroll box's clip does not hold it.
                       .child(Element::box().h(px(0)).overflow_hidden().child(
                           Element::box().absolute().left(0).top(0).size(px(10)).bg(0xFF0000)));
    FakeSizes sizes;
    FixedText text;
    std::map<std::string, float> scroll{{"scroll", 1000}};
    LayoutTree tree = layout_tree(root, {400, 100, nullptr, &scroll}, text, sizes);
    DrawList cmds = build_draw_list(tree, sizes);
    // 100 px of 20 px rows in view, scrolled by 1000: rows 50 to 54, and the escaping box.
    auto rects = all_of<FillRect>(cmds);
    ASSERT_EQ(rects.size(), 6u);
    EXPECT_EQ(rects.front().rect.y, 0.0f);
    EXPECT_EQ(all_of<DrawText>(cmds).size(), 5u);
    EXPECT_EQ(rects.back().rect, (RectF{0, 0, 10, 10}));
    ASSERT_FALSE(all_of<PushClip>(cmds).empty());
    EXPECT_EQ(all_of<PushClip>(cmds).back().rect, no_clip);  // the escaping box's own clip
}

}  // namespace
}  // namespace wyvern::kit
