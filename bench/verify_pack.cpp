// Verifying the largest accepted pack manifest envelope and reading its payload as a Pack.
#include <string>

#include <benchmark/benchmark.h>

#include "files/http.hpp"
#include "files/signed_manifest.hpp"
#include "support/signer.hpp"

namespace {

using namespace wyvern;

// A pack payload with as many mods as fit an envelope of at most the size cap.
std::string largest_envelope() {
    const std::string head = R"({"kind":"wyvernholme-pack","schema":2,"revision":42,"changelog":"Notas",)"
                             R"("minecraft":"26.3","fabric":"0.20.0","mods":[)";
    const std::string tail = "]}";
    // {"payload":"<base64>","signature":"<88 symbols>"}
    const auto envelope_size = [](std::size_t payload) { return 117 + (payload + 2) / 3 * 4; };
    std::string mods;
    // The loop has no exit condition of its own: it ends only when the next mod would push the
    // envelope past the cap, so the payload holds as many mods as fit.
    for (int i = 0;; ++i) {
        // A comma goes before every mod but the first, which keeps the JSON array valid.
        const std::string mod = std::string(i ? "," : "") + R"({"name":"mod-)" + std::to_string(i) + R"(.jar","size":)" +
                                std::to_string(100000 + i) +
                                R"(,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
                                R"("url":"https://cdn.example.net/mods/mod-)" + std::to_string(i) + R"(.jar"})";
        // The estimate rounds the payload up to whole 3-byte groups, each 4 base64 symbols, plus
        // 117 fixed bytes; a 300-byte payload gives 117 + 400 = 517.
        if (envelope_size(head.size() + mods.size() + mod.size() + tail.size()) > files::kManifestSizeCap) break;
        mods += mod;
    }
    return test::make_envelope(head + mods + tail);
}

void BM_VerifyPack(benchmark::State& state) {
    test::ScopedTestKey key_scope;
    const std::string envelope = largest_envelope();
    // This guards against the size estimate disagreeing with the envelope actually made.
    if (envelope.size() > files::kManifestSizeCap) {
        state.SkipWithError("fixture above the size cap");
        return;
    }
    const auto key = files::load_manifest_public_key();
    if (!key) {
        state.SkipWithError(key.error().one_line().c_str());
        return;
    }
    std::size_t mods = 0;
    for (auto _ : state) {
        // Each pass both checks the signature and reads the payload as a Pack; any failure ends
        // the run.
        auto pack = files::verify_signed_manifest<records::Pack>(envelope, *key);
        if (!pack) {
            state.SkipWithError(pack.error().one_line().c_str());
            return;
        }
        mods = pack->mods.size();
        benchmark::DoNotOptimize(pack);
    }
    state.counters["envelope_bytes"] = static_cast<double>(envelope.size());
    state.counters["mods"] = static_cast<double>(mods);
    // Throughput is counted in envelope bytes, not payload bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * envelope.size()));
}
BENCHMARK(BM_VerifyPack)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
