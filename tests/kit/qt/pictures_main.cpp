// Paints the sample frames and the launcher's window in several states with the Qt host and
// writes, into the folder given, the pictures the sample frames show (assets/), each frame's
// picture (<name>.png) and its layout boxes (<name>.boxes): what the Windows host's pictures
// are compared with.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>

#include "kit/sample_frames.hpp"
#include "kit/qt/harness.hpp"
#include "kit/qt/render.hpp"
#include "ui/assets.hpp"
#include "ui/launcher_frames.hpp"

using namespace wyvern::kit;
using namespace wyvern::kit::qt;
namespace fs = std::filesystem;

namespace {

// Smooth shapes and one sharp edge, in both formats the window reads.
bool write_assets(const fs::path& dir) {
    // Each entry gives the path below assets/, the size in pixels, the colours at the two ends of
    // the gradient and the Qt format name; a colour with alpha under 255 gives a PNG with partly
    // see-through pixels.
    struct Picture {
        const char* path;
        int w, h;
        QColor a, b;
        const char* format;
    } pictures[] = {
        {"logo.png", 360, 144, QColor(82, 204, 75, 255), QColor(20, 60, 160, 90), "PNG"},
        {"icons/prism.png", 64, 64, QColor(230, 120, 40), QColor(40, 40, 200), "JPEG"},
        {"icons/smp.png", 52, 52, QColor(200, 200, 60, 255), QColor(0, 0, 0, 0), "PNG"},
        {"icons/sync.png", 30, 30, QColor(240, 240, 240, 255), QColor(90, 90, 90, 255), "PNG"},
        {"icons/news.png", 36, 36, QColor(120, 200, 255, 255), QColor(30, 30, 30, 200), "PNG"},
        {"icons/official.png", 44, 44, QColor(60, 160, 60, 255), QColor(10, 80, 10, 255), "PNG"},
    };
    for (const Picture& p : pictures) {
        QImage img(p.w, p.h, QImage::Format_ARGB32);
        // Starting transparent leaves the corners outside the ellipse empty in the PNGs; a JPEG
        // has no alpha channel to keep them.
        img.fill(Qt::transparent);
        QPainter painter(&img);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, p.w, p.h);
        g.setColorAt(0, p.a);
        g.setColorAt(1, p.b);
        painter.setBrush(g);
        painter.setPen(Qt::NoPen);
        // The ellipse is inset by 5 % on each side: for the 360 × 144 logo the rectangle is (18,
        // 7.2, 324, 129.6).
        painter.drawEllipse(QRectF(p.w * 0.05, p.h * 0.05, p.w * 0.9, p.h * 0.9));
        // The block covers the lower-left 30 % × 25 % in the first gradient colour, e.g. (0, 48,
        // 19.2, 16) on the 64 × 64 icon.
        painter.fillRect(QRectF(0, p.h * 0.75, p.w * 0.3, p.h * 0.25), p.a);
        painter.end();
        fs::path file = dir / "assets" / p.path;
        fs::create_directories(file.parent_path());
        // Quality 95 only matters for the JPEG; the first failed save makes the whole call fail,
        // and pictures saved before it stay on disk.
        if (!img.save(QString::fromStdString(file.string()), p.format, 95)) return false;
    }
    return true;
}

bool paint_frames(std::vector<frames::SampleFrame> all, const fs::path& out) {
    for (frames::SampleFrame& f : all) {
        Renderer renderer;
        // Layout happens at the logical size, and the hovered ids and scroll offsets are handed
        // over so hover styles and scrolled positions show in the picture.
        Frame frame = renderer.frame(f.make(), static_cast<float>(f.width), static_cast<float>(f.height), &f.hovered, &f.scroll);
        // The image is in device pixels, the logical size times the scale, rounded: 880 × 560 at
        // 1.5 gives 1320 × 840.
        QImage img(static_cast<int>(std::lround(f.width * f.scale)), static_cast<int>(std::lround(f.height * f.scale)),
                   QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in logical units, so the renderer paints the same
        // coordinates whatever the scale.
        img.setDevicePixelRatio(f.scale);
        img.fill(QColor(0x1C, 0x1C, 0x1C));
        QPainter p(&img);
        renderer.paint(p, frame);
        p.end();
        // The boxes come from the layout, so they are in logical units and match between a frame
        // and its scaled twin such as effects and effects_x2.
        std::ofstream(out / (std::string(f.name) + ".boxes")) << frames::boxes_text(frame.layout);
        if (!img.save(QString::fromStdString((out / (std::string(f.name) + ".png")).string()), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", f.name);
            return false;
        }
    }
    return true;
}

}  // namespace

// Exit code 2 for a wrong argument count, 1 for any failure, 0 once every frame has been written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    // The font database needs a Qt GUI application, so this comes before the font is added.
    testing::ensure_application();
    const fs::path font = fs::path(WYVERN_KIT_TEST_DATA) / "wyvern-box.ttf";
    // addApplicationFont returns -1 when the file cannot be loaded; the frames ask for the test
    // font by family, so the run stops rather than measure text in another font.
    if (QFontDatabase::addApplicationFont(QString::fromStdString(font.string())) < 0) {
        std::fprintf(stderr, "cannot load %s\n", font.c_str());
        return 1;
    }
    if (!write_assets(out)) {
        std::fprintf(stderr, "cannot write the pictures into %s\n", out.c_str());
        return 1;
    }
    install_asset_source(std::make_shared<frames::FolderAssets>(out / "assets"));
    if (!paint_frames(frames::all(), out)) return 1;
    // The launcher's window shows its own pictures.
    install_asset_source(std::make_shared<wyvern::ui::EmbeddedAssets>());
    // Order matters: the sample frames are painted while the folder source is installed, these
    // only after the switch.
    if (!paint_frames(wyvern::ui::frames::launcher_frames(), out)) return 1;
    return 0;
}
