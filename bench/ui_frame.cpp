// One frame of a window-shaped tree (about 300 elements) at 1100 x 640: build the tree, lay
// it out, make the draw list and paint it with QPainter. Run:
//   bench_ui_frame --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <sys/resource.h>

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "ui/assets.hpp"
#include "kit/qt/harness.hpp"
#include "kit/sample_window.hpp"

namespace {

using namespace wyvern::ui;
namespace kit = wyvern::kit;

void setup() {
    kit::qt::testing::ensure_application();
    kit::install_asset_source(std::make_shared<EmbeddedAssets>());
}

double peak_rss_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_Frame(benchmark::State& state) {
    setup();
    kit::qt::Renderer renderer;
    QImage target(1100, 640, QImage::Format_ARGB32_Premultiplied);
    std::size_t elements = 0;
    for (auto _ : state) {
        kit::Frame frame = renderer.frame(kit::sample::window(1, 6), 1100, 640);
        QPainter p(&target);
        renderer.paint(p, frame);
        p.end();
        elements = frame.layout.nodes.size();
        benchmark::DoNotOptimize(frame.commands.data());
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

// Layout and draw list alone, without painting.
void BM_LayoutOnly(benchmark::State& state) {
    setup();
    kit::qt::Renderer renderer;
    for (auto _ : state) {
        kit::Frame frame = renderer.frame(kit::sample::window(1, 6), 1100, 640);
        benchmark::DoNotOptimize(frame.commands.data());
    }
}
BENCHMARK(BM_LayoutOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
