// Pack install against a real web server: Debian's nginx, started and stopped by this program,
// serves a generated pack over TLS on loopback ports (one offering HTTP/2, one HTTP/1.1 only),
// with a certificate made at run time. Its workers are processes of their own, so this
// process's memory is the installer's.
//
//   install_empty/h2, install_empty/http1   install into an empty game folder and cache
//   curl_parallel/h2, curl_parallel/http1   `curl --parallel --parallel-max 8` fetching the same files
//   curl_sequential                         one `curl` fetching them one after the other
//   durable_writes                          the least an install that flushes its files costs here:
//                                           every file written twice from memory, each flushed
//   reinstall, sha256sum                    install again when nothing changed; `sha256sum` over the files
// (The same with 10,000 small files: bench_resync.)
//
// Each runs 5 times; the closing table gives the medians and every goal's ratio, measured in
// this run. peak_rss_mib is the process's peak resident memory during the benchmark (VmHWM,
// reset first). WYVERN_BENCH_MODS and WYVERN_BENCH_MOD_KIB change the mods (200 of 2 MiB), to
// show that memory does not follow their number or size. Needs nginx: scripts/setup-deps bench.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "bench_support.hpp"
#include "files/worker_pool.hpp"
#include "pack/installer.hpp"
#include "pack/validate.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"
#include "support/https_server.hpp"
#include "support/pack_fixture.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"

// Handed to posix_spawn so that nginx starts with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace wyvern;

// The mod count and size are read from WYVERN_BENCH_MODS and WYVERN_BENCH_MOD_KIB in main before
// make_files runs, so changing them later would leave the served files and g_total_bytes out of
// step.
std::size_t g_mods = 200;
std::size_t g_mod_size = 2 * 1024 * 1024;
// The extras are numbered after the mods, so with 200 mods they are config/extra-200.bin to
// config/extra-219.bin.
constexpr std::size_t kExtras = 20;
constexpr std::size_t kExtraSize = 64 * 1024;
// Each registered benchmark runs this many times, one iteration each, and summary prints this
// count beside the medians.
constexpr int kRepetitions = 5;

// One temporary folder for the whole run, holding nginx's files and the served root; it is created
// on the first call.
test::TempDir& workspace() {
    static test::TempDir dir;
    return dir;
}

// std::exit still destroys static objects already built, so a started nginx() gets its SIGTERM on
// the way out.
void die(const std::string& text) {
    std::cerr << text << "\n";
    std::exit(1);
}

// ---- the web server ----

std::uint16_t free_port() {
    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname then reads
    // back before the socket is closed.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        die("no free loopback port");
    ::close(s);
    return ntohs(address.sin_port);
}

// A connect that succeeds means something is listening on that loopback port; the socket is closed
// at once either way.
bool accepts(std::uint16_t port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

// nginx in the foreground (its master is our child), serving `root` on two loopback ports.
class Nginx {
public:
    // Writes a fresh certificate, configuration and port pair each time, then blocks until both
    // ports accept connections or exits the program.
    void start(const fs::path& root) {
        const fs::path dir = workspace() / "nginx";
        fs::create_directories(dir);
        // curl_fetch points --cacert at test::HttpsServer::ca_file(), so the identity written here
        // has to match it.
        test::HttpsServer::write_server_identity(dir / "cert.pem", dir / "key.pem");
        h2_port = free_port();
        http1_port = free_port();
        // With "daemon off" the master stays our direct child, so the destructor can signal and
        // reap it; the temp paths and pid file are kept under `dir`.
        std::ofstream(dir / "nginx.conf") << "daemon off;\n"
                                          << "worker_processes auto;\n"
                                          << "pid " << (dir / "nginx.pid").string() << ";\n"
                                          << "error_log " << (dir / "error.log").string() << " error;\n"
                                          << "events { worker_connections 1024; }\n"
                                          << "http {\n"
                                          << "  access_log off;\n"
                                          << "  default_type application/octet-stream;\n"
                                          << "  client_body_temp_path " << (dir / "body").string() << ";\n"
                                          << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
                                          << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
                                          << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
                                          << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
                                          << "  ssl_certificate " << (dir / "cert.pem").string() << ";\n"
                                          << "  ssl_certificate_key " << (dir / "key.pem").string() << ";\n"
                                          << "  root " << root.string() << ";\n"
                                          << "  server { listen 127.0.0.1:" << h2_port << " ssl http2; }\n"
                                          << "  server { listen 127.0.0.1:" << http1_port << " ssl; }\n"
                                          << "}\n";
        // A fixed path is used, and the program exits early when it cannot be executed.
        const char* program = "/usr/sbin/nginx";
        if (::access(program, X_OK) != 0) die("nginx is missing: run scripts/setup-deps bench");
        // -p makes `dir` nginx's prefix and -e sends its startup errors to the same log before the
        // configuration is read.
        std::vector<std::string> args = {program, "-p", dir.string(), "-c", (dir / "nginx.conf").string(),
                                         "-e", (dir / "error.log").string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program, nullptr, nullptr, argv.data(), environ) != 0) die("nginx did not start");
        // Polls every 10 ms, up to 1,000 times (about 10 s), until both listeners answer.
        for (int i = 0; i < 1000 && !(accepts(h2_port) && accepts(http1_port)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!accepts(h2_port) || !accepts(http1_port)) die("nginx does not answer; see " + (dir / "error.log").string());
    }
    // pid_ stays 0 when start never spawned anything, so nothing is killed; otherwise it waits for
    // the master to exit after SIGTERM.
    ~Nginx() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    // Both ports are chosen in start and are 0 before it; make_pack and curl_fetch read them.
    std::uint16_t h2_port = 0;
    std::uint16_t http1_port = 0;

private:
    pid_t pid_ = 0;
};

// The single nginx instance, built on first use and stopped when static objects are destroyed at
// exit.
Nginx& nginx() {
    static Nginx server;
    return server;
}

std::string url(std::uint16_t port, const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

// ---- the generated packs ----

struct Served {
    // Used both for the file's location under www() and for its URL on either port.
    std::string path;  // below the server's root, from "/"
    // Either "mods/mod-<i>.jar" or "config/extra-<i>.bin"; make_pack chooses the manifest section
    // by this prefix.
    std::string manifest_path;
    std::size_t size = 0;
    std::string sha256;
};

// Writes a file of `size` bytes (a header naming the file, then filler bytes) in
// small blocks, so that setting up does not raise this process's memory; returns its SHA-256.
std::string write_sample(const fs::path& path, std::string_view header, std::size_t size) {
    fs::create_directories(path.parent_path());
    // The whole file is streamed in blocks of at most 64 KiB plus the header, hashing each block
    // as it is written, so memory stays small whatever the size.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::string block;
    for (std::size_t offset = 0; offset < size;) {
        // Only the first block begins with the header, cut to `size` if the file is shorter than
        // it.
        block = offset == 0 ? std::string(header.substr(0, size)) : "";
        // The filler makes up the rest of the block: for a 2 MiB file with the 7-byte header "file
        // 0\n", the first block is 7 + 65,536 bytes, and each later block takes min(65,536, what
        // remains), so the file ends at exactly `size`.
        block += test::HttpsServer::pattern_bytes(std::min<std::size_t>(64 * 1024, size - offset - block.size()));
        EVP_DigestUpdate(ctx, block.data(), block.size());
        std::fwrite(block.data(), 1, block.size(), out);
        offset += block.size();
    }
    std::fclose(out);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return platform::to_hex(digest, length);
}

// The server's root, created by make_files through write_sample and passed to nginx in main.
const fs::path& www() {
    static const fs::path root = workspace() / "www";
    return root;
}

// The large pack: the mods and 20 extra files, each of its own content.
std::vector<Served> g_files;
// The sum of all file sizes, which each benchmark reports as bytes processed; with the defaults
// that is 200 × 2 MiB + 20 × 64 KiB.
std::uint64_t g_total_bytes = 0;

// Runs once, before nginx starts and before any pack is made, because make_pack reads the hashes
// and sizes gathered here.
void make_files() {
    for (std::size_t i = 0; i < g_mods + kExtras; ++i) {
        Served f;
        bool mod = i < g_mods;
        f.size = mod ? g_mod_size : kExtraSize;
        f.path = "/files/" + std::to_string(i);
        f.manifest_path = mod ? "mods/mod-" + std::to_string(i) + ".jar" : "config/extra-" + std::to_string(i) + ".bin";
        f.sha256 = write_sample(www() / ("files/" + std::to_string(i)), "file " + std::to_string(i) + "\n", f.size);
        g_total_bytes += f.size;
        g_files.push_back(std::move(f));
    }
}

// Builds one manifest whose URLs all point at `port`, which is why main makes one pack for each
// protocol.
records::Pack make_pack(std::uint16_t port) {
    nlohmann::ordered_json m = {{"kind", "wyvernholme-pack"}, {"revision", 1}, {"minecraft", "1.21.4"},
                                {"fabric", "0.16.10"}, {"mods", nlohmann::ordered_json::array()},
                                {"files", nlohmann::ordered_json::array()}};
    for (const auto& f : g_files) {
        // Mods take their name from the path after "mods/" (mod-3.jar), while other files keep the
        // whole relative path.
        nlohmann::ordered_json entry = {{"size", f.size}, {"sha256", f.sha256}, {"url", url(port, f.path)}};
        if (f.manifest_path.starts_with("mods/")) {
            entry["name"] = f.manifest_path.substr(5);
            m["mods"].push_back(entry);
        } else {
            entry["path"] = f.manifest_path;
            m["files"].push_back(entry);
        }
    }
    // The manifest goes through the same envelope parsing and validation as a published one; a
    // rejected pack ends the program.
    auto pack = pack::parse_and_validate_pack(test::make_envelope(m.dump()));
    if (!pack) die(pack.error().one_line());
    return *pack;
}

// Filled in main with "h2" and "http1" before any benchmark runs; .at() elsewhere relies on both
// keys being present.
std::map<std::string, records::Pack> g_packs;  // by protocol

// Any failed install ends the whole program rather than skipping one benchmark.
void install_or_die(const records::Pack& pack, const fs::path& data, const fs::path& game) {
    auto r = pack::install_pack(pack, data, game, records::Settings{}, false, {});
    if (!r) die(r.error().one_line());
}

// A data and a game folder after one install.
struct Installed {
    test::TempDir dirs;
    fs::path data = dirs / "data";
    fs::path game = dirs / "game";
    // Only the data folder is created here; install_pack gets the game folder path as it stands.
    Installed() { fs::create_directories(data); }
};

// The first call performs one full install from the h2 pack. The static initialisation runs only
// once, so reinstall and sha256sum share the same installed folders.
Installed& installed() {
    static Installed once;
    static bool done = (install_or_die(g_packs.at("h2"), once.data, once.game), true);
    (void)done;
    return once;
}

// ---- the benchmarks ----

void report(benchmark::State& state, std::uint64_t bytes, bool memory) {
    // Each repetition is one iteration, so this reports the pack's total bytes over that run's
    // time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    // Only installer runs record memory. curl and sha256sum run as child processes, whose memory
    // this process's VmHWM does not include.
    if (memory) state.counters["peak_rss_mib"] = bench::peak_rss_mib();
}

void install_empty(benchmark::State& state, const std::string& protocol) {
    const auto& pack = g_packs.at(protocol);
    // Called again at the start of each repetition, so each repetition's maximum reflects that run
    // alone.
    bench::reset_peak_rss();
    for (auto _ : state) {
        // Making the folders before the install and removing them afterwards, when the TempDir
        // leaves scope, both happen while timing is paused; only install_or_die is measured.
        state.PauseTiming();
        {
            test::TempDir dirs;
            fs::create_directories(dirs / "data");
            state.ResumeTiming();
            install_or_die(pack, dirs / "data", dirs / "game");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    report(state, g_total_bytes, true);
}

// Any nonzero status from the shell, including curl's --fail on an HTTP error, marks the benchmark
// as skipped with the command shown.
void run_or_fail(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void curl_fetch(benchmark::State& state, std::uint16_t port, bool parallel) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            test::TempDir out;
            // The URL and output pairs are written to a config file while timing is paused, so the
            // timed command line stays short and only the transfer is measured.
            std::ofstream config(out / "curl.cfg");
            for (std::size_t i = 0; i < g_files.size(); ++i)
                config << "url = \"" << url(port, g_files[i].path) << "\"\noutput = \"" << (out / std::to_string(i)).string()
                       << "\"\n";
            config.close();
            std::string command = "curl -sS --no-progress-meter --fail " + std::string(parallel ? "--parallel --parallel-max 8 " : "") +
                                  "--cacert '" + test::HttpsServer::ca_file().string() + "' -K '" +
                                  (out / "curl.cfg").string() + "'";
            state.ResumeTiming();
            run_or_fail(state, command);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    report(state, g_total_bytes, false);
}

// What any install that flushes each file to the disk, as the installer must (the cache entry and
// the game folder's copy), costs on this machine at the least: the pack's files written twice
// from memory, each flushed, by as many threads as the installer's workers, with no network and
// no hashing.
void durable_writes(benchmark::State& state) {
    // One 256 KiB block is reused for every write: a 2 MiB mod takes eight writes, and a 64 KiB
    // extra takes one cut to 65,536 bytes.
    const std::string block = test::HttpsServer::pattern_bytes(256 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        {
            test::TempDir out;
            fs::create_directories(out / "cache");
            fs::create_directories(out / "game");
            state.ResumeTiming();
            {
                files::WorkerPool workers;
                std::vector<files::WorkerPool::Job> jobs;
                // Two jobs for each file, one into "cache" and one into "game", matching the two
                // copies an install writes.
                for (const char* folder : {"cache", "game"})
                    for (std::size_t i = 0; i < g_files.size(); ++i)
                        jobs.push_back({i, [&, folder, i] {
                                            auto temp = platform::TempFile::create_in(out / folder);
                                            if (!temp) return;
                                            // Each file is written to a temporary file, synced,
                                            // then persisted under its index; a file that cannot
                                            // be created is silently left out.
                                            for (std::size_t done = 0; done < g_files[i].size; done += block.size())
                                                (void)temp->write_all(std::string_view(block).substr(
                                                    0, std::min(block.size(), g_files[i].size - done)));
                                            (void)temp->sync();
                                            (void)temp->persist(out / folder / std::to_string(i));
                                        }});
                // The pool lives in its own block, so its destruction at the closing brace is
                // timed along with the writes.
                workers.post_all(std::move(jobs));
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    report(state, g_total_bytes, false);
}

// The first call to installed() does the initial install before the loop, so only the installs
// that follow are timed.
void reinstall(benchmark::State& state) {
    auto& done = installed();
    bench::reset_peak_rss();
    for (auto _ : state) install_or_die(g_packs.at("h2"), done.data, done.game);
    report(state, g_total_bytes, true);
}

// Hashes every file in the installed game folder and throws away the output, as the measure a
// no-op re-sync is compared with.
void sha256sum(benchmark::State& state) {
    auto& done = installed();
    for (auto _ : state)
        run_or_fail(state, "cd '" + done.game.string() + "' && sha256sum mods/* config/* > /dev/null");
    report(state, g_total_bytes, false);
}

void register_all() {
    auto add = [](const char* name, auto fn) {
        // A "max" statistic is added to the aggregates so the reporter keeps each counter's
        // largest value across the repetitions.
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->ComputeStatistics("max", bench::MedianReporter::max_of);
    };
    // Registration order is run order, so each install_empty run comes right before the curl run
    // for the same protocol.
    add("install_empty/h2", [](benchmark::State& s) { install_empty(s, "h2"); });
    add("curl_parallel/h2", [](benchmark::State& s) { curl_fetch(s, nginx().h2_port, true); });
    add("install_empty/http1", [](benchmark::State& s) { install_empty(s, "http1"); });
    add("curl_parallel/http1", [](benchmark::State& s) { curl_fetch(s, nginx().http1_port, true); });
    add("curl_sequential", [](benchmark::State& s) { curl_fetch(s, nginx().h2_port, false); });
    add("durable_writes", durable_writes);
    add("reinstall", reinstall);
    add("sha256sum", sha256sum);
}

void summary(const bench::MedianReporter& r) {
    // A benchmark left out by a --benchmark_filter reads as 0 ms here.
    auto ms = [&](const char* name) { return r.median_ms(name); };
    std::printf("\nMedians of %d runs:\n", kRepetitions);
    // medians() is a std::map, so rows print in name order rather than run order.
    for (const auto& [name, value] : r.medians()) std::printf("  %-22s %9.1f ms\n", name.c_str(), value);
    auto ratio = [](const char* what, double value, const char* goal) {
        std::printf("  %-52s %6.2f   (goal %s)\n", what, value, goal);
    };
    std::printf("\n");
    ratio("no-op re-sync / sha256sum, large files", ms("reinstall") / ms("sha256sum"), "<= 0.10");
    // Dividing curl's time by the installer's gives a speed ratio, where 1.0 means the installer
    // is as fast as curl.
    ratio("install speed / curl --parallel, HTTP/2", ms("curl_parallel/h2") / ms("install_empty/h2"), ">= 1.0");
    ratio("install speed / curl --parallel, HTTP/1.1", ms("curl_parallel/http1") / ms("install_empty/http1"), ">= 1.0");
    ratio("install speed (HTTP/2) / one sequential curl", ms("curl_sequential") / ms("install_empty/h2"), ">= 2.0");
    ratio("install speed (HTTP/2) / flushed writes of both copies", ms("durable_writes") / ms("install_empty/h2"),
          "none: 1 is this disk's limit");
    // Only benchmarks that set peak_rss_mib, install_empty and reinstall, show a memory line.
    for (const auto& [name, counters] : r.maxima())
        if (auto it = counters.find("peak_rss_mib"); it != counters.end())
            std::printf("  peak memory, %-39s %6.1f MiB   (goal < 64)\n", name.c_str(), it->second);
}

}  // namespace

int main(int argc, char** argv) {
    // Overrides are read before make_files, so the generated files and the total size follow them.
    if (const char* n = std::getenv("WYVERN_BENCH_MODS")) g_mods = std::stoul(n);
    if (const char* kib = std::getenv("WYVERN_BENCH_MOD_KIB")) g_mod_size = std::stoul(kib) * 1024;
    make_files();
    nginx().start(www());
    // The key is set before make_pack validates either pack and stays in place until main returns.
    test::ScopedConfig config([](platform::Config& c) { c.manifest_public_key = test::test_public_key_base64(); });
    g_packs.emplace("h2", make_pack(nginx().h2_port));
    g_packs.emplace("http1", make_pack(nginx().http1_port));

    // Initialize runs after the setup above and before the benchmarks are registered.
    benchmark::Initialize(&argc, argv);
    register_all();
    bench::MedianReporter reporter;
    // The reporter keeps the medians and maxima that summary reads once every benchmark has run.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}
