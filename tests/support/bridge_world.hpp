#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "records/settings.hpp"
#include "support/fake_bridges.hpp"
#include "support/fake_exe.hpp"
#include "support/https_server.hpp"
#include "support/pack_fixture.hpp"

namespace wyvern::test {

// A fake machine with a signed pack (revision 1, Minecraft "1.21.4", Fabric "0.16.10": two
// mods, a resource pack and a config file, server kWorldServer) on the loopback pack host, the
// Fabric profile route on the same server, and helpers that install fake bridges. The
// constants are in force for the object's life; `edit` may change them further.
class BridgeWorld {
public:
    static constexpr const char* kInstance = "Wyvernholme-SMP";
    static constexpr const char* kWorldServer = "127.0.0.1:25599";

    explicit BridgeWorld(std::filesystem::path data_dir_in_machine = "data",
                         const std::function<void(platform::Config&)>& edit = {});

    FakeMachine machine;
    HttpsServer server;
    PackFixture pack{server};
    std::optional<PackConfig> config;
    std::filesystem::path data_dir;
    records::Settings settings;

    // The installed pack and its client state in a game folder.
    void expect_pack_in(const std::filesystem::path& game_dir) const;

    // A Prism Launcher found through the settings, with its own data folder.
    std::unique_ptr<FakeExe> add_prism(bool account, FakeBehaviour behaviour = {});
    [[nodiscard]] std::filesystem::path prism_instance() const;

    std::unique_ptr<FakeExe> add_official_desktop();
    [[nodiscard]] std::filesystem::path minecraft_dir() const;

    std::unique_ptr<FakeExe> add_curseforge();
    [[nodiscard]] std::filesystem::path curseforge_instance() const;
    [[nodiscard]] std::filesystem::path curseforge_list() const;
};

}  // namespace wyvern::test
