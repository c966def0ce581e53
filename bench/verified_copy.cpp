// Verified copy of a large file against `sha256sum` of the same file, in the same run.
//
//   bench_verified_copy [--benchmark_filter=...]
//
// bytes_per_second compares directly (real time; sha256sum runs as a child process); the
// closing lines give the medians of 5 runs and the ratio to sha256sum's speed. A copy's time
// runs until its file is verified and flushed, ready for its rename; deleting it is not timed.
// maxrss_kib is the process's peak resident memory after the run: it must not grow with the
// file size (the 16 MiB runs come first, then 256 MiB).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "files/verified_copy.hpp"
#include "bench_support.hpp"
#include "platform/text.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace wyvern;

struct Sample {
    std::filesystem::path path;
    std::string sha256;
    std::string sha1;
};

test::TempDir& bench_dir() {
    static test::TempDir dir;
    return dir;
}

struct DigestCtx {
    EVP_MD_CTX* ctx;
    explicit DigestCtx(const EVP_MD* md) : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, md, nullptr); }
    ~DigestCtx() { EVP_MD_CTX_free(ctx); }
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, out, &length);
        return platform::to_hex(out, length);
    }
};

// One file of `size` pseudo-random bytes a size, made on first use in 1 MiB pieces, so that
// making it does not raise the peak memory being measured.
const Sample& sample(std::size_t size) {
    static std::map<std::size_t, Sample> samples;
    if (auto it = samples.find(size); it != samples.end()) return it->second;
    const auto path = bench_dir() / ("sample-" + std::to_string(size));
    DigestCtx sha256(EVP_sha256());
    DigestCtx sha1(EVP_sha1());
    std::mt19937_64 engine(size);
    std::string piece(1 << 20, '\0');
    std::FILE* out = std::fopen(path.c_str(), "wb");
    for (std::size_t done = 0; done < size; done += piece.size()) {
        piece.resize(std::min(piece.size(), size - done));
        for (std::size_t i = 0; i + 8 <= piece.size(); i += 8) {
            std::uint64_t v = engine();
            std::memcpy(piece.data() + i, &v, 8);
        }
        EVP_DigestUpdate(sha256.ctx, piece.data(), piece.size());
        EVP_DigestUpdate(sha1.ctx, piece.data(), piece.size());
        std::fwrite(piece.data(), 1, piece.size(), out);
    }
    std::fclose(out);
    return samples.emplace(size, Sample{path, sha256.hex(), sha1.hex()}).first->second;
}

long maxrss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_Sha256sum(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const Sample& s = sample(size);
    const std::string command = "sha256sum '" + s.path.string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// range(1): 1 when the SHA-1 is expected too.
void BM_CopyVerifiedToTemp(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const bool with_sha1 = state.range(1) != 0;
    const Sample& s = sample(size);
    const auto folder = bench_dir() / "stage";
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
        auto staged = files::copy_verified_to_temp(platform::FileHandle(fd), folder, size, s.sha256,
                                                   with_sha1 ? std::optional<std::string_view>(s.sha1) : std::nullopt);
        if (!staged) state.SkipWithError(staged.error().one_line().c_str());
        // Deleting the copy tidies up after the benchmark and is not part of a copy (the
        // installer renames it into place): about 70 ms for 256 MiB here.
        state.PauseTiming();
        if (staged) auto gone = std::move(*staged);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["maxrss_kib"] = static_cast<double>(maxrss_kib());
}

constexpr std::int64_t kSmall = 16 << 20;
constexpr std::int64_t kLarge = 256 << 20;

BENCHMARK(BM_CopyVerifiedToTemp)->Args({kSmall, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256sum)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", bench::MedianReporter::max_of);
BENCHMARK(BM_CopyVerifiedToTemp)
    ->Args({kLarge, 0})
    ->Args({kLarge, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", bench::MedianReporter::max_of);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double sum = reporter.median_ms("BM_Sha256sum/" + std::to_string(kLarge));
    std::printf("\nMedians of 5 runs over %lld MiB:\n", static_cast<long long>(kLarge >> 20));
    for (const char* sha1 : {"0", "1"}) {
        const double copy = reporter.median_ms("BM_CopyVerifiedToTemp/" + std::to_string(kLarge) + "/" + sha1);
        std::printf("  verified copy%-16s %7.1f ms, sha256sum %7.1f ms: %5.2f times its speed (goal >= 2)\n",
                    sha1[0] == '1' ? ", SHA-1 included" : ", SHA-256 only", copy, sum, sum / copy);
    }
    benchmark::Shutdown();
    return 0;
}
