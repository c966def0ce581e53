// The launcher's own window, drawn as the window host draws it on a redraw request: the tree
// built from the view, laid out and painted at 1100 x 640. The back end is the real one over
// a temporary data folder: a 200-mod pack already installed and Prism Launcher as the active
// bridge, with its configuration file and the instance in place.
//
//   BM_WindowFrame/<page>   one frame of the Play or the Installation page
//   BM_WindowBuild/<page>   the tree alone; BM_WindowLayout/<page> the tree laid out, unpainted
//   BM_FrameReads/<page>    the file reads one frame of that page makes, alone
//   BM_ToolkitFrame         the toolkit's own 297-element window-shaped tree, the same way: the
//                           reference the goal is set against (about 0.6 ms on a quiet core)
//
// Each runs 9 times; a summary sets the medians side by side. Pin it to one core:
//   taskset -c 2 bench_ui_launcher_frame
#include <cstdio>
#include <memory>
#include <string>

#include <QImage>
#include <benchmark/benchmark.h>

#include "app/launcher.hpp"
#include "support/temp_dir.hpp"
#include "ui/assets.hpp"
#include "kit/executor.hpp"
#include "bench_support.hpp"
#include "kit/qt/harness.hpp"
#include "kit/sample_window.hpp"
#include "ui/render.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wyvern;

records::Pack pack_of_200_mods() {
    records::Pack p;
    p.kind = "wyvernholme-pack";
    p.revision = 42;
    p.minecraft = "26.3";
    p.fabric = "0.20.1";
    p.changelog = "- Nuevas estructuras\n- Menos lag";
    p.resource_pack = records::ResourcePackFile{"wyvernholme-pack/server-pack.zip", 12'345'678, std::string(64, 'a'),
                                                std::string(40, 'b'), "https://pack.test/rp.zip"};
    for (int i = 0; i < 200; ++i) {
        records::ModEntry m{"mod-" + std::to_string(i) + ".jar", 1'000'000u + static_cast<unsigned>(i) * 7'919,
                            std::string(64, 'c'), "https://pack.test/m.jar", std::nullopt};
        if (i % 20 == 0) m.optional = records::OptionalMeta{"opt-" + std::to_string(i), "Optional " + std::to_string(i), i % 40 == 0};
        p.mods.push_back(std::move(m));
    }
    return p;
}

struct World {
    test::TempDir dir;
    app::ContextPtr context = std::make_shared<app::Context>();
    std::shared_ptr<app::Launcher> view;

    World() {
        kit::qt::testing::ensure_application();
        kit::install_asset_source(std::make_shared<ui::EmbeddedAssets>());
        const fs::path data = dir / "data";
        const fs::path prism = dir / "PrismData";
        test::write_file(data / "installed-pack", "42\n");
        test::write_file(prism / "prismlauncher.cfg", "[General]\nLanguage=es\nInstanceDir=instances\n");
        test::write_file(prism / "instances/Wyvernholme-SMP/instance.cfg", "InstanceType=OneSix\n");
        context->services = app::make_production_services();
        context->foreground = std::make_shared<kit::ManualExecutor>();
        context->background = std::make_shared<kit::ManualExecutor>();
        view = std::make_shared<app::Launcher>(app::Launcher{
            .data_dir = data,
            .settings = {},
            .banner = std::nullopt,
            .pack = pack_of_200_mods(),
            .launchers = {},
            .instance_lock = main::InstanceLock(platform::FileHandle{}),
        });
        view->launchers.prism = prism::PrismInstall{dir / "prismlauncher.exe", prism};
        view->ping = app::ping_state::Online{12, 50, 38};
        context->view = view;
    }
};

void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(9)->ComputeStatistics("max", bench::MedianReporter::max_of);
}

app::Tab page_of(const benchmark::State& state) {
    return state.range(0) == 0 ? app::Tab::Play : app::Tab::Installation;
}

// Each pass is the window's own paint event after a redraw request: rebuild, lay out, paint.
// The pages and the yardstick go through this one loop, so they are timed alike.
void paint_frames(benchmark::State& state, kit::qt::Window& window) {
    window.resize(1100, 640);
    QImage target(1100, 640, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.request_redraw();
        window.render(&target);
    }
    state.counters["elements"] = static_cast<double>(window.frame().layout.nodes.size());
}

void BM_WindowFrame(benchmark::State& state) {
    World world;
    world.view->tab = page_of(state);
    kit::qt::Window window(std::make_shared<ui::LauncherRoot>(world.view, world.context));
    paint_frames(state, window);
}
BENCHMARK(BM_WindowFrame)->Arg(0)->Arg(1)->ArgName("installation")->Apply(repeated);

// The same frame without painting: the tree alone, then the tree laid out.
void BM_WindowBuild(benchmark::State& state) {
    World world;
    world.view->tab = page_of(state);
    for (auto _ : state) benchmark::DoNotOptimize(ui::render_launcher_view(*world.view, world.context));
}
BENCHMARK(BM_WindowBuild)->Arg(0)->Arg(1)->ArgName("installation")->Apply(repeated);

void BM_WindowLayout(benchmark::State& state) {
    World world;
    world.view->tab = page_of(state);
    kit::qt::Renderer renderer;
    for (auto _ : state) {
        kit::Frame frame = renderer.frame(ui::render_launcher_view(*world.view, world.context), 1100, 640);
        benchmark::DoNotOptimize(frame.commands.data());
    }
}
BENCHMARK(BM_WindowLayout)->Arg(0)->Arg(1)->ArgName("installation")->Apply(repeated);

// What a frame of the page reads from disk: "installed-pack" for the banner and the play card,
// the Prism instance probe (which reads Prism Launcher's configuration) and, on the
// Installation page, the instance folder (which reads it again).
void BM_FrameReads(benchmark::State& state) {
    World world;
    app::Services& services = *world.context->services;
    const app::Launcher& v = *world.view;
    const bool installation = page_of(state) == app::Tab::Installation;
    for (auto _ : state) {
        benchmark::DoNotOptimize(services.installed_pack_is_older(*v.pack, v.data_dir));
        benchmark::DoNotOptimize(
            services.bridge_instance_exists(v.launchers, records::LauncherKind::Prism, v.data_dir, v.settings.prism_instance));
        benchmark::DoNotOptimize(services.installed_pack_is_older(*v.pack, v.data_dir));
        if (installation)
            benchmark::DoNotOptimize(
                services.bridge_instance_dir(v.launchers, records::LauncherKind::Prism, v.data_dir, v.settings.prism_instance));
    }
}
BENCHMARK(BM_FrameReads)->Arg(0)->Arg(1)->ArgName("installation")->Apply(repeated);

void BM_ToolkitFrame(benchmark::State& state) {
    World world;
    kit::qt::Window window(std::make_shared<kit::qt::testing::FunctionView>([] { return kit::sample::window(1, 6); }));
    paint_frames(state, window);
}
BENCHMARK(BM_ToolkitFrame)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double toolkit = reporter.median_ms("BM_ToolkitFrame");
    std::printf("\nMedians of 9 runs, 1100 x 640, build + layout + paint per frame:\n");
    std::printf("  the toolkit's 297-element tree    %7.3f ms (the reference)\n", toolkit);
    for (const char* page : {"0", "1"}) {
        const std::string arg = std::string("/installation:") + page;
        const double frame = reporter.median_ms("BM_WindowFrame" + arg);
        const double reads = reporter.median_ms("BM_FrameReads" + arg);
        std::printf("  %-12s page, 200-mod pack   %7.3f ms, %4.2f times the reference (goal < 1 ms); file reads %6.1f us\n",
                    page[0] == '0' ? "Play" : "Installation", frame, toolkit > 0 ? frame / toolkit : 0.0, reads * 1000);
    }
    benchmark::Shutdown();
    return 0;
}
