// The window side's start-up on the UI thread.
//
//   startup_to_first_frame   start-up (data folder, lock, cached pack, settings) through the
//                            first painted frame of the real window, offscreen, in a fresh child
//                            process each time (Qt's own start included, exec and loading not);
//                            counter peak_rss_kib is the child's peak resident memory
//   launcher_new             the view's construction with all three bridges installed (jobs are
//                            only queued, not run)
//   watchdog_pass            one probe of the game lock (Prism Launcher active: its configuration
//                            file is read) and the status update
//
// Run with --benchmark_repetitions=N to read the median.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>
#include <QEvent>
#include <QObject>

#include "app/launcher.hpp"
#include "app/watchdog.hpp"
#include "main/startup.hpp"
#include "support/fake_bridges.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"
#include "ui/application.hpp"
#include "kit/executor.hpp"
#include "kit/qt/window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wyvern;

// Ends the child at the first paint, telling the parent through a pipe.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(int fd) : fd_(fd) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            char done = 'p';
            (void)!::write(fd_, &done, 1);
            ::_exit(0);
        }
        return false;
    }

private:
    int fd_;
};

void startup_to_first_frame(benchmark::State& state) {
    test::TempDir home;
    for (auto _ : state) {
        int done[2];
        if (::pipe(done) != 0) state.SkipWithError("pipe");
        auto start = std::chrono::steady_clock::now();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(done[0]);
            setenv("LOCALAPPDATA", home.path().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const char* argv[] = {"wyvernholme-launcher", nullptr};
            main::run_startup(1, argv, [&](main::StartupData startup) {
                ui::run_application(std::move(startup), app::make_production_services(),
                                    [&](std::shared_ptr<kit::View> root) {
                                        auto window = ui::create_main_window(std::move(root));
                                        if (window) (*window)->installEventFilter(new FirstPaint(done[1]));
                                        return window;
                                    });
            });
            ::_exit(1);
        }
        ::close(done[1]);
        char byte = 0;
        bool painted = ::read(done[0], &byte, 1) == 1;
        auto elapsed = std::chrono::steady_clock::now() - start;
        ::close(done[0]);
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        if (!painted) state.SkipWithError("the window never painted");
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
    }
}
BENCHMARK(startup_to_first_frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// All three bridges on one fake machine.
struct Bridges {
    test::FakeMachine machine;
    std::unique_ptr<test::FakeExe> prism, official, curseforge;
    records::Settings settings;
    Bridges() {
        prism = std::make_unique<test::FakeExe>(machine / "Prism" / "prismlauncher.exe");
        test::make_prism_data_dir(machine / "prism-data", {.cfg = "InstanceDir=instances\n", .instances = true});
        settings.prism_exe = prism->path().string();
        settings.prism_data_dir = (machine / "prism-data").string();
        official = std::make_unique<test::FakeExe>(machine.program_files() / "Minecraft Launcher" / "MinecraftLauncher.exe");
        fs::create_directories(machine.appdata() / ".minecraft");
        curseforge = std::make_unique<test::FakeExe>(machine.localappdata() / "Programs" / "CurseForge Windows" / "CurseForge.exe");
        fs::create_directories(machine / "data");
    }
    app::ContextPtr context() {
        auto c = std::make_shared<app::Context>();
        c->services = app::make_production_services();
        c->foreground = std::make_shared<kit::ManualExecutor>();
        c->background = std::make_shared<kit::ManualExecutor>();
        return c;
    }
    main::StartupData startup() {
        auto lock = platform::platform().open_lock_file(machine / "data" / "launcher.lock");
        return main::StartupData{machine / "data", std::nullopt, settings, main::InstanceLock(std::move(*lock))};
    }
};

void launcher_new(benchmark::State& state) {
    Bridges bridges;
    for (auto _ : state) {
        auto context = bridges.context();
        auto view = app::launcher_new(bridges.startup(), context);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(launcher_new)->Unit(benchmark::kMicrosecond);

void watchdog_pass(benchmark::State& state) {
    Bridges bridges;
    auto context = bridges.context();
    auto view = app::launcher_new(bridges.startup(), context);
    for (auto _ : state) {
        auto lock = app::probe_game_lock(*view, *context);
        bool running = lock && context->services->game_is_running(*lock);
        app::apply_watchdog_status(*view, running, context);
    }
}
BENCHMARK(watchdog_pass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
