// Pack install throughput and memory: a generated pack of 200 mods of 2 MiB and 20 extra files
// served from the loopback HTTPS server (in a child process, so this process's memory is the
// installer's own).
//
//   install_empty     install into an empty game folder with an empty cache
//   curl_fetch        the `curl` tool fetching the same files, for comparison
//   reinstall         install again when nothing changed (hashing only)
//   sha256sum         `sha256sum` over the same files, for comparison
//
// Counters: bytes_per_second (MB/s), peak_rss_mib (VmHWM, reset before each benchmark).
// WYVERN_BENCH_MOD_KIB sets another mod size, to see that memory does not follow file size.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "pack/installer.hpp"
#include "pack/validate.hpp"
#include "platform/text.hpp"
#include "support/https_server.hpp"
#include "support/pack_fixture.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wyvern;

constexpr std::size_t kMods = 200;
std::size_t g_mod_size = 2 * 1024 * 1024;
constexpr std::size_t kExtras = 20;
constexpr std::size_t kExtraSize = 64 * 1024;

struct Served {
    std::string path;  // on the server
    std::string manifest_path;
    std::size_t size = 0;
    std::string sha256;
};

std::uint16_t g_port = 0;
std::vector<Served> g_files;
std::optional<records::Pack> g_pack;
std::uint64_t g_total_bytes = 0;

std::string url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(g_port) + path; }

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// SHA-256 of the server's pattern bytes (byte i is (i * 7 + i / 251) mod 256), made in small
// blocks so that setting up does not raise this process's memory.
std::string pattern_sha256(std::size_t size) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    unsigned char block[64 * 1024];
    for (std::size_t offset = 0; offset < size;) {
        std::size_t n = std::min(sizeof block, size - offset);
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t i = offset + k;
            block[k] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
        }
        EVP_DigestUpdate(ctx, block, n);
        offset += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return platform::to_hex(digest, length);
}

// Each file is a distinct size of the server's pattern, so every digest differs.
void make_files() {
    for (std::size_t i = 0; i < kMods + kExtras; ++i) {
        Served f;
        bool mod = i < kMods;
        f.size = (mod ? g_mod_size : kExtraSize) + i;
        f.path = "/files/" + std::to_string(i);
        f.manifest_path = mod ? "mods/mod-" + std::to_string(i) + ".jar" : "config/extra-" + std::to_string(i) + ".bin";
        f.sha256 = pattern_sha256(f.size);
        g_total_bytes += f.size;
        g_files.push_back(std::move(f));
    }
}

records::Pack make_pack() {
    nlohmann::ordered_json m = {{"kind", "wyvernholme-pack"}, {"revision", 1}, {"minecraft", "1.21.4"},
                                {"fabric", "0.16.10"}, {"mods", nlohmann::ordered_json::array()},
                                {"files", nlohmann::ordered_json::array()}};
    for (const auto& f : g_files) {
        nlohmann::ordered_json entry = {{"size", f.size}, {"sha256", f.sha256}, {"url", url(f.path)}};
        if (f.manifest_path.starts_with("mods/")) {
            entry["name"] = f.manifest_path.substr(5);
            m["mods"].push_back(entry);
        } else {
            entry["path"] = f.manifest_path;
            m["files"].push_back(entry);
        }
    }
    auto pack = pack::parse_and_validate_pack(test::make_envelope(m.dump()));
    if (!pack) {
        std::cerr << pack.error().one_line() << "\n";
        std::exit(1);
    }
    return *pack;
}

void install_or_die(const fs::path& data, const fs::path& game) {
    auto r = pack::install_pack(*g_pack, data, game, records::Settings{}, false, {});
    if (!r) {
        std::cerr << r.error().one_line() << "\n";
        std::exit(1);
    }
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_total_bytes));
    state.counters["peak_rss_mib"] = peak_rss_mib();
}

void BM_InstallEmpty(benchmark::State& state) {
    reset_peak_rss();
    for (auto _ : state) {
        state.PauseTiming();
        {
            test::TempDir dirs;
            fs::create_directories(dirs / "data");
            state.ResumeTiming();
            install_or_die(dirs / "data", dirs / "game");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    report(state);
}

void BM_CurlFetch(benchmark::State& state) {
    reset_peak_rss();
    for (auto _ : state) {
        state.PauseTiming();
        {
            test::TempDir out;
            std::ofstream config(out / "curl.cfg");
            for (std::size_t i = 0; i < g_files.size(); ++i)
                config << "url = \"" << url(g_files[i].path) << "\"\noutput = \"" << (out / std::to_string(i)).string()
                       << "\"\n";
            config.close();
            std::string command = "curl -sS --fail --cacert '" + test::HttpsServer::ca_file().string() + "' -K '" +
                                  (out / "curl.cfg").string() + "'";
            state.ResumeTiming();
            if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_total_bytes));
}

struct Installed {
    test::TempDir dirs;
    Installed() {
        fs::create_directories(dirs / "data");
        install_or_die(dirs / "data", dirs / "game");
    }
};

Installed& installed() {
    static Installed once;
    return once;
}

void BM_Reinstall(benchmark::State& state) {
    auto& done = installed();
    reset_peak_rss();
    for (auto _ : state) install_or_die(done.dirs / "data", done.dirs / "game");
    report(state);
}

void BM_Sha256sum(benchmark::State& state) {
    auto& done = installed();
    std::string command = "cd '" + (done.dirs / "game").string() + "' && sha256sum mods/* config/* > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_total_bytes));
}

BENCHMARK(BM_InstallEmpty)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Reinstall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The server runs in a child process started before any thread exists; it serves every file
// as a streamed pattern, so neither side ever holds a whole file.
pid_t start_server() {
    int ports[2];
    if (::pipe(ports) != 0) std::exit(1);
    (void)test::HttpsServer::ca_file();  // the child inherits the same test CA
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ports[0]);
        test::HttpsServer server;
        for (const auto& f : g_files) server.serve_size(f.path, f.size);
        std::uint16_t port = server.port();
        if (::write(ports[1], &port, sizeof port) != sizeof port) ::_exit(1);
        ::pause();  // until the parent kills it
        ::_exit(0);
    }
    ::close(ports[1]);
    if (::read(ports[0], &g_port, sizeof g_port) != sizeof g_port) std::exit(1);
    ::close(ports[0]);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* kib = std::getenv("WYVERN_BENCH_MOD_KIB")) g_mod_size = std::stoul(kib) * 1024;
    make_files();
    pid_t server = start_server();
    test::ScopedConfig config([](platform::Config& c) { c.manifest_public_key = test::test_public_key_base64(); });
    g_pack = make_pack();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return 0;
}
