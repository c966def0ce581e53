// The toolkit's costs as trees grow. Run on one core, e.g.
//   taskset -c 2 bench_ui_kit --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// - LayoutPerElement: the window-shaped tree with a growing list (about 300 to 10,000
//   elements), layout alone; us_per_element should stay flat.
// - DeepChain: a chain of nested boxes, layout alone; us_per_element should stay flat.
// - PaintLongList: a scrolled list of 3,000 elements with about 15 rows in view: painting the
//   laid-out frame, and building the frame (layout and draw list).
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "ui/assets.hpp"
#include "kit/qt/harness.hpp"
#include "kit/sample_window.hpp"

namespace {

using namespace wyvern::ui;
namespace kit = wyvern::kit;
using kit::Element;
using kit::px;

void setup() {
    kit::qt::testing::ensure_application();
    kit::install_asset_source(std::make_shared<EmbeddedAssets>());
}

void per_element(benchmark::State& state, std::size_t elements) {
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["us_per_element"] =
        benchmark::Counter(static_cast<double>(elements) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Lays the tree out in each iteration and reports the cost per element.
void time_layout(benchmark::State& state, const Element& tree) {
    setup();
    kit::qt::Renderer renderer;
    std::size_t elements = 0;
    for (auto _ : state) {
        kit::LayoutTree lay = kit::layout_tree(tree, {1100, 640, nullptr, nullptr}, renderer.text(), renderer.images());
        elements = lay.nodes.size();
        benchmark::DoNotOptimize(lay.nodes.data());
    }
    per_element(state, elements);
}

void BM_LayoutPerElement(benchmark::State& state) { time_layout(state, kit::sample::window(1, static_cast<int>(state.range(0)))); }
BENCHMARK(BM_LayoutPerElement)->Arg(7)->Arg(60)->Arg(230)->Arg(810)->Unit(benchmark::kMicrosecond);

Element chain(int depth) {
    Element inner = Element::box().h(px(10));
    for (int i = 0; i < depth; ++i) inner = Element::box().pad_left(i % 2 ? 1.0f : 0.0f).flex_col().child(std::move(inner));
    return inner;
}

void BM_DeepChain(benchmark::State& state) { time_layout(state, chain(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_DeepChain)->Arg(300)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 600 rows of five elements in a scroll box 600 px high, scrolled to the middle.
Element long_list(int rows = 600) {
    Element list = Element::box().flex_col();
    for (int i = 0; i < rows; ++i)
        list.child(Element::box()
                       .h(px(40))
                       .flex_none()
                       .pad_x(12)
                       .items_center()
                       .gap_px(8)
                       .border_bottom(1, kit::rgb(0x101010))
                       .bg(i % 2 ? 0x242424 : 0x292929)
                       .child(Element::image("icons/news.png").size(px(18)).flex_none())
                       .child(Element::box().flex_1().min_w(px(0)).text_size(14).text_colour(0xF2F2F2).child_text("Row " + std::to_string(i)))
                       .child(Element::box().text_size(12).text_colour(0x737373).child_text("1.2 MB")));
    return Element::box().w_full().h_full().flex_col().bg(0x1C1C1C).child(
        Element::box().id("scroll").flex_1().min_h(px(0)).overflow_scroll_y().flex_col().child(std::move(list)));
}

void BM_ListLayout(benchmark::State& state) { time_layout(state, long_list(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ListLayout)->Arg(60)->Arg(600)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_PaintLongList(benchmark::State& state) {
    setup();
    kit::qt::Renderer renderer;
    std::map<std::string, float> scroll{{"scroll", 12000}};
    kit::Frame frame = renderer.frame(long_list(), 1100, 600, nullptr, &scroll);
    QImage target(1100, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        renderer.paint(p, frame);
        p.end();
    }
    state.counters["elements"] = static_cast<double>(frame.layout.nodes.size());
    state.counters["commands"] = static_cast<double>(frame.commands.size());
}
BENCHMARK(BM_PaintLongList)->Unit(benchmark::kMicrosecond);

void BM_FrameLongList(benchmark::State& state) {
    setup();
    kit::qt::Renderer renderer;
    const Element tree = long_list();
    std::map<std::string, float> scroll{{"scroll", 12000}};
    for (auto _ : state) {
        kit::LayoutTree lay = kit::layout_tree(tree, {1100, 600, nullptr, &scroll}, renderer.text(), renderer.images());
        kit::DrawList list = kit::build_draw_list(lay, renderer.images());
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_FrameLongList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
