// The launcher's own window, drawn as the window host draws it on a redraw request: the tree
// built from the view, laid out and painted at 1100 x 640. The back end is the real one over
// a temporary data folder: a 200-mod pack already installed and Prism Launcher as the active
// bridge, with its configuration file and the instance in place.
//
//   BM_WindowFrame/<page>   one frame of the Play or the Installation page
//   BM_FrameReads/<page>    the file reads one frame of that page makes, alone
//
// Run: bench_ui_launcher_frame --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <memory>
#include <string>

#include <QImage>
#include <benchmark/benchmark.h>

#include "app/launcher.hpp"
#include "support/temp_dir.hpp"
#include "ui/assets.hpp"
#include "ui/kit/executor.hpp"
#include "ui/kit/harness.hpp"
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
        ui::kit::testing::ensure_application();
        ui::kit::install_asset_source(std::make_shared<ui::EmbeddedAssets>());
        const fs::path data = dir / "data";
        const fs::path prism = dir / "PrismData";
        test::write_file(data / "installed-pack", "42\n");
        test::write_file(prism / "prismlauncher.cfg", "[General]\nLanguage=es\nInstanceDir=instances\n");
        test::write_file(prism / "instances/Wyvernholme-SMP/instance.cfg", "InstanceType=OneSix\n");
        context->services = app::make_production_services();
        context->foreground = std::make_shared<ui::kit::ManualExecutor>();
        context->background = std::make_shared<ui::kit::ManualExecutor>();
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

app::Tab page_of(const benchmark::State& state) {
    return state.range(0) == 0 ? app::Tab::Play : app::Tab::Installation;
}

void BM_WindowFrame(benchmark::State& state) {
    World world;
    world.view->tab = page_of(state);
    ui::kit::Window window(std::make_shared<ui::LauncherRoot>(world.view, world.context));
    window.resize(1100, 640);
    QImage target(1100, 640, QImage::Format_ARGB32_Premultiplied);
    // Each pass is the window's own paint event after a redraw request: rebuild, lay out, paint.
    for (auto _ : state) {
        window.request_redraw();
        window.render(&target);
    }
    state.counters["elements"] = static_cast<double>(window.frame().layout.nodes.size());
}
BENCHMARK(BM_WindowFrame)->Arg(0)->Arg(1)->ArgName("installation")->Unit(benchmark::kMicrosecond);

// The same frame without painting: the tree alone, then the tree laid out.
void BM_WindowBuild(benchmark::State& state) {
    World world;
    world.view->tab = page_of(state);
    for (auto _ : state) benchmark::DoNotOptimize(ui::render_launcher_view(*world.view, world.context));
}
BENCHMARK(BM_WindowBuild)->Arg(0)->Arg(1)->ArgName("installation")->Unit(benchmark::kMicrosecond);

void BM_WindowLayout(benchmark::State& state) {
    World world;
    world.view->tab = page_of(state);
    ui::kit::Renderer renderer;
    for (auto _ : state) {
        ui::kit::Frame frame = renderer.frame(ui::render_launcher_view(*world.view, world.context), 1100, 640);
        benchmark::DoNotOptimize(frame.commands.data());
    }
}
BENCHMARK(BM_WindowLayout)->Arg(0)->Arg(1)->ArgName("installation")->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_FrameReads)->Arg(0)->Arg(1)->ArgName("installation")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
