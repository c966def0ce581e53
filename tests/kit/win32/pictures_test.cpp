// The Windows host's pictures of the sample frames beside the Qt host's.
#include <gtest/gtest.h>

#include "kit/win32/picture_compare.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::kit::win32 {
namespace {

namespace fs = std::filesystem;

TEST(WindowsHost, PaintsTheSampleFramesAsTheQtHostDoes) {
    const fs::path qt = testing::from_env("WYVERN_QT_PICTURES");
    if (qt.empty()) GTEST_SKIP() << "WYVERN_QT_PICTURES names no folder of the Qt host's pictures (scripts/test-windows makes one)";
    test::TempDir temp;
    fs::path out = testing::from_env("WYVERN_KIT_PICTURES_OUT");
    if (out.empty()) out = temp.path();

    Renderer renderer;
    ASSERT_TRUE(renderer.text().add_font_file(fs::path(WYVERN_KIT_TEST_DATA) / "wyvern-box.ttf"));
    install_asset_source(std::make_shared<frames::FolderAssets>(qt / "assets"));
    testing::compare_with_qt_pictures(renderer, frames::all(), qt, out);
    install_asset_source(nullptr);
}

}  // namespace
}  // namespace wyvern::kit::win32
