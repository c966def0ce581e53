// One frame of the launcher's Play page (the window's own tree from its view, a 37-mod pack,
// two bridges) at 1100 x 640 on the Windows host, measured with the committed test font: the
// frame built (tree, layout and draw list), built and painted into an offscreen bitmap, and
// built, painted and shown in a real window. Prints "<what>: median <us> fastest <us>" lines,
// which bench_ui_hosts_frame reads beside its own figures for the Qt host. Run under Wine on
// an X server:  DISPLAY=:N wine64 bench_win32_launcher_frame.exe FONT [iterations]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../timing.hpp"
#include "offscreen.hpp"
#include "kit/win32/window.hpp"
#include "ui/assets.hpp"
#include "ui/launcher_frames.hpp"

using namespace wyvern;
using namespace wyvern::kit::win32;

namespace {

class FrameView final : public kit::View {
public:
    explicit FrameView(std::function<kit::Element()> make) : make_(std::move(make)) {}
    kit::Element render() override { return make_(); }

private:
    std::function<kit::Element()> make_;
};

void report(const char* what, int iterations, const std::function<void()>& step) {
    const bench::Timing t = bench::timed(iterations, step);
    std::printf("%s: median %.0f fastest %.0f\n", what, t.median_us, t.fastest_us);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FONT [iterations]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path font = argv[1];
    const int iterations = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    enable_per_monitor_dpi();
    kit::install_asset_source(std::make_shared<ui::EmbeddedAssets>());
    const kit::frames::SampleFrame play = ui::frames::launcher_frames().front();

    Renderer renderer;
    if (!renderer.text().add_font_file(font)) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    report("built", iterations, [&] { kit::Frame f = renderer.frame(play.make(), 1100, 640); });
    bench::Offscreen offscreen(renderer, renderer.frame(play.make(), 1100, 640), 1100, 640);
    if (!offscreen) {
        std::fprintf(stderr, "no offscreen target\n");
        return 1;
    }
    report("painted offscreen", iterations, [&] { offscreen.paint(renderer, renderer.frame(play.make(), 1100, 640)); });

    Window window(std::make_shared<FrameView>(play.make), {L"Wyvernholme Launcher"});
    window.renderer().text().add_font_file(font);
    window.show();
    report("shown in the window", iterations, [&] {
        window.request_redraw();
        UpdateWindow(window.hwnd());
    });
    return 0;
}
