// What the QPainter backend makes of the draw list.
#include <QPainter>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "kit/qt/harness.hpp"

namespace wyvern::kit::qt {
namespace {

QRgb pixel(const QImage& img, int x, int y) { return img.pixel(x, y); }

// Any Qt warning or critical message during a test fails it.
class QtMessages : public ::testing::Test {
protected:
    // Clears what an earlier test recorded so only this test's messages fail it, then installs the
    // recorder and keeps whatever handler was there before.
    void SetUp() override {
        testing::ensure_application();
        messages().clear();
        // A lambda with no captures turns into the plain function pointer qInstallMessageHandler
        // wants, so it can only reach static storage; that is why the list lives in messages() and
        // not in a member. Debug and info pass through; warnings, critical and fatal messages are
        // recorded.
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg) messages().push_back(text.toStdString());
        });
    }
    // Puts the earlier handler back before reporting, so later output no longer lands in this
    // test's list; each recorded message is a separate non-fatal failure.
    void TearDown() override {
        qInstallMessageHandler(previous_);
        for (const std::string& m : messages()) ADD_FAILURE() << "Qt said: " << m;
    }
    // One function-local list shared by every test of this fixture, reached the same way from the
    // capture-less handler and from the fixture.
    static std::vector<std::string>& messages() {
        static std::vector<std::string> all;
        return all;
    }

private:
    // The handler that was installed before SetUp; nullptr hands messages back to Qt's default
    // handler.
    QtMessageHandler previous_ = nullptr;
};

// Gives the largest absolute difference over red, green and blue and ignores alpha. For example,
// (30,33,32) against (32,32,32) gives max(2,1,0) = 2.
int channel_near(QRgb p, QRgb want) {
    return std::max({std::abs(qRed(p) - qRed(want)), std::abs(qGreen(p) - qGreen(want)), std::abs(qBlue(p) - qBlue(want))});
}

TEST_F(QtMessages, NestedGroupsClipsAndImagesPaintOnceEach) {
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    test::TempDir dir;
    const std::string path = (dir / "blue.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    // relative() gives the absolute-positioned children inside a positioning box, and the 80 px
    // size gives each group the same footprint.
    auto group = [](float opacity, Element child) {
        return Element::box().relative().size(px(80)).with_opacity(opacity).child(std::move(child));
    };
    // Three groups deep, with clips and a picture between them: the innermost white box ends
    // at an eighth of white.
    Element inner = group(0.5f, Element::box().absolute().left(0).top(0).size(px(40)).bg(0xFFFFFF));
    Element middle = group(0.5f, Element::box()
                                     .size(px(60))
                                     .overflow_hidden()
                                     .flex_col()
                                     .child(Element::image_file(path).size(px(10)).flex_none())
                                     .child(std::move(inner)));
    Element outer = group(0.5f, Element::box().size(px(80)).overflow_hidden().child(std::move(middle)));
    Element root = Element::box().child(std::move(outer)).child(
        Element::box().size(px(40)).with_opacity(0.5f).overflow_hidden().bg(0xFFFFFF));
    // Three nested groups at 0.5 give 0.5³ = 0.125 of white, about 32 at (20,20). The picture sits
    // under outer and middle only: 0.25 × 255 ≈ 64 of blue. The half-opacity sibling beside the
    // groups is white over black, about 128.
    QImage img = testing::render_tree(std::move(root), 200, 100, Qt::black);
    EXPECT_LE(channel_near(pixel(img, 20, 20), qRgb(32, 32, 32)), 3);
    EXPECT_EQ(pixel(img, 70, 70), qRgb(0, 0, 0));      // clipped by the 60 px box
    EXPECT_LE(channel_near(pixel(img, 100, 20), qRgb(128, 128, 128)), 2);
    EXPECT_LE(channel_near(pixel(img, 2, 2), qRgb(0, 0, 64)), 3);  // the picture, inside two groups
    // Groups inside groups at other places, through a window, grabbed twice.
    auto view = std::make_shared<testing::FunctionView>([&] {
        // The paddings of 10 and 10 plus left/top 10 put this box at 30..40 on both axes. That is
        // why (35,35) is probed and (25,25), inside the paddings, must stay black. Group, box and
        // group opacity multiply to 0.125, so the box ends near 32.
        Element innermost = Element::box().absolute().left(10).top(10).size(px(10)).bg(0xFFFFFF);
        return Element::box().h(pct(100)).bg(0x000000).child(group(
            0.5f, Element::box().pad(10).child(Element::box().pad(10).with_opacity(0.5f).child(group(0.5f, std::move(innermost))))));
    });
    testing::WindowDriver d(view, 120, 120);
    // The first grab is thrown away and only the second is checked, so a repeated frame must paint
    // the same as the first.
    d.grab();
    QImage grabbed = d.grab();
    EXPECT_LE(channel_near(grabbed.pixel(35, 35), qRgb(32, 32, 32)), 3);
    EXPECT_EQ(grabbed.pixel(25, 25), qRgb(0, 0, 0));
}

TEST_F(QtMessages, BordersMeetAtMitredCornersOverTheBackgroundAsTheBrowserDrawsThem) {
    // Colours read from headless Chromium's rendering of the same two boxes.
    Element mitred = Element::box().size(px(60)).styled([](Style& s) {
        // The four widths and colours go in the same order. The left border is 5 px and yellow,
        // which is why (1,8) reads yellow while (8,2) reads the red top.
        s.border_width = {10, 20, 10, 5};
        s.border_color = {rgb(0xFF0000), rgb(0x008000), rgb(0x0000FF), rgb(0xFFFF00)};
    });
    Element translucent = Element::box().size(px(60)).border(10, rgba(0xFFFFFF, 128)).bg(
        Gradient{180, {{0, rgb(0xFF0000)}, {1, rgb(0x0000FF)}}});
    // The 10 px gap puts the translucent box at x 70..130, so its probes at x = 100 run down its
    // middle.
    QImage img = testing::render_tree(Element::box().gap_px(10).child(std::move(mitred)).child(std::move(translucent)), 140, 60, Qt::black);
    // Each probe pairs a position with an expected colour; (30,30) lies inside the first box's
    // content, which has no background and so shows the black canvas.
    struct Probe {
        int x, y;
        QRgb colour;
    } probes[] = {
        {8, 2, qRgb(255, 0, 0)},    {45, 2, qRgb(255, 0, 0)},  {1, 8, qRgb(255, 255, 0)},   {57, 3, qRgb(0, 128, 0)},
        {52, 8, qRgb(0, 128, 0)},   {3, 57, qRgb(0, 0, 255)},  {50, 57, qRgb(0, 0, 255)},   {57, 57, qRgb(0, 128, 0)},
        {30, 30, qRgb(0, 0, 0)},
        // The gradient spans the padding box and repeats under the translucent border.
        {100, 2, qRgb(151, 128, 231)}, {100, 8, qRgb(132, 128, 250)}, {100, 12, qRgb(239, 0, 16)},
        {100, 47, qRgb(16, 0, 239)},   {100, 52, qRgb(247, 128, 136)}, {100, 58, qRgb(228, 128, 155)},
    };
    // Each channel may differ by up to 6, and a miss prints the actual channels.
    for (const Probe& p : probes)
        EXPECT_LE(channel_near(pixel(img, p.x, p.y), p.colour), 6)
            << p.x << "," << p.y << ": " << qRed(pixel(img, p.x, p.y)) << " " << qGreen(pixel(img, p.x, p.y)) << " " << qBlue(pixel(img, p.x, p.y));
}

// If each child blended on its own, the overlap would get 1 − 0.5 × 0.5 = 0.75 of white, about
// 191. Blending the group once leaves both the overlap (30,30) and the single box (10,10) near
// 128.
TEST_F(QtMessages, GroupOpacityBlendsTheGroupOnceAndGradientsRunTopToBottom) {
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

    // At 180 degrees the first stop is at the top: red near y = 1 and blue near y = 98.
    Element grad = Element::box().w(px(10)).h(px(100)).bg(Gradient{180, {{0, rgb(0xFF0000)}, {1, rgb(0x0000FF)}}});
    QImage g = testing::render_tree(Element::box().child(std::move(grad)), 10, 100, Qt::black);
    EXPECT_GT(qRed(pixel(g, 5, 1)), 240);
    EXPECT_GT(qBlue(pixel(g, 5, 98)), 240);
    // At 0 degrees the direction reverses. The transparent first stop is at the bottom over the
    // black canvas, so green stays under 10 there.
    Element up = Element::box().w(px(10)).h(px(100)).bg(Gradient{0, {{0, rgba(0x000000, 0)}, {1, rgb(0x00FF00)}}});
    QImage u = testing::render_tree(Element::box().child(std::move(up)), 10, 100, Qt::black);
    EXPECT_GT(qGreen(pixel(u, 5, 1)), 240);  // 0 degrees: the last stop is at the top
    EXPECT_LT(qGreen(pixel(u, 5, 98)), 10);
}

// A global counter, because the handler must be a plain function and can't capture.
int painter_warnings = 0;
void count_warnings(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtWarningMsg) ++painter_warnings;
}

// The boxes are 20 px wide, so x = 10, 30 and 50 sample each child. The nested pair multiplies to
// 0.25 × 255 ≈ 64. The counting handler is installed only around the render, after the application
// exists, so only messages from painting are counted.
TEST(Painter, SiblingAndNestedGroupsEachBlendOnce) {
    // A dimmed button beside a dimmed icon, and a group inside a group.
    Element tree = Element::box()
                       .child(Element::box().size(px(20)).with_opacity(0.5f).bg(0xFFFFFF))
                       .child(Element::box().size(px(20)).with_opacity(0.5f).bg(0xFFFFFF))
                       .child(Element::box().size(px(20)).with_opacity(0.5f).child(
                           Element::box().size(px(20)).with_opacity(0.5f).bg(0xFFFFFF)));
    testing::ensure_application();
    painter_warnings = 0;
    QtMessageHandler previous = qInstallMessageHandler(count_warnings);
    QImage img = testing::render_tree(std::move(tree), 60, 20, Qt::black);
    qInstallMessageHandler(previous);
    EXPECT_EQ(painter_warnings, 0);
    EXPECT_NEAR(qRed(pixel(img, 10, 10)), 128, 2);
    EXPECT_NEAR(qRed(pixel(img, 30, 10)), 128, 2);
    EXPECT_NEAR(qRed(pixel(img, 50, 10)), 64, 2);
}

// hidden_fills gives one flag per command, push and pop included, telling whether that fill may be
// skipped. Halves meeting at x = 20.5 each only partly cover the shared pixel, so nothing hides
// the red square. At scale 2 the seam lands on device x = 41, a whole pixel. A fill under a 10 ×
// 10 clip paints only that corner, which the later left half covers. Fills inside a layer never
// hide or get hidden.
TEST(Painter, LeavesOutOnlyFillsThatLaterOpaqueFillsCoverWhollyAndPaintsTheSamePixels) {
    const Color opaque{10, 20, 30, 255}, see_through{10, 20, 30, 200};
    const FillRect whole{{0, 0, 40, 40}, {200, 0, 0, 255}};
    const FillRect left{{0, 0, 20, 40}, opaque}, right{{20, 0, 20, 40}, opaque};
    struct Case {
        const char* name;
        DrawList list;
        QTransform to_device;
        std::vector<bool> hidden;
    } cases[] = {
        {"two halves cover the whole", {whole, left, right}, {}, {true, false, false}},
        {"a gradient is covered too", {FillGradient{{0, 0, 40, 40}, {}, {}}, left, right}, {}, {true, false, false}},
        {"a half that lets light through", {whole, left, FillRect{{20, 0, 20, 40}, see_through}}, {}, {false, false, false}},
        {"halves that meet inside a pixel", {whole, FillRect{{0, 0, 20.5f, 40}, opaque}, FillRect{{20.5f, 0, 19.5f, 40}, opaque}}, {}, {false, false, false}},
        {"at twice the pixels, the half pixel is whole", {whole, FillRect{{0, 0, 20.5f, 40}, opaque}, FillRect{{20.5f, 0, 19.5f, 40}, opaque}},
         QTransform::fromScale(2, 2), {true, false, false}},
        {"a clipped cover covers only its clip", {whole, PushClip{{0, 0, 40, 20}}, FillRect{{0, 0, 40, 40}, opaque}, PopClip{}}, {},
         {false, false, false, false}},
        {"a clipped fill is covered by its clip's part", {PushClip{{0, 0, 10, 10}}, whole, PopClip{}, left}, {}, {false, true, false, false}},
        {"a group's fill neither covers nor is left out", {whole, PushLayer{0.5f, {0, 0, 40, 40}}, FillRect{{0, 0, 40, 40}, opaque}, PopLayer{}, left, right},
         {}, {true, false, false, false, false, false}},
        {"only what comes later covers", {left, right, whole}, {}, {true, true, false}},
    };
    // SCOPED_TRACE puts the case name on any failure in this loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hidden_fills(c.list, c.to_device), c.hidden);
    }

    // Painted whole or one command at a time (where nothing can be left out), the pixels agree.
    testing::ensure_application();
    // Here the green square at 5..15 lies wholly under the later opaque left half, so painting the
    // list together may skip it. The red square stays because the see-through right half doesn't
    // cover it. Either way (10,10) ends as the opaque colour.
    const DrawList list{whole, FillRect{{5, 5, 10, 10}, {0, 200, 0, 255}}, left, FillRect{{20, 0, 20, 40}, see_through}};
    ImageStore images;
    QtTextMeasurer text;
    // QImage is implicitly shared; the fill calls below detach the two images, so each gets its
    // own pixels.
    QImage together(40, 40, QImage::Format_ARGB32_Premultiplied), apart = together;
    together.fill(Qt::black);
    apart.fill(Qt::black);
    {
        // Each painter is scoped so it ends before its image is compared.
        QPainter p(&together);
        paint(p, list, images, text);
    }
    {
        QPainter p(&apart);
        // A one-command list has nothing after it that could cover it, so nothing is skipped on
        // this path.
        for (const DrawCommand& cmd : list) paint(p, DrawList{cmd}, images, text);
    }
    EXPECT_EQ(together, apart);
    EXPECT_EQ(pixel(together, 10, 10), qRgb(10, 20, 30));
}

TEST(Painter, PicturesFromDiskInBothFormatsCoverTheirBox) {
    testing::ensure_application();
    test::TempDir dir;
    for (const char* name : {"banner.png", "banner.jpg"}) {
        SCOPED_TRACE(name);
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(QColor(200, 30, 30));
        std::string path = (dir / name).string();
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        // Cover scales the 40 × 20 picture to fill 50 × 50, giving 100 × 50 with the sides
        // cropped, so both corners read red. The JPEG is lossy, hence a threshold rather than an
        // exact colour; (55,55) lies outside the box.
        QImage img = testing::render_tree(
            Element::box().child(Element::image_file(path).size(px(50)).fit(ObjectFit::Cover)), 60, 60, Qt::black);
        EXPECT_GT(qRed(pixel(img, 2, 2)), 180);  // the corners too: cover crops the sides instead
        EXPECT_GT(qRed(pixel(img, 47, 47)), 180);
        EXPECT_EQ(pixel(img, 55, 55), qRgb(0, 0, 0));
    }
    // A picture file that doesn't exist paints nothing, leaving the canvas black.
    QImage missing = testing::render_tree(
        Element::box().child(Element::image_file((dir / "none.png").string()).size(px(50))), 60, 60, Qt::black);
    EXPECT_EQ(pixel(missing, 25, 25), qRgb(0, 0, 0));
}

TEST(Painter, TextLinesPaintWhereDrawTextPutsThemAtTheBaseline) {
    // Lines are laid out once and kept; they must land exactly where a plain drawText at the
    // line's baseline would put them, at whole and fractional sizes and positions.
    testing::ensure_application();
    const std::string line = "Wyvernholme SMP \u00b7 Actualizaci\u00f3n\u2026 12.3 MB";
    for (float size : {12.0f, 13.5f, 18.0f}) {
        for (int weight : {400, 700}) {
            SCOPED_TRACE(std::to_string(size) + " " + std::to_string(weight));
            // The reference drawing below takes its metrics and font from this same renderer, so
            // both sides use identical fonts.
            Renderer renderer;
            Element tree = Element::box().pad_top(0.4f).child(
                Element::box().text_size(size).weight(weight).line_h(20).text_colour(0xF2F2F2).child_text(line));
            QImage kit_image = renderer.render_image(std::move(tree), 600, 40, Qt::black);

            QImage plain(600, 40, QImage::Format_ARGB32_Premultiplied);
            plain.fill(Qt::black);
            QPainter p(&plain);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.setRenderHint(QPainter::TextAntialiasing, true);
            const FontSpec font{"", size, weight};
            const QFontMetricsF& m = renderer.text().metrics(font);
            // std::round(13.5) is 14, so at 13.5 the metrics are scaled by 13.5 / 14 ≈ 0.964; at
            // 12 and 18 the scale is 1.
            const qreal scale = size / std::max(1.0f, std::round(size));
            const qreal ascent = m.ascent() * scale, descent = m.descent() * scale;
            p.setFont(renderer.text().qfont(font));
            p.setPen(QColor(0xF2, 0xF2, 0xF2));
            // The baseline centres ascent plus descent in the 20 px line below the 0.4 padding.
            // With an ascent of 14 and a descent of 4 it would be 0.4 + (20 − 18) / 2 + 14 = 15.4.
            p.drawText(QPointF(0, 0.4 + (20 - (ascent + descent)) / 2 + ascent), QString::fromStdString(line));
            p.end();
            // The images must match exactly, with no tolerance.
            EXPECT_EQ(kit_image, plain);
        }
    }
}

TEST(Painter, ScaledPicturesAreMadeOncePerSize) {
    testing::ensure_application();
    test::TempDir dir;
    const std::string path = (dir / "wide.png").string();
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    ImageStore store;
    const auto file = Element::ImageOrigin::File;
    // Matching cacheKey values show the same scaled image is handed back rather than made again.
    const qint64 small = store.scaled(file, path, QSize(40, 20)).cacheKey();
    const qint64 large = store.scaled(file, path, QSize(100, 50)).cacheKey();
    EXPECT_EQ(store.scaled(file, path, QSize(40, 20)).cacheKey(), small);  // one icon at two sizes
    EXPECT_EQ(store.scaled(file, path, QSize(100, 50)).cacheKey(), large);
    EXPECT_EQ(store.scaled(file, path, QSize(100, 50)).size(), QSize(100, 50));
    EXPECT_EQ(store.scaled(file, path, QSize(100, 50)).pixelColor(50, 25), QColor(10, 200, 30));
    // Asking for the picture's own size returns the unscaled image itself.
    EXPECT_EQ(store.scaled(file, path, QSize(400, 200)).cacheKey(), store.image(file, path).cacheKey());
    // After five other sizes, the 40 × 20 copy has to be made anew, so the store doesn't keep
    // every size ever asked for.
    for (int w = 50; w < 55; ++w) store.scaled(file, path, QSize(w, w));  // older sizes give way
    EXPECT_NE(store.scaled(file, path, QSize(40, 20)).cacheKey(), small);
}

}  // namespace
}  // namespace wyvern::kit::qt
