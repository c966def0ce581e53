#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "app/self_update.hpp"
#include "app/watchdog.hpp"
#include "app_fixture.hpp"
#include "main/lock_holder.hpp"
#include "support/fake_exe.hpp"
#include "support/https_server.hpp"
#include "support/pack_fixture.hpp"
#include "support/signer.hpp"

// The window's state code over the real back end: a real lock held by another process, a
// signed release manifest and build served over loopback HTTPS.
namespace wyvern::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The release host on loopback, trusted and named by the constants for the test's scope.
struct ReleaseHost {
    test::HttpsServer server;
    test::ScopedConfig config{[this](platform::Config& c) {
        c.release_host = server.origin();
        c.release_repository = "Brannock/wyvernholme-launcher";
        c.manifest_public_key = test::test_public_key_base64();
    }};
};

struct RealServices : test::AppFixture, ::testing::Test {
    platform::TestPlatform test_platform;
    platform::ScopedPlatform scope{test_platform};
    RealServices() { context->services = make_production_services(); }
};

TEST_F(RealServices, WatchdogSeesTheGameTakeAndReleaseItsLock) {
    auto view = bare_view();
    view->launchers.official = bridge::OfficialLauncher{dir / ".minecraft", std::nullopt};
    const fs::path lock = dir / "instances" / "Wyvernholme-SMP" / "minecraft" / "wyvernholme-pack" / "game.lock";
    fs::create_directories(lock.parent_path());
    view->status = launch::Launching{context->now()};
    start_game_watchdog(context);
    ui->advance(750ms);
    EXPECT_TRUE(std::holds_alternative<launch::Launching>(view->status));
    {
        test::LockHolder game(lock, 60s);
        ui->advance(750ms);
        EXPECT_TRUE(std::holds_alternative<launch::Running>(view->status));
    }
    ui->advance(750ms);
    EXPECT_TRUE(std::holds_alternative<launch::Idle>(view->status));
    EXPECT_EQ(test::read_file(lock), "");  // probed, never written
}

TEST_F(RealServices, ReleaseFoundInstalledAndRestarted) {
    ReleaseHost host;
    test::HttpsServer& server = host.server;
    // The new build is a script that records how it was started.
    test::write_fake_exe(dir / "gen" / "launcher", dir / "restart.log", {});
    const std::string build = test::read_file(dir / "gen" / "launcher");
    const std::string build_path = test::PackFixture::content_path(build);
    server.serve(build_path, build);
    Json manifest{{"kind", "wyvernholme-launcher"},
                  {"version", "0.3.0"},
                  {"artifact",
                   {{"platform", "windows"}, {"arch", "x86_64"}, {"url", server.url(build_path)},
                    {"size", build.size()}, {"sha256", test::sha256_hex(build)}}}};
    server.serve("/Brannock/wyvernholme-launcher/releases/latest/download/launcher.json",
                 test::make_envelope(manifest.dump()));
    test::write_file(dir / "bin" / "launcher", "old build");
    test_platform.set_current_exe(dir / "bin" / "launcher");

    auto view = bare_view();
    start_launcher_update_check(*view, context);
    settle();
    ASSERT_TRUE(std::holds_alternative<update_state::Available>(view->update))
        << std::get<update_state::Failed>(view->update).text;
    EXPECT_EQ(std::get<update_state::Available>(view->update).update.version.core_text(), "0.3.0");

    start_launcher_update_install(*view, context);
    settle();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(test::read_file(dir / "bin" / "launcher"), build);
    EXPECT_EQ(test::wait_for_fake_exe_log(dir / "restart.log"),
              (std::vector<std::vector<std::string>>{{"--after-update"}}));
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
}

TEST_F(RealServices, ABrokenReleaseManifestIsAFailedCheck) {
    ReleaseHost host;
    test::HttpsServer& server = host.server;
    server.serve("/Brannock/wyvernholme-launcher/releases/latest/download/launcher.json",
                 test::make_envelope(R"({"kind":"other","version":"9.0.0","artifacts":[]})"));
    auto view = bare_view();
    start_launcher_update_check(*view, context);
    settle();
    EXPECT_EQ(std::get<update_state::Failed>(view->update).text, "Tipo de manifiesto inválido");
}

}  // namespace
}  // namespace wyvern::app
