// One frame of the launcher's Play page at 1100 x 640 on both window hosts, in one run: the Qt
// host here, the Windows host under Wine (bench_win32_launcher_frame.exe, on the X server of
// DISPLAY). The same view (tests/ui/launcher_frames.hpp: a 37-mod pack, two bridges, fake
// services) and the committed test font on both. Figures only: Wine is not Windows.
//
//   bench_ui_hosts_frame [WINE WINDOWS_EXE] [iterations]
//
// Pin it to one core (taskset -c 2); Wine's own processes then share that core.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include "kit/qt/harness.hpp"
#include "timing.hpp"
#include "kit/qt/render.hpp"
#include "kit/qt/window.hpp"
#include "ui/assets.hpp"
#include "ui/launcher_frames.hpp"

using namespace wyvern;

namespace {

using Figure = bench::Timing;
using bench::timed;

// "<what>: median <us> fastest <us>" lines of the Windows program, by what.
std::map<std::string, Figure> run_windows(const std::string& wine, const std::string& exe, int iterations) {
    std::map<std::string, Figure> out;
    const std::string command = "'" + wine + "' '" + exe + "' 'Z:" WYVERN_TEST_FONT "' " + std::to_string(iterations);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 256> line{};
    while (std::fgets(line.data(), line.size(), pipe)) {
        std::string s = line.data();
        const auto colon = s.find(':');
        Figure f;
        if (colon == std::string::npos || std::sscanf(s.c_str() + colon, ": median %lf fastest %lf", &f.median_us, &f.fastest_us) != 2)
            continue;
        out[s.substr(0, colon)] = f;
    }
    pclose(pipe);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool windows = argc >= 3;
    const int iterations = argc == 2 || argc == 4 ? std::max(1, std::atoi(argv[argc - 1])) : 200;
    kit::qt::testing::ensure_application();
    if (QFontDatabase::addApplicationFont(WYVERN_TEST_FONT) < 0) {
        std::fprintf(stderr, "cannot load %s\n", WYVERN_TEST_FONT);
        return 1;
    }
    kit::install_asset_source(std::make_shared<ui::EmbeddedAssets>());
    const kit::frames::SampleFrame play = ui::frames::launcher_frames().front();

    std::map<std::string, Figure> qt;
    kit::qt::Renderer renderer;
    qt["built"] = timed(iterations, [&] { kit::Frame f = renderer.frame(play.make(), 1100, 640); });
    QImage image(1100, 640, QImage::Format_ARGB32_Premultiplied);
    qt["painted offscreen"] = timed(iterations, [&] {
        kit::Frame f = renderer.frame(play.make(), 1100, 640);
        image.fill(QColor(0x1C, 0x1C, 0x1C));
        QPainter p(&image);
        renderer.paint(p, f);
    });
    // The window's own paint event after a redraw request, into an image (offscreen platform).
    kit::qt::Window window(std::make_shared<kit::qt::testing::FunctionView>(play.make));
    window.resize(1100, 640);
    qt["shown in the window"] = timed(iterations, [&] {
        window.request_redraw();
        window.render(&image);
    });

    std::map<std::string, Figure> win;
    if (windows) win = run_windows(argv[1], argv[2], iterations);
    std::printf("The launcher's Play page, 1100 x 640, test font, %d frames each (us, median / fastest):\n", iterations);
    std::printf("  %-22s %18s %26s\n", "", "Qt host (Linux)", "Windows host (Wine)");
    for (const char* what : {"built", "painted offscreen", "shown in the window"}) {
        const Figure& q = qt[what];
        std::string w = "-";
        if (auto found = win.find(what); found != win.end()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%8.0f / %8.0f", found->second.median_us, found->second.fastest_us);
            w = buf;
        }
        std::printf("  %-22s %8.0f / %8.0f %26s\n", what, q.median_us, q.fastest_us, w.c_str());
    }
    if (windows && win.empty()) {
        std::fprintf(stderr, "the Windows program gave no figures\n");
        return 1;
    }
    return 0;
}
