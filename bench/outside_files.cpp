// Reading other programs' files, for comparing later changes.
//
//   profiles_read/<n>      read_outside_json of a "launcher_profiles.json" with n profiles, from
//                          1,000 to 200,000 (29 MB): what installing and removing our profile read
//   profiles_check/<n>     find_launcher_profile on the same file (the window's instance check,
//                          made while it draws)
//   prism_cfg/<line>       read_prism_cfg_path of a "prismlauncher.cfg" as large as we read one
//                          (4 MiB) whose InstanceDir is on line 1 (0) or missing (1)
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bridge/dispatch.hpp"
#include "bridge/official.hpp"
#include "prism/host_paths.hpp"
#include "prism/instance_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wyvern;

// About 120 bytes a profile, as the official launcher writes them; ours is not among them.
fs::path profiles_file(const test::TempDir& dir, std::int64_t count) {
    const fs::path path = dir / ("launcher_profiles-" + std::to_string(count) + ".json");
    std::ofstream out(path, std::ios::binary);
    out << "{\n  \"profiles\" : {\n";
    for (std::int64_t i = 0; i < count; ++i) {
        out << "    \"" << std::string(32 - std::to_string(i).size(), 'a') << i << "\" : {\"created\" : "
            << "\"2024-05-01T10:00:00.000Z\", \"lastVersionId\" : \"1.21.4\", \"name\" : \"P" << i
            << "\", \"type\" : \"custom\"}" << (i + 1 < count ? ",\n" : "\n");
    }
    out << "  },\n  \"settings\" : {},\n  \"version\" : 3\n}";
    return path;
}

test::TempDir& folder() {
    static test::TempDir dir;
    return dir;
}

void profiles_read(benchmark::State& state) {
    const fs::path file = profiles_file(folder(), state.range(0));
    for (auto _ : state) {
        auto document = bridge::read_outside_json(file, "x", prism::kLauncherProfilesCap);
        if (!document || !*document) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

void profiles_check(benchmark::State& state) {
    const fs::path file = profiles_file(folder(), state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(bridge::find_launcher_profile({file}));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

void prism_cfg(benchmark::State& state) {
    const fs::path data = folder() / ("prism-" + std::to_string(state.range(0)));
    fs::create_directories(data);
    {
        std::ofstream out(data / "prismlauncher.cfg", std::ios::binary);
        out << "[General]\n";
        if (state.range(0) == 0) out << "InstanceDir=D:\\\\Games\\\\Prism\n";
        const std::string line = "Key=" + std::string(90, 'v') + "\n";
        for (std::size_t written = 100; written + line.size() < prism::kPrismCfgCap; written += line.size()) out << line;
    }
    for (auto _ : state) benchmark::DoNotOptimize(prism::read_prism_cfg_path(data, "InstanceDir"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(data / "prismlauncher.cfg")));
}

BENCHMARK(profiles_read)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(profiles_check)->Arg(1000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(prism_cfg)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
