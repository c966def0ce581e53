/*
 * Builds a sandbox home, either a new temporary folder or a given one, lays out a Windows-like
 * machine under it with fake bridge programs, and starts two TLS servers and a game-status server
 * on ports read from config(). The pack host gets deterministic file bytes kept in pack_files_, so
 * tests can compare what was installed with what was served. The release manifest is computed on
 * each request from state guarded by mutex_: publish_release() sets it, and the download route
 * marks it fetched. A watcher thread, started only for a positive game_seconds, polls the fake
 * Prism Launcher's runs and holds game.lock for that long after each launch.
 */
#include "support/sandbox.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "files/url.hpp"
#include "platform/config.hpp"
#include "support/signer.hpp"

namespace wyvern::test {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Written as-is into the one artifact a published release manifest carries.
constexpr const char* kReleasePlatform = "windows";
constexpr const char* kReleaseArch = "x86_64";

// Throws when check_https_url rejects the text or the URL has no explicit port, so a config
// without a fixed port fails while the sandbox is being built.
std::uint16_t port_of(const std::string& url_text) {
    auto url = files::check_https_url(url_text);
    if (!url || !url->port()) throw std::runtime_error("sandbox: no loopback port in " + url_text);
    return *url->port();
}

// Bytes that stand for a file of `size` bytes: its name, then a filler that differs per name.
std::string file_bytes(const std::string& name, std::size_t size) {
    // The name and a newline come first. When `size` is shorter than that, resize() cuts it off,
    // so "a.jar" with size 3 gives "a.j".
    std::string out = name + "\n";
    out.reserve(size);
    unsigned char seed = 0;
    // The seed wraps at 8 bits. For "ab": 97, then (97*31+98) mod 256 = 33, so byte 3 (just after
    // "ab\n") is 3*13+33+0 = 72.
    for (char c : name) seed = static_cast<unsigned char>(seed * 31 + static_cast<unsigned char>(c));
    // The i/4093 term shifts the pattern every 4093 bytes, so the filler does not simply repeat
    // with period 256.
    for (std::size_t i = out.size(); i < size; ++i) out.push_back(static_cast<char>((i * 13 + seed + i / 4093) & 0xFF));
    out.resize(size);
    return out;
}

// For example, "latest/download/launcher.json" becomes
// "/<release_repository>/releases/latest/download/launcher.json".
std::string release_path(const std::string& tail) {
    return "/" + platform::config().release_repository + "/releases/" + tail;
}

// {"kind": ..., "version": ..., "artifacts": [...]} signed with the test key.
std::string signed_release(const std::string& version, const std::optional<ordered_json>& artifact) {
    // ordered_json keeps kind, version, artifacts in this order in dump(), so the same inputs give
    // the same signed text. With no artifact the list stays empty.
    ordered_json manifest = {{"kind", "wyvernholme-launcher"}, {"version", version}};
    manifest["artifacts"] = ordered_json::array();
    if (artifact) manifest["artifacts"].push_back(*artifact);
    return make_envelope(manifest.dump());
}

}  // namespace

// With an empty home, temp_ owns a new folder; declared before home_, it is built first.
Sandbox::Sandbox(SandboxOptions options) : options_(std::move(options)) {
    if (options_.home.empty()) {
        temp_.emplace();
        home_ = temp_->path();
    } else {
        home_ = options_.home;
        fs::create_directories(home_);
    }
    // The machine's folders all live under home/machine; the loop below creates the ones the
    // bridges and launcher need.
    machine_ = MachineLayout{home_ / "machine"};
    for (const auto& dir : {home_ / "app", home_ / "home", home_ / "bin", machine_.appdata(), machine_.localappdata(),
                            machine_.program_files()})
        fs::create_directories(dir);
    // Bridges come before the servers. make_pack() below needs pack_host_ to exist, and
    // serve_release_host() needs release_host_.
    make_bridges();

    pack_host_ = std::make_unique<HttpsServer>(HttpsServer::Tls::on, pack_port());
    release_host_ = std::make_unique<HttpsServer>(HttpsServer::Tls::on, release_port());
    make_pack();
    serve_release_host();
    // The 3/20 player count here is also what describe() prints.
    const std::string status = R"j({"version": {"name": "Wyvernholme 26.3", "protocol": 800},)j"
                               R"j( "players": {"online": 3, "max": 20},)j"
                               R"j( "description": {"text": "Wyvernholme SMP (sandbox)"}})j";
    game_server_ = std::make_unique<FakeGameServer>(FakeGameServer::Mode::reply, FakeGameServer::status_reply(status),
                                                    FakeGameServer::Family::v4, game_port());
    // The thread captures this, so the destructor must stop and join it before any member goes
    // away.
    if (options_.game_seconds.count() > 0) watcher_ = std::thread([this] { watch_prism_launches(); });
}

Sandbox::~Sandbox() {
    // The watcher checks stopping_ once per 200 ms loop, so the join can wait that long.
    // stop_game() runs after the join, so the thread cannot take the lock again.
    stopping_ = true;
    if (watcher_.joinable()) watcher_.join();
    stop_game();
}

fs::path Sandbox::data_dir() const { return machine_.localappdata() / "Wyvernholme SMP Launcher"; }

void Sandbox::install_launcher(const fs::path& build) const {
    // An existing copy is replaced, and mode 0755 makes the copy executable.
    fs::copy_file(build, launcher_path(), fs::copy_options::overwrite_existing);
    fs::permissions(launcher_path(), fs::perms(0755));
}

// Entries go through a std::map, so later writes win: machine variables, then the home-based ones,
// then `extra`. The output is sorted by name. Although const, this creates the run and tmp
// folders, with run limited to its owner.
std::vector<std::string> Sandbox::environment(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : machine_.environment()) env[name] = value;
    const fs::path user_home = home_ / "home";
    env["HOME"] = user_home.string();
    env["XDG_CONFIG_HOME"] = (user_home / ".config").string();
    env["XDG_CACHE_HOME"] = (user_home / ".cache").string();
    env["XDG_DATA_HOME"] = (user_home / ".local" / "share").string();
    const fs::path runtime = home_ / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    env["XDG_RUNTIME_DIR"] = runtime.string();
    env["TMPDIR"] = (home_ / "tmp").string();
    fs::create_directories(home_ / "tmp");
    // The stand-in default handler first; the system's folders for sh, sleep and rm.
    env["PATH"] = (home_ / "bin").string() + ":/usr/local/bin:/usr/bin:/bin";
    // A fixed locale, whatever the test runner's own is.
    env["LANG"] = "C.UTF-8";
    for (const auto& [name, value] : extra) env[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

void Sandbox::make_bridges() {
    // Prism Launcher in the per-user programs folder, its data in APPDATA with one account.
    prism_ = std::make_unique<FakeExe>(machine_.localappdata() / "Programs" / "PrismLauncher" / "prismlauncher.exe");
    // Prism gets a data folder with one account and an instances folder, so it looks already set
    // up.
    make_prism_data_dir(prism_data_dir(), {.accounts = accounts_with_one_account(), .instances = true});
    // The official launcher's desktop form, with its game folder.
    official_ = std::make_unique<FakeExe>(machine_.program_files() / "Minecraft Launcher" / "MinecraftLauncher.exe");
    // An empty profile list in the official launcher's game folder.
    write_file(minecraft_dir() / "launcher_profiles.json", R"({"profiles": {}, "version": 3})");
    // The CurseForge app and its default instances folder.
    curseforge_ =
        std::make_unique<FakeExe>(machine_.localappdata() / "Programs" / "CurseForge Windows" / "CurseForge.exe");
    // Only the CurseForge instances folder is made; no instance is placed in it.
    fs::create_directories(machine_.userprofile() / "curseforge" / "minecraft" / "Instances");
    // What the launcher would open with the desktop's default program is only recorded.
    opener_ = std::make_unique<FakeExe>(home_ / "bin" / "xdg-open");
}

fs::path Sandbox::prism_data_dir() const { return machine_.appdata() / "PrismLauncher"; }
fs::path Sandbox::prism_instance_dir() const { return prism_data_dir() / "instances" / kInstance; }
fs::path Sandbox::minecraft_dir() const { return machine_.appdata() / ".minecraft"; }
fs::path Sandbox::curseforge_instance_dir() const {
    return machine_.userprofile() / "curseforge" / "minecraft" / "Instances" / kInstance;
}
// Unlike the other two bridges, this game folder lies inside the launcher's own data folder.
fs::path Sandbox::official_game_dir() const { return data_dir() / "instances" / kInstance / "minecraft"; }

void Sandbox::make_pack() {
    pack_ = std::make_unique<PackFixture>(*pack_host_);
    auto& m = pack_->manifest;
    m["minecraft"] = "26.3.1";
    m["fabric"] = "0.20.2";
    m["changelog"] =
        "Rev. 1 · Apertura de la temporada\n"
        "- Nuevo spawn en Wyvernholme con el mercado y el puerto.\n"
        "- Sodium y Lithium para más FPS.\n"
        "- Distant Horizons opcional (desactivado por defecto).";
    // Bytes are stored in pack_files_ first and the same string is handed to the fixture, so
    // pack_file() returns exactly what is served.
    auto add = [&](const std::string& name, std::size_t size) {
        pack_files_[name] = file_bytes(name, size);
        pack_->add_mod(name, pack_files_[name]);
    };
    add("fabric-api-0.119.2.jar", 2'184'311);
    add("sodium-fabric-0.6.13.jar", 1'043'772);
    add("lithium-fabric-0.15.1.jar", 742'118);
    add("wyvernholme-core-1.4.0.jar", 388'940);
    const std::string zoomify = "zoomify-2.14.2.jar";
    pack_files_[zoomify] = file_bytes(zoomify, 512'330);
    // The flag gives the default choice: Zoomify on, Distant Horizons off. The label is set on the
    // JSON entry that add_optional_mod returns.
    pack_->add_optional_mod(zoomify, pack_files_[zoomify], "zoomify", true)["optional"]["label"] = "Zoomify";
    const std::string horizons = "distant-horizons-2.3.0.jar";
    pack_files_[horizons] = file_bytes(horizons, 3'406'872);
    pack_->add_optional_mod(horizons, pack_files_[horizons], "distant-horizons", false)["optional"]["label"] =
        "Distant Horizons";
    // Stored under the key "Resource Pack", but its bytes are seeded from the zip name.
    pack_files_["Resource Pack"] = file_bytes("Wyvernholme-Resources.zip", 3'145'728);
    pack_->set_resource_pack(pack_files_["Resource Pack"]);
    // Extra files are keyed by their pack path and carry a policy, such as "managed" or
    // "default_once".
    auto file = [&](const std::string& path, std::size_t size, std::string_view policy) {
        pack_files_[path] = file_bytes(path, size);
        pack_->add_file(path, pack_files_[path], policy);
    };
    file("config/wyvernholme-client.toml", 1'204, "managed");
    file("shaderpacks/Wyvernholme-Default.zip", 1'572'864, "managed");
    file("config/options-defaults.txt", 640, "default_once");
    // Nothing is visible on the host until this call.
    pack_->publish();
}

void Sandbox::publish_pack() { pack_->publish(); }

void Sandbox::publish_next_pack() {
    auto& m = pack_->manifest;
    // get<int> throws when "revision" is missing or not a number. From revision 1 this yields 2, a
    // mod "wyvernholme-events-2.0.jar" of 204802 bytes, and a changelog entry placed above the
    // older text.
    const int revision = m["revision"].get<int>() + 1;
    m["revision"] = revision;
    const std::string name = "wyvernholme-events-" + std::to_string(revision) + ".0.jar";
    pack_files_[name] = file_bytes(name, 204'800 + static_cast<std::size_t>(revision));
    pack_->add_mod(name, pack_files_[name]);
    m["changelog"] = "Rev. " + std::to_string(revision) + " · Eventos de temporada\n- Nuevo mod: " + name + "\n\n" +
                     m["changelog"].get<std::string>();
    pack_->publish();
}

// at() throws std::out_of_range for a name the pack does not hold.
std::string Sandbox::pack_file(const std::string& name_or_path) const { return pack_files_.at(name_or_path); }

void Sandbox::set_pack_host_down(bool down) { pack_host_->set_down(down); }

void Sandbox::serve_release_host() {
    const auto& config = platform::config();
    // The body is recomputed under mutex_ on each request, so a call to publish_release() or a
    // download changes the next answer.
    release_host_->serve_computed(release_path("latest/download/launcher.json"), [this] {
        std::lock_guard lock(mutex_);
        // The next version is announced only between publish_release() and the first fetch of the
        // build. After that, the running version is announced with no artifacts.
        if (released_ && !release_downloaded_) {
            ordered_json artifact = {{"platform", kReleasePlatform}, {"arch", kReleaseArch},
                                     {"url", release_host_->url(release_path("download/v" + next_version() +
                                                                             "/wyvernholme-launcher"))},
                                     {"size", release_body_.size()}, {"sha256", sha256_hex(release_body_)}};
            return signed_release(next_version(), artifact);
        }
        return signed_release(platform::config().program_version, std::nullopt);
    });
    // The Fabric loader profile for the pack's versions and for the built-in fallback ones.
    for (const auto& [minecraft, loader] : {std::pair<std::string, std::string>{"26.3.1", "0.20.2"},
                                            {config.fallback_minecraft_version, config.fallback_fabric_version}}) {
        ordered_json profile = {{"id", "fabric-loader-" + loader + "-" + minecraft},
                                {"inheritsFrom", minecraft},
                                {"type", "release"},
                                {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                                {"arguments", {{"game", ordered_json::array()}, {"jvm", ordered_json::array()}}},
                                {"libraries", ordered_json::array()}};
        release_host_->serve("/v2/versions/loader/" + minecraft + "/" + loader + "/profile/json", profile.dump(2));
    }
}

// Appended to the release build, so the served bytes differ from the build file.
std::string Sandbox::release_marker() { return "\n#wyvernholme-sandbox-release\n"; }

std::string Sandbox::next_version() const {
    std::string version = platform::config().program_version;
    auto dot = version.rfind('.');
    // The last dotted component is raised by one: "1.4.9" becomes "1.4.10". With no dot, rfind
    // gives npos and dot+1 wraps to 0, so "7" becomes "8". stoul throws when that component is not
    // a number.
    return version.substr(0, dot + 1) + std::to_string(std::stoul(version.substr(dot + 1)) + 1);
}

void Sandbox::publish_release() {
    if (options_.release_build.empty()) throw std::runtime_error("sandbox: no build to release");
    std::string body = read_file(options_.release_build) + release_marker();
    const std::string path = release_path("download/v" + next_version() + "/wyvernholme-launcher");
    {
        // State is set before the download route is served, so the manifest never announces a
        // build the host cannot give.
        std::lock_guard lock(mutex_);
        release_body_ = body;
        released_ = true;
        release_downloaded_ = false;
    }
    // Each fetch sets release_downloaded_ again. A second publish re-serves the same path with
    // fresh state.
    release_host_->serve_computed(path, [this] {
        std::lock_guard lock(mutex_);
        release_downloaded_ = true;
        return release_body_;
    });
}

void Sandbox::start_game(const fs::path& game_dir) {
    // Only one game lock is held at a time; an earlier game is ended first.
    stop_game();
    const fs::path lock = game_dir / "wyvernholme-pack" / "game.lock";
    fs::create_directories(lock.parent_path());
    auto& p = platform::platform();
    auto file = p.open_lock_file(lock);
    if (!file) throw std::runtime_error("fake game: " + file.error().one_line());
    auto locked = p.try_lock_exclusive(*file);
    // Throws unless the lock was acquired right away. It is taken outside mutex_ and only stored
    // under it.
    if (!locked || *locked != platform::LockAttempt::acquired) throw std::runtime_error("fake game: lock refused");
    std::lock_guard guard(mutex_);
    game_lock_ = std::move(*file);
}

void Sandbox::stop_game() {
    std::lock_guard guard(mutex_);
    // Dropping the stored handle; game_running() then reports false.
    game_lock_.reset();
}

bool Sandbox::game_running() const {
    std::lock_guard guard(mutex_);
    return game_lock_.has_value();
}

void Sandbox::watch_prism_launches() {
    // `seen` counts runs already handled, so each logged run starts the game at most once.
    std::size_t seen = 0;
    bool timed = false;
    auto until = std::chrono::steady_clock::now();
    while (!stopping_) {
        auto runs = prism_->runs();
        for (; seen < runs.size(); ++seen) {
            const auto& args = runs[seen];
            auto at = std::find(args.begin(), args.end(), "-l");
            // Only runs with "-l" followed by an instance name start the game; others are skipped.
            if (at == args.end() || at + 1 == args.end()) continue;
            // The game runs in the started instance's folder.
            start_game(prism_data_dir() / "instances" / *(at + 1) / "minecraft");
            // Each launch restarts the timer. With 5 seconds, launches at t=0 and t=3 keep the
            // lock until about t=8.
            until = std::chrono::steady_clock::now() + options_.game_seconds;
            timed = true;
        }
        if (timed && std::chrono::steady_clock::now() >= until) {
            stop_game();
            timed = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::uint16_t Sandbox::pack_port() const { return port_of(platform::config().pack_manifest_url); }
// A slash is appended before parsing, as the host is stored without a path.
std::uint16_t Sandbox::release_port() const { return port_of(platform::config().release_host + "/"); }
std::uint16_t Sandbox::game_port() const { return platform::config().default_server_port; }
std::string Sandbox::server_address() const {
    return platform::config().default_server_host + ":" + std::to_string(game_port());
}

// One line per party, with the folders and logs a person would open by hand.
std::string Sandbox::describe() const {
    std::ostringstream out;
    out << "home              " << home_.string() << "\n"
        << "data folder       " << data_dir().string() << "\n"
        << "pack host         " << pack_->manifest_url() << " (revision " << pack_->manifest["revision"] << ")\n"
        << "release host      " << release_host_->url(release_path("latest/download/launcher.json")) << "\n"
        << "game server       " << server_address() << " (3/20 players)\n"
        << "Prism Launcher    " << prism_->path().string() << " (runs: " << prism_->log().string() << ")\n"
        << "Minecraft Launch. " << official_->path().string() << "\n"
        << "CurseForge        " << curseforge_->path().string() << "\n"
        << "opened files/URLs " << opener_->log().string() << "\n";
    return out.str();
}

}  // namespace wyvern::test
