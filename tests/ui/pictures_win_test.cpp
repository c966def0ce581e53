// The Windows host's pictures of the launcher's window in several states beside the Qt host's.
#include <gtest/gtest.h>

#include "kit/win32/picture_compare.hpp"
#include "support/temp_dir.hpp"
#include "ui/assets.hpp"
#include "ui/launcher_frames.hpp"

namespace wyvern::ui {
namespace {

namespace fs = std::filesystem;
using kit::win32::testing::compare_with_qt_pictures;
using kit::win32::testing::from_env;

// Skips unless WYVERN_QT_PICTURES names the Qt host's pictures. This host's pictures go to
// WYVERN_KIT_PICTURES_OUT, or to a temporary folder that lives for the test. The committed test
// font is added before any frame is drawn, and the asset source is removed afterwards.
TEST(WindowsHost, PaintsTheLauncherWindowAsTheQtHostDoes) {
    const fs::path qt = from_env("WYVERN_QT_PICTURES");
    if (qt.empty()) GTEST_SKIP() << "WYVERN_QT_PICTURES names no folder of the Qt host's pictures (scripts/test-windows makes one)";
    test::TempDir temp;
    fs::path out = from_env("WYVERN_KIT_PICTURES_OUT");
    if (out.empty()) out = temp.path();

    kit::win32::Renderer renderer;
    ASSERT_TRUE(renderer.text().add_font_file(fs::path(WYVERN_KIT_TEST_DATA) / "wyvern-box.ttf"));
    kit::install_asset_source(std::make_shared<EmbeddedAssets>());
    compare_with_qt_pictures(renderer, frames::launcher_frames(), qt, out);
    kit::install_asset_source(nullptr);
}

}  // namespace
}  // namespace wyvern::ui
