#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QColorSpace>
#include <QImage>
#include <gtest/gtest.h>

#include "ui/assets.hpp"
#include "kit/qt/harness.hpp"

namespace wyvern::ui {
namespace {

namespace fs = std::filesystem;

const fs::path assets_dir = fs::path(WYVERN_SOURCE_ROOT) / "assets";

std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Expected {
    const char* path;
    int width, height;
};
constexpr Expected table[] = {
    {"logo.png", 960, 385},          {"icons/prism.png", 128, 128}, {"icons/official.png", 128, 128},
    {"icons/curseforge.png", 128, 128}, {"icons/smp.png", 128, 128},  {"icons/rpg.png", 64, 64},
    {"icons/news.png", 64, 64},      {"icons/settings.png", 64, 64}, {"icons/folder.png", 64, 64},
    {"icons/sync.png", 64, 64},      {"icons/trash.png", 64, 64},
};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

TEST(EmbeddedAssets, ServeTheCommittedFilesInTheirFormat) {
    EmbeddedAssets assets;
    for (const Expected& e : table) {
        SCOPED_TRACE(e.path);
        auto bytes = assets.load_asset(e.path);
        ASSERT_TRUE(bytes.has_value());
        std::vector<std::uint8_t> on_disk = file_bytes(assets_dir / e.path);
        ASSERT_FALSE(on_disk.empty());
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), on_disk.begin(), on_disk.end()));
        // The same bytes every time: no copy is made.
        EXPECT_EQ(assets.load_asset(e.path)->data(), bytes->data());

        // PNG: 8-bit RGBA, not interlaced; icons hold only IHDR, IDAT and IEND; the logo a profile.
        const std::uint8_t* p = bytes->data();
        ASSERT_EQ(std::memcmp(p, "\x89PNG\r\n\x1a\n", 8), 0);
        std::vector<std::string> chunks;
        for (std::size_t at = 8; at + 8 <= bytes->size();) {
            std::uint32_t len = be32(p + at);
            chunks.emplace_back(reinterpret_cast<const char*>(p + at + 4), 4);
            if (chunks.size() == 1) {
                EXPECT_EQ(be32(p + at + 8), static_cast<std::uint32_t>(e.width));
                EXPECT_EQ(be32(p + at + 12), static_cast<std::uint32_t>(e.height));
                EXPECT_EQ(p[at + 16], 8);   // bit depth
                EXPECT_EQ(p[at + 17], 6);   // RGBA
                EXPECT_EQ(p[at + 20], 0);   // not interlaced
            }
            at += 12 + len;
        }
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks.front(), "IHDR");
        EXPECT_EQ(chunks.back(), "IEND");
        bool logo = std::string(e.path) == "logo.png";
        for (const auto& c : chunks) {
            if (c != "IHDR" && c != "IDAT" && c != "IEND") {
                EXPECT_TRUE(logo && c == "iCCP") << c;
            }
        }
        if (logo) {
            EXPECT_NE(std::find(chunks.begin(), chunks.end(), "iCCP"), chunks.end());
        }

        QImage img;
        ASSERT_TRUE(img.loadFromData(bytes->data(), static_cast<int>(bytes->size()), "PNG"));
        EXPECT_EQ(img.width(), e.width);
        EXPECT_EQ(img.height(), e.height);
        if (logo) {
            EXPECT_TRUE(img.colorSpace().isValid());  // the embedded profile is one Qt can read
        }
    }
}

TEST(EmbeddedAssets, PathsMatchExactlyOrNotAtAll) {
    EmbeddedAssets assets;
    for (const char* path : {"icons/Sync.png", "/icons/sync.png", "icons\\sync.png", "icons/sync", "", " icons/sync.png",
                             "./icons/sync.png", "icons/sync.png ", "sync.png", "icons/", "LOGO.PNG"})
        EXPECT_FALSE(assets.load_asset(path).has_value()) << "'" << path << "'";
    EXPECT_TRUE(assets.load_asset("icons/sync.png").has_value());
}

TEST(EmbeddedAssets, ListingIgnoresTheFolderAsked) {
    EmbeddedAssets assets;
    std::vector<std::string> expected;
    for (const Expected& e : table) expected.emplace_back(e.path);
    for (const char* folder : {"", "icons", "icons/", "nowhere", "/"}) EXPECT_EQ(assets.list_assets(folder), expected) << folder;
}

TEST(EmbeddedAssets, ImageElementsDrawFromTheInstalledSource) {
    kit::qt::testing::ensure_application();
    kit::install_asset_source(std::make_shared<EmbeddedAssets>());
    QImage img = kit::qt::testing::render_tree(
        kit::Element::box().child(kit::Element::image("icons/official.png").size(kit::px(64))), 64, 64, Qt::black);
    EXPECT_GT(qGreen(img.pixel(32, 32)), 100);  // the green square, scaled down
    QImage none = kit::qt::testing::render_tree(
        kit::Element::box().child(kit::Element::image("icons/Official.png").size(kit::px(64))), 64, 64, Qt::black);
    EXPECT_EQ(none.pixel(32, 32), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace wyvern::ui
