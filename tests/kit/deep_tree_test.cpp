// A chain of boxes thousands of levels deep, built, laid out, listed, painted, searched and
// destroyed on a thread whose stack is far smaller than a recursion over the chain needs.
#include <pthread.h>

#include <functional>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "kit/qt/harness.hpp"

namespace wyvern::kit::qt {
namespace {

// Measures every byte as one font size wide, so "ab" at 16 px is 32, and layout never needs a real
// font.
class NoText final : public TextMeasurer {
public:
    float width(const FontSpec& font, std::string_view text) override { return font.size * static_cast<float>(text.size()); }
};

// Gives no natural size for any image; the chain has no images, so layout never relies on one.
class NoImages final : public ImageSizes {
public:
    std::optional<std::pair<float, float>> natural_size(Element::ImageOrigin, const std::string&) override { return std::nullopt; }
};

// Runs the function on a thread with a 256 KiB stack; false when the thread cannot start.
bool on_small_stack(const std::function<void()>& f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer pthread_create
    // takes. Its argument is the address of f, which stays valid because the thread is joined
    // before this function returns.
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // pthread_create takes a void*, so the const is cast away; the body only calls f.
    bool started = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(thread, nullptr);
    return started;
}

TEST(DeepTree, TwentyThousandLevelsNeedNoStack) {
    testing::ensure_application();
    constexpr int depth = 20000;
    std::size_t nodes = 0, commands = 0, key_size = 0;
    RectF innermost, innermost_clip;
    bool found = false;
    bool painted = false;
    ASSERT_TRUE(on_small_stack([&] {
        Element chain = Element::box().id("leaf").h(px(10)).bg(0xFFFFFF);
        for (int i = 0; i < depth; ++i) {
            // Levels 0, 1000, …, 19000 get opacity 0.99, which puts 20 nested layers along the
            // chain.
            Element outer = Element::box().flex_col().overflow_hidden().with_opacity(i % 1000 == 0 ? 0.99f : 1.0f);
            if (i % 2) outer.pad_left(0.01f);
            // Each pass wraps the chain built so far. The leaf therefore ends up deepest and last
            // in the node list, with its parent second to last.
            chain = std::move(outer).child(std::move(chain));
        }
        chain.style().height = px(100);
        // The search must reach the leaf through all 20,000 levels within the 256 KiB stack.
        found = find_element(chain, "leaf") != nullptr;
        NoText text;
        NoImages images;
        LayoutTree tree = layout_tree(chain, {200, 100, nullptr, nullptr}, text, images);
        nodes = tree.nodes.size();
        innermost = tree.nodes.back().box;
        innermost_clip = tree.nodes.back().clip;
        // This is the key of the leaf's parent, 19,999 levels down. A key under 200 bytes shows
        // that keys do not grow with depth.
        key_size = tree.nodes[tree.nodes.size() - 2].key.size();
        DrawList list = build_draw_list(tree, images);
        commands = list.size();

        QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::black);
        QtTextMeasurer measurer;
        ImageStore store;
        QPainter p(&target);
        paint(p, list, store, measurer);
        p.end();
        // Pixel (150, 5) lies inside the white leaf, which spans x 100 to 200 and y 0 to 10. If
        // the 20 layers of 0.99 compound, its red is about 255 × 0.99^20 ≈ 209 over black, well
        // above 150.
        painted = qRed(target.pixel(150, 5)) > 150;
    }));
    EXPECT_TRUE(found);
    // There is one node per wrapping level plus one for the leaf.
    EXPECT_EQ(nodes, depth + 1u);
    EXPECT_NEAR(innermost.x, 100.0f, 0.05f);  // 10,000 paddings of 0.01 px
    EXPECT_EQ(innermost.y, 0.0f);
    EXPECT_EQ(innermost.h, 10.0f);
    EXPECT_NEAR(innermost_clip.x, 100.0f, 0.05f);
    EXPECT_LT(key_size, 200u);
    EXPECT_GT(commands, 3u * depth / 1000);
    EXPECT_TRUE(painted);
}

}  // namespace
}  // namespace wyvern::kit::qt
