#pragma once

// Every outside party of the launcher played by a local stand-in, for the sandbox build: a
// temporary home with a Windows-like machine holding fake installs of the three bridges, the
// pack host (a signed pack with mods, a resource pack, extra files, a changelog and optional
// mods), the release host (a signed release manifest, and the Fabric metadata route), the game
// server answering the status request, and a fake game that holds "game.lock".
//
// The addresses come from the constants in force (config()): the sandbox build's table, which
// puts each host on a fixed loopback port. The servers present certificates signed by the CA
// given to HttpsServer::use_ca, the CA the sandbox build trusts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "support/fake_bridges.hpp"
#include "support/fake_exe.hpp"
#include "support/fake_game_server.hpp"
#include "support/https_server.hpp"
#include "support/pack_fixture.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::test {

struct SandboxOptions {
    // The build a published release carries (its bytes and a marker line); empty: no release
    // can be published.
    std::filesystem::path release_build;
    // After each start of the instance in the fake Prism Launcher, the fake game holds its lock
    // this long; zero: the game runs only through start_game().
    std::chrono::seconds game_seconds{0};
    // Where the home goes; empty: a new temporary folder, removed with the sandbox.
    std::filesystem::path home;
};

class Sandbox {
public:
    explicit Sandbox(SandboxOptions options = {});
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    static constexpr const char* kInstance = "Wyvernholme-SMP";

    [[nodiscard]] const std::filesystem::path& home() const { return home_; }
    [[nodiscard]] const MachineLayout& machine() const { return machine_; }
    // The launcher's data folder on this machine.
    [[nodiscard]] std::filesystem::path data_dir() const;
    // Where a launcher copy is put to run (it replaces and deletes itself there).
    [[nodiscard]] std::filesystem::path launcher_path() const { return home_ / "app" / "wyvernholme-launcher"; }
    // Copies a build of the launcher to launcher_path().
    void install_launcher(const std::filesystem::path& build) const;

    // The environment of a launcher in the sandbox: the machine's Windows variables, HOME and
    // the XDG folders inside the home, PATH with the stand-in default handler first, and the
    // given variables (display and such) on top.
    [[nodiscard]] std::vector<std::string> environment(const std::map<std::string, std::string>& extra) const;

    // The fake bridges and the stand-in for the default handler ("xdg-open"); each logs its runs.
    [[nodiscard]] const FakeExe& prism() const { return *prism_; }
    [[nodiscard]] const FakeExe& official() const { return *official_; }
    [[nodiscard]] const FakeExe& curseforge() const { return *curseforge_; }
    [[nodiscard]] const FakeExe& opener() const { return *opener_; }
    [[nodiscard]] std::filesystem::path prism_data_dir() const;
    [[nodiscard]] std::filesystem::path prism_instance_dir() const;
    [[nodiscard]] std::filesystem::path minecraft_dir() const;
    [[nodiscard]] std::filesystem::path curseforge_instance_dir() const;
    // The game folders of the three bridges for the default instance.
    [[nodiscard]] std::filesystem::path prism_game_dir() const { return prism_instance_dir() / "minecraft"; }
    [[nodiscard]] std::filesystem::path official_game_dir() const;
    [[nodiscard]] std::filesystem::path curseforge_game_dir() const { return curseforge_instance_dir(); }

    // The pack host. Edit pack() (then publish_pack()), or take the host down and up again.
    PackFixture& pack() { return *pack_; }
    void publish_pack();
    // A new revision with one more mod and a changelog entry, published.
    void publish_next_pack();
    // The bytes of a mod, resource pack or extra file of the pack as served, by its name or path.
    [[nodiscard]] std::string pack_file(const std::string& name_or_path) const;
    void set_pack_host_down(bool down);

    // The release host announces the next patch version, carrying the release build with
    // marker() appended. Once the build has been downloaded, the host announces the running
    // version again, as it would once the new build runs.
    void publish_release();
    [[nodiscard]] static std::string release_marker();
    [[nodiscard]] std::string next_version() const;

    // The fake game: holds "wyvernholme-pack/game.lock" in a game folder until stop_game().
    void start_game(const std::filesystem::path& game_dir);
    void stop_game();
    [[nodiscard]] bool game_running() const;

    [[nodiscard]] std::uint16_t pack_port() const;
    [[nodiscard]] std::uint16_t release_port() const;
    [[nodiscard]] std::uint16_t game_port() const;
    // The game server's address as the launcher names it.
    [[nodiscard]] std::string server_address() const;

    // What was made and where, a line each, for people.
    [[nodiscard]] std::string describe() const;

private:
    void make_bridges();
    void make_pack();
    void serve_release_host();
    void watch_prism_launches();

    SandboxOptions options_;
    std::optional<TempDir> temp_;
    std::filesystem::path home_;
    MachineLayout machine_;
    std::unique_ptr<FakeExe> prism_, official_, curseforge_, opener_;

    std::unique_ptr<HttpsServer> pack_host_;
    std::unique_ptr<HttpsServer> release_host_;
    std::unique_ptr<PackFixture> pack_;
    std::map<std::string, std::string> pack_files_;
    std::unique_ptr<FakeGameServer> game_server_;

    mutable std::mutex mutex_;
    bool released_ = false;
    bool release_downloaded_ = false;
    std::string release_body_;
    std::optional<platform::FileHandle> game_lock_;

    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace wyvern::test
