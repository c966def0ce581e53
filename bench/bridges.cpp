// Bridge detection and preparation on fake installs, for comparing later changes.
//
//   detect_launchers          all three bridges installed (Prism Launcher named by the settings)
//   prepare_instance/<kind>   the pack (20 mods of 64 KiB, a resource pack, 5 extra files) already
//                             installed and the Fabric profile cached: the manifest refresh over
//                             loopback HTTPS, the re-check of every file and the bridge's files
//
// Run with --benchmark_repetitions=N to read the median.
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "bridge/detection.hpp"
#include "bridge/play.hpp"
#include "support/fake_bridges.hpp"
#include "support/fake_exe.hpp"
#include "support/https_server.hpp"
#include "support/pack_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wyvern;

// Every bridge installed on one fake machine, with a pack on the loopback host.
struct Installs {
    test::FakeMachine machine;
    test::HttpsServer server;
    test::PackFixture pack{server};
    std::optional<test::PackConfig> config;
    std::unique_ptr<test::FakeExe> prism, official, curseforge;
    fs::path data_dir = machine / "data";
    records::Settings settings;

    Installs() {
        for (int i = 0; i < 20; ++i) pack.add_mod("mod-" + std::to_string(i) + ".jar", test::HttpsServer::pattern_bytes(65536 + i));
        pack.set_resource_pack(test::HttpsServer::pattern_bytes(300000));
        for (int i = 0; i < 5; ++i) pack.add_file("config/extra-" + std::to_string(i) + ".toml", "value = " + std::to_string(i));
        pack.publish();
        server.serve("/v2/versions/loader/1.21.4/0.16.10/profile/json",
                     R"({"id": "fabric-loader-0.16.10-1.21.4", "inheritsFrom": "1.21.4", "mainClass": "K"})");
        config.emplace(pack, [this](platform::Config& c) { c.fabric_meta_host = server.origin(); });

        prism = std::make_unique<test::FakeExe>(machine / "Prism" / "prismlauncher.exe");
        test::make_prism_data_dir(machine / "prism-data", {.accounts = test::accounts_with_one_account()});
        settings.prism_exe = prism->path().string();
        settings.prism_data_dir = (machine / "prism-data").string();
        official = std::make_unique<test::FakeExe>(machine.program_files() / "Minecraft Launcher" / "MinecraftLauncher.exe");
        fs::create_directories(machine.appdata() / ".minecraft");
        curseforge = std::make_unique<test::FakeExe>(machine.localappdata() / "Programs" / "CurseForge Windows" / "CurseForge.exe");
        fs::create_directories(data_dir);
    }
};

void detect_launchers(benchmark::State& state) {
    Installs installs;
    for (auto _ : state) benchmark::DoNotOptimize(bridge::detect_launchers(installs.settings));
}
BENCHMARK(detect_launchers)->Unit(benchmark::kMicrosecond);

void prepare_instance(benchmark::State& state) {
    Installs installs;
    installs.settings.preferred_launcher = static_cast<records::LauncherKind>(state.range(0));
    state.SetLabel(std::string(records::json_name(*installs.settings.preferred_launcher)));
    const pack::ProgressCallback quiet = [](const pack::ProgressReport&) {};
    // The first run installs the pack and caches the Fabric profile.
    if (!bridge::prepare_instance(installs.data_dir, installs.settings, false, quiet)) {
        state.SkipWithError("first preparation failed");
        return;
    }
    for (auto _ : state) {
        auto prepared = bridge::prepare_instance(installs.data_dir, installs.settings, false, quiet);
        if (!prepared) {
            state.SkipWithError(prepared.error().one_line().c_str());
            break;
        }
    }
}
BENCHMARK(prepare_instance)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
