/*
 * Builds the shared fixture of the bridge tests. It publishes the pack on the test's HTTPS server,
 * serves the Fabric loader profile for the pack's versions from that same server, and points the
 * pack config's Fabric metadata host there. The add_ helpers place fake launcher executables at
 * their expected spots in the fake machine. The path helpers name where each launcher keeps the
 * instance or instance list that the tests inspect.
 */
#include "support/bridge_world.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace wyvern::test {
namespace fs = std::filesystem;

// data_dir can be built from `machine` here because members are initialized in declaration order,
// and machine is declared first.
BridgeWorld::BridgeWorld(fs::path data_dir_in_machine, const std::function<void(platform::Config&)>& edit)
    : data_dir(machine / data_dir_in_machine) {
    pack.add_mod("sodium.jar", "sodium bytes");
    pack.add_mod("lithium.jar", "lithium bytes");
    pack.set_resource_pack("resource pack bytes");
    pack.add_file("config/wyvern.toml", "a = 1");
    pack.manifest["server"] = kWorldServer;
    // Publishing comes after every file and the manifest's server are set, so the one published
    // revision holds them all.
    pack.publish();
    server.serve("/v2/versions/loader/1.21.4/0.16.10/profile/json",
                 R"({"id": "fabric-loader-0.16.10-1.21.4", "inheritsFrom": "1.21.4", "mainClass": "K"})");
    // The caller's edit runs after the Fabric host is set, so it can override that as well.
    config.emplace(pack, [&](platform::Config& c) {
        c.fabric_meta_host = server.origin();
        if (edit) edit(c);
    });
    fs::create_directories(data_dir);
}

void BridgeWorld::expect_pack_in(const fs::path& game_dir) const {
    EXPECT_EQ(read_file(game_dir / "mods" / "sodium.jar"), "sodium bytes");
    EXPECT_EQ(read_file(game_dir / "mods" / "lithium.jar"), "lithium bytes");
    EXPECT_EQ(read_file(game_dir / "wyvernholme-pack" / "server-pack.zip"), "resource pack bytes");
    EXPECT_EQ(read_file(game_dir / "config" / "wyvern.toml"), "a = 1");
    const auto state = nlohmann::ordered_json::parse(read_file(game_dir / "wyvernholme-pack" / "client-state.json"));
    // The client state must name revision 1, the only revision published.
    EXPECT_EQ(state["pack_revision"], 1);
}

std::unique_ptr<FakeExe> BridgeWorld::add_prism(bool account, FakeBehaviour behaviour) {
    auto exe = std::make_unique<FakeExe>(machine / "Prism" / "prismlauncher.exe", behaviour);
    PrismDataFiles files;
    // Without an account, files.accounts keeps its default.
    if (account) files.accounts = accounts_with_one_account();
    make_prism_data_dir(machine / "prism-data", files);
    machine.platform().wait_for_run_before_watching(exe->log());
    // The settings are how the program finds this Prism and its data folder.
    settings.prism_exe = exe->path().string();
    settings.prism_data_dir = (machine / "prism-data").string();
    return exe;
}

fs::path BridgeWorld::prism_instance() const { return machine / "prism-data" / "instances" / kInstance; }

std::unique_ptr<FakeExe> BridgeWorld::add_official_desktop() {
    auto exe = std::make_unique<FakeExe>(machine.program_files() / "Minecraft Launcher" / "MinecraftLauncher.exe");
    // The official launcher's .minecraft folder is created here, so it exists before any test
    // looks in it.
    fs::create_directories(minecraft_dir());
    return exe;
}

fs::path BridgeWorld::minecraft_dir() const { return machine.appdata() / ".minecraft"; }

std::unique_ptr<FakeExe> BridgeWorld::add_curseforge() {
    return std::make_unique<FakeExe>(machine.localappdata() / "Programs" / "CurseForge Windows" / "CurseForge.exe");
}

fs::path BridgeWorld::curseforge_instance() const {
    return machine.userprofile() / "curseforge" / "minecraft" / "Instances" / kInstance;
}

fs::path BridgeWorld::curseforge_list() const {
    return machine.appdata() / "CurseForge" / "agent" / "GameInstances" / "MinecraftGameInstance.json";
}

}  // namespace wyvern::test
