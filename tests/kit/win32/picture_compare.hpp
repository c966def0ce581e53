#pragma once

// The Windows host's pictures of frames beside the Qt host's (written by kit_qt_pictures into
// the folder WYVERN_QT_PICTURES names): the same layout boxes with the committed test font, and
// the same pixels outside text within a small tolerance. With WYVERN_KIT_PICTURES_OUT set, the
// pictures and their differences are kept there to be looked at.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "kit/sample_frames.hpp"
#include "kit/win32/paint.hpp"

namespace wyvern::kit::win32::testing {

namespace fs = std::filesystem;

// Per channel, out of 255: what antialiasing and colour rounding differ by between the two
// rasterizers; text is left out, its glyphs being each system's own.
constexpr int pixel_tolerance = 24;
// JPEG decoders differ in how they spread colour across sharp edges.
constexpr int jpeg_tolerance = 40;
// The browser keeps positions in 1/64 px units and the golden boxes allow 1/32; both hosts
// must land within that of each other.
constexpr float box_tolerance = 1.0f / 32;

inline fs::path from_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return {};
    std::string s = v;
    // A Unix path from the script: Wine shows the root folder as drive Z.
    if (s.front() == '/') s = "Z:" + s;
    return fs::path(s);
}

inline std::vector<std::uint32_t> pixels_of(IWICBitmapSource* b, UINT& w, UINT& h) {
    b->GetSize(&w, &h);
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    WICRect all{0, 0, static_cast<INT>(w), static_cast<INT>(h)};
    b->CopyPixels(&all, w * 4, static_cast<UINT>(px.size() * 4), reinterpret_cast<BYTE*>(px.data()));
    return px;
}

inline int channel_difference(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(static_cast<int>((a >> (8 * c)) & 0xFF) - static_cast<int>((b >> (8 * c)) & 0xFF)));
    return worst;
}

// Paints each frame with the renderer (whose font and asset source are set) and compares it
// with the Qt host's picture and boxes in `qt`; keeps the pictures and differences in `out`.
inline void compare_with_qt_pictures(Renderer& renderer, std::vector<frames::SampleFrame> all, const fs::path& qt,
                                     const fs::path& out) {
    for (frames::SampleFrame& f : all) {
        SCOPED_TRACE(f.name);
        Frame frame = renderer.frame(f.make(), static_cast<float>(f.width), static_cast<float>(f.height), &f.hovered, &f.scroll);
        EXPECT_EQ(renderer.text().face({frames::test_font, 12, 400}).family, L"WyvernBox");

        // Layout boxes.
        std::ifstream boxes(qt / (std::string(f.name) + ".boxes"));
        ASSERT_TRUE(boxes) << "no boxes from the Qt host";
        std::string line;
        std::size_t count = 0;
        while (std::getline(boxes, line)) {
            std::istringstream in(line);
            std::size_t i = 0;
            RectF b;
            in >> i >> b.x >> b.y >> b.w >> b.h;
            ASSERT_LT(i, frame.layout.nodes.size());
            const RectF& mine = frame.layout.nodes[i].box;
            EXPECT_TRUE(std::abs(mine.x - b.x) <= box_tolerance && std::abs(mine.y - b.y) <= box_tolerance &&
                        std::abs(mine.w - b.w) <= box_tolerance && std::abs(mine.h - b.h) <= box_tolerance)
                << "element " << i << " (" << frame.layout.nodes[i].key << "): " << mine.x << " " << mine.y << " " << mine.w << " "
                << mine.h << ", Qt " << b.x << " " << b.y << " " << b.w << " " << b.h;
            ++count;
        }
        EXPECT_EQ(count, frame.layout.nodes.size());

        // Pixels outside text.
        Com<IWICBitmap> painted = renderer.render_bitmap(frame, f.width, f.height, rgb(0x1C1C1C), f.scale);
        ASSERT_TRUE(painted);
        ASSERT_TRUE(save_png(renderer.wic(), painted.get(), out / (std::string(f.name) + ".png")));
        Com<IWICBitmap> reference = load_bitmap(renderer.wic(), qt / (std::string(f.name) + ".png"));
        ASSERT_TRUE(reference);
        UINT w = 0, h = 0, rw = 0, rh = 0;
        auto mine = pixels_of(painted.get(), w, h);
        auto theirs = pixels_of(reference.get(), rw, rh);
        ASSERT_EQ(w, rw);
        ASSERT_EQ(h, rh);
        std::vector<bool> text(mine.size(), false), jpeg(mine.size(), false);
        auto mark = [&](std::vector<bool>& where, RectF r) {
            r = {r.x * f.scale, r.y * f.scale, r.w * f.scale, r.h * f.scale};
            r = r.intersected({0, 0, static_cast<float>(w), static_cast<float>(h)});
            if (r.empty()) return;
            for (int y = static_cast<int>(std::floor(r.y)); y < static_cast<int>(std::ceil(r.bottom())); ++y)
                for (int x = static_cast<int>(std::floor(r.x)); x < static_cast<int>(std::ceil(r.right())); ++x)
                    where[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = true;
        };
        for (const DrawCommand& cmd : frame.commands) {
            if (const auto* im = std::get_if<DrawImage>(&cmd)) {
                auto bytes = installed_asset_source()->load_asset(im->path);
                if (bytes && bytes->size() > 2 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8) mark(jpeg, im->dest.intersected(im->clip));
            }
            const auto* t = std::get_if<DrawText>(&cmd);
            if (!t) continue;
            // Where glyphs may ink: the line's width, ascent to descent about the line's middle.
            const float ink = renderer.text().content_height(t->font);
            const float top = t->line.y + (t->line_height - ink) / 2;
            mark(text, {t->line.x - 2, top - 2, t->line.width + 4, ink + 4});
        }
        int worst = 0;
        std::size_t over = 0, compared = 0;
        std::vector<std::uint32_t> diff(mine.size(), 0xFF000000);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (text[i]) {
                diff[i] = 0xFF202040;
                continue;
            }
            ++compared;
            const int d = channel_difference(mine[i], theirs[i]);
            worst = std::max(worst, d);
            if (d > (jpeg[i] ? jpeg_tolerance : pixel_tolerance)) ++over;
            const auto v = static_cast<std::uint32_t>(std::min(255, d * 8));
            diff[i] = 0xFF000000 | (v << 16) | (v << 8) | v;
        }
        std::printf("%s: %zu pixels compared, largest difference %d, %zu over %d\n", f.name, compared, worst, over, pixel_tolerance);
        EXPECT_EQ(over, 0u) << "largest difference " << worst;
        Com<IWICBitmap> diff_bitmap;
        if (SUCCEEDED(renderer.wic()->CreateBitmapFromMemory(w, h, GUID_WICPixelFormat32bppPBGRA, w * 4, static_cast<UINT>(diff.size() * 4),
                                                             reinterpret_cast<BYTE*>(diff.data()), diff_bitmap.put())))
            save_png(renderer.wic(), diff_bitmap.get(), out / (std::string(f.name) + ".diff.png"));
    }
}

}  // namespace wyvern::kit::win32::testing
