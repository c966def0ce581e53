// One frame of the window-shaped tree (about 300 elements) at 1100 x 640 on the Windows host,
// beside bench_ui_frame's figures for the Qt host: the frame built (layout and draw list),
// built and painted into an offscreen bitmap, and built, painted and shown in a real window.
// Prints the median and the fastest of each. Run under Wine on an X server:
//   DISPLAY=:N wine64 bench_kit_win32_frame.exe [iterations]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../timing.hpp"
#include "offscreen.hpp"
#include "kit/sample_frames.hpp"
#include "kit/win32/window.hpp"

using namespace wyvern::kit;
using namespace wyvern::kit::win32;

namespace {

class SampleView final : public View {
public:
    int page = 1;
    Element render() override { return sample::window(page, 6); }
};

void report(const char* what, int iterations, const std::function<void()>& step) {
    const wyvern::bench::Timing t = wyvern::bench::timed(iterations, step);
    std::printf("%-44s median %8.0f us   fastest %8.0f us\n", what, t.median_us, t.fastest_us);
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    enable_per_monitor_dpi();
    install_asset_source(std::make_shared<frames::FolderAssets>(WYVERN_ASSETS_DIR));
    for (int page : {1, 0}) {
        std::printf("%s page:\n", page == 1 ? "settings" : "hero");
        Renderer renderer;
        report("frame built (layout and draw list)", iterations,
               [&] { Frame f = renderer.frame(sample::window(page, 6), 1100, 640); });
        Frame first = renderer.frame(sample::window(page, 6), 1100, 640);
        wyvern::bench::Offscreen offscreen(renderer, first, 1100, 640);
        if (!offscreen) {
            std::fprintf(stderr, "no offscreen target\n");
            return 1;
        }
        report("built and painted offscreen", iterations,
               [&] { offscreen.paint(renderer, renderer.frame(sample::window(page, 6), 1100, 640)); });
        auto view = std::make_shared<SampleView>();
        view->page = page;
        Window window(view, {L"Wyvernholme Launcher"});
        window.show();
        report("built, painted and shown in the window", iterations, [&] {
            window.request_redraw();
            UpdateWindow(window.hwnd());
        });
    }
    return 0;
}
