// A re-sync that has nothing to do: every file of the pack already in place, so the installer
// only checks each one (metadata and SHA-256) and rewrites its records. Beside it, `sha256sum`
// over the same files, for comparison.
//
//   resync       install_pack over 10,000 extra files of 1 to 4 KiB in 100 folders
//   sha256sum    `sha256sum` over the same files
//
// Each runs 5 times; the closing lines give the medians, their ratio and the re-sync's peak
// memory (peak_rss_mib, VmHWM reset first).
//
// The pack is larger than a published one may be (at most 500 extra files): the installer
// trusts a validated pack and does not count again.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "bench_support.hpp"
#include "pack/installer.hpp"
#include "platform/text.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wyvern;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return platform::to_hex(digest, length);
}

struct Synced {
    test::TempDir dirs;
    records::Pack pack;
    std::uint64_t bytes = 0;

    Synced() {
        pack.kind = "wyvernholme-pack";
        pack.revision = 1;
        pack.minecraft = "1.21.4";
        pack.fabric = "0.16.10";
        for (int f = 0; f < kFolders; ++f) {
            for (int i = 0; i < kFilesPerFolder; ++i) {
                const int n = f * kFilesPerFolder + i;
                records::ExtraFile file;
                file.path = "config/p" + std::to_string(f) + "/f" + std::to_string(n) + ".toml";
                const std::string content(1024 + (n * 37) % 3072, static_cast<char>('a' + n % 26));
                test::write_file(dirs / "game" / file.path, content);
                file.size = content.size();
                file.sha256 = sha256_hex(content);
                file.url = "https://cdn.example/f/" + std::to_string(n);
                bytes += content.size();
                pack.files.push_back(std::move(file));
            }
        }
        fs::create_directories(dirs / "data");
    }
};

Synced& synced() {
    static Synced once;
    return once;
}

void resync(benchmark::State& state) {
    auto& s = synced();
    bench::reset_peak_rss();
    for (auto _ : state) {
        auto r = pack::install_pack(s.pack, s.dirs / "data", s.dirs / "game", records::Settings{}, false, {});
        if (!r) state.SkipWithError(r.error().one_line().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
    state.counters["peak_rss_mib"] = bench::peak_rss_mib();
}

void sha256sum(benchmark::State& state) {
    auto& s = synced();
    const std::string command = "cd '" + (s.dirs / "game").string() + "' && sha256sum config/*/* > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

BENCHMARK(resync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ComputeStatistics(
    "max", bench::MedianReporter::max_of);
BENCHMARK(sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ComputeStatistics(
    "max", bench::MedianReporter::max_of);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double resync_ms = reporter.median_ms("resync");
    const double sum_ms = reporter.median_ms("sha256sum");
    std::printf("\nMedians of 5 runs: re-sync %.1f ms, sha256sum %.1f ms: %.2f of its time (goal <= 0.25)\n",
                resync_ms, sum_ms, resync_ms / sum_ms);
    if (auto it = reporter.maxima().find("resync"); it != reporter.maxima().end() && it->second.contains("peak_rss_mib"))
        std::printf("Peak memory of the re-sync: %.1f MiB (goal < 64)\n", it->second.at("peak_rss_mib"));
    benchmark::Shutdown();
    return 0;
}
