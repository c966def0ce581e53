// The flat draw list and what the QPainter backend makes of it.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "ui/kit/harness.hpp"

namespace wyvern::ui::kit {
namespace {

// Images of fixed natural sizes, by path.
class FakeSizes final : public ImageSizes {
public:
    // Only "wide.png" has a natural size, 200 x 100, and the origin is ignored. Every other path
    // reports no size, so the layout and the draw list treat it as an image that cannot be loaded.
    std::optional<std::pair<float, float>> natural_size(Element::ImageOrigin, const std::string& path) override {
        if (path == "wide.png") return std::make_pair(200.0f, 100.0f);
        return std::nullopt;
    }
};

class FixedText final : public TextMeasurer {
public:
    // Each byte of text is one font size wide, so "hi" at 16 px measures 32. This keeps layout
    // independent of any real font.
    float width(const FontSpec& font, std::string_view text) override { return font.size * static_cast<float>(text.size()); }
};

// Lays the root out in a w x h viewport (400 x 300 by default) with the fake measurer and sizes,
// then builds the commands from that tree. Both fakes live only for this call.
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

// The fake image is 200 x 100 in a 100 x 100 box. Contain scales by min(100/200, 100/100) = 0.5 to
// 100 x 50 and centres it at y = (100 - 50) / 2 = 25. Cover scales by max(0.5, 1) = 1 to 200 x 100
// and centres it at x = (100 - 200) / 2 = -50. Stretch fills the box. In every case the clip is
// the box.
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
        // The fit is streamed as an int so that a failure shows which case broke.
        EXPECT_EQ(images[0].dest, c.dest) << static_cast<int>(c.fit);
        EXPECT_EQ(images[0].clip, (RectF{0, 0, 100, 100}));
    }
    // A picture that cannot be loaded draws nothing and keeps its box.
    EXPECT_TRUE(all_of<DrawImage>(commands_of(Element::box().child(Element::image("missing.png").size(px(10))))).empty());
}

// The 50 px child has a 2 px top border across its full width, {0, 0, 50, 2}. Its 1 px left border
// starts below the top border and is 50 - 2 = 48 tall. The text and the clip both start inside the
// borders at (1, 2), and the clip is 49 x 48. The text colour comes from the root, not the child.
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
    auto rects = all_of<FillRect>(list);
    ASSERT_EQ(rects.size(), 2u);  // a transparent background paints nothing
    EXPECT_EQ(rects[0].rect, (RectF{0, 0, 50, 2}));
    EXPECT_EQ(rects[1].rect, (RectF{0, 2, 1, 48}));
    auto texts = all_of<DrawText>(list);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].color, rgb(0x123456));
    EXPECT_EQ(texts[0].line_height, 20.0f);  // the default 1.25 of 16 px
    EXPECT_EQ(texts[0].line.x, 1.0f);
    EXPECT_EQ(texts[0].line.y, 2.0f);
    ASSERT_EQ(all_of<PushClip>(list).size(), 1u);
    EXPECT_EQ(all_of<PushClip>(list)[0].rect, (RectF{1, 2, 49, 48}));
    // The child's 0.5 opacity wraps all of its output in one layer. The root paints nothing, so
    // that layer opens and closes the whole list.
    EXPECT_TRUE(std::holds_alternative<PushLayer>(list.front()));
    EXPECT_TRUE(std::holds_alternative<PopLayer>(list.back()));
    // Fully transparent groups are skipped whole.
    EXPECT_TRUE(commands_of(Element::box().with_opacity(0).bg(0xFFFFFF).child(Element::box().bg(0xFFFFFF))).empty());
}

QRgb pixel(const QImage& img, int x, int y) { return img.pixel(x, y); }

// Pixel (10, 10) lies in the first box only and (30, 30) lies in the overlap. If each box blended
// on its own, the overlap would reach about 255 * 0.75 = 191. Blending once as a group gives about
// 255 * 0.5 = 128 in both places.
TEST(Painter, GroupOpacityBlendsTheGroupOnceAndGradientsRunTopToBottom) {
    // Two overlapping white boxes at half opacity as a group: the overlap is no brighter.
    Element group = Element::box()
                        .relative()
                        .size(px(60))
                        .with_opacity(0.5f)
                        .child(Element::box().absolute().left(0).top(0).size(px(40)).bg(0xFFFFFF))
                        .child(Element::box().absolute().left(20).top(20).size(px(40)).bg(0xFFFFFF));
    QImage img = testing::render_tree(Element::box().child(std::move(group)), 100, 100, Qt::black);
    EXPECT_EQ(pixel(img, 10, 10), pixel(img, 30, 30));
    EXPECT_NEAR(qRed(pixel(img, 30, 30)), 128, 2);

    // At 180 degrees the first stop, red, is at the top and the last stop, blue, at the bottom.
    // The sample rows 1 and 98 sit just inside each end.
    Element grad = Element::box().w(px(10)).h(px(100)).bg(Gradient{180, {{0, rgb(0xFF0000)}, {1, rgb(0x0000FF)}}});
    QImage g = testing::render_tree(Element::box().child(std::move(grad)), 10, 100, Qt::black);
    EXPECT_GT(qRed(pixel(g, 5, 1)), 240);
    EXPECT_GT(qBlue(pixel(g, 5, 98)), 240);
    Element up = Element::box().w(px(10)).h(px(100)).bg(Gradient{0, {{0, rgba(0x000000, 0)}, {1, rgb(0x00FF00)}}});
    QImage u = testing::render_tree(Element::box().child(std::move(up)), 10, 100, Qt::black);
    EXPECT_GT(qGreen(pixel(u, 5, 1)), 240);  // 0 degrees: the last stop is at the top
    // The first stop is transparent, so the bottom shows the black background.
    EXPECT_LT(qGreen(pixel(u, 5, 98)), 10);
}

// This counter is reset before the render and incremented by the handler below for every Qt
// warning.
int painter_warnings = 0;
void count_warnings(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtWarningMsg) ++painter_warnings;
}

// The three 20 px boxes are sampled at x 10, 30 and 50. Each sibling at 0.5 gives about 128. The
// nested pair multiplies to 0.5 * 0.5 = 0.25, which is about 64.
TEST(Painter, SiblingAndNestedGroupsEachBlendOnce) {
    // A dimmed button beside a dimmed icon, and a group inside a group.
    Element tree = Element::box()
                       .child(Element::box().size(px(20)).with_opacity(0.5f).bg(0xFFFFFF))
                       .child(Element::box().size(px(20)).with_opacity(0.5f).bg(0xFFFFFF))
                       .child(Element::box().size(px(20)).with_opacity(0.5f).child(
                           Element::box().size(px(20)).with_opacity(0.5f).bg(0xFFFFFF)));
    testing::ensure_application();
    painter_warnings = 0;
    // The handler is installed only around the render and the previous one is restored at once.
    // Warnings from other code are not counted, and later tests get their old handler back.
    QtMessageHandler previous = qInstallMessageHandler(count_warnings);
    QImage img = testing::render_tree(std::move(tree), 60, 20, Qt::black);
    qInstallMessageHandler(previous);
    EXPECT_EQ(painter_warnings, 0);
    EXPECT_NEAR(qRed(pixel(img, 10, 10)), 128, 2);
    EXPECT_NEAR(qRed(pixel(img, 30, 10)), 128, 2);
    EXPECT_NEAR(qRed(pixel(img, 50, 10)), 64, 2);
}

// The 40 x 20 picture covering a 50 x 50 box scales by max(50/40, 50/20) = 2.5 to 100 x 50. The
// sides are cropped, so even the corners (2, 2) and (47, 47) are red. (55, 55) lies outside the
// box and stays black.
TEST(Painter, PicturesFromDiskInBothFormatsCoverTheirBox) {
    testing::ensure_application();
    test::TempDir dir;
    for (const char* name : {"banner.png", "banner.jpg"}) {
        SCOPED_TRACE(name);
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(QColor(200, 30, 30));
        std::string path = (dir / name).string();
        // The JPEG copy is lossy, so the checks below use thresholds rather than exact colours.
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        QImage img = testing::render_tree(
            Element::box().child(Element::image_file(path).size(px(50)).fit(ObjectFit::Cover)), 60, 60, Qt::black);
        EXPECT_GT(qRed(pixel(img, 2, 2)), 180);  // the corners too: cover crops the sides instead
        EXPECT_GT(qRed(pixel(img, 47, 47)), 180);
        EXPECT_EQ(pixel(img, 55, 55), qRgb(0, 0, 0));
    }
    QImage missing = testing::render_tree(
        Element::box().child(Element::image_file((dir / "none.png").string()).size(px(50))), 60, 60, Qt::black);
    // A path with no file draws nothing, so the box's centre stays black.
    EXPECT_EQ(pixel(missing, 25, 25), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace wyvern::ui::kit
