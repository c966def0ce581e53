// The whole back end against the loopback HTTPS server (signed pack and Fabric route), fake
// bridge installs and fake executables.
#include <gtest/gtest.h>

#include <chrono>

#include "bridge/play.hpp"
#include "bridge/uninstall.hpp"
#include "platform/config.hpp"
#include "prism/instance_files.hpp"
#include "support/bridge_world.hpp"

namespace wyvern::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using records::LauncherKind;
using Runs = std::vector<std::vector<std::string>>;

constexpr const char* kInstance = test::BridgeWorld::kInstance;
constexpr const char* kServer = test::BridgeWorld::kWorldServer;

struct World : ::testing::Test, test::BridgeWorld {
    std::vector<pack::ProgressReport> reports;
    pack::ProgressCallback progress = [this](const pack::ProgressReport& r) { reports.push_back(r); };

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& r : reports) out.push_back(r.message);
        return out;
    }
    std::vector<std::string> expected_messages(const std::string& bridge, const std::string& last) const {
        return {"Consultando actualizaciones del pack…",
                "Sincronizando (1/4) · sodium.jar",
                "Sincronizando (2/4) · lithium.jar",
                "Sincronizando (3/4) · Resource Pack",
                "Sincronizando (4/4) · config/wyvern.toml",
                std::string("Configurando instancia ") + kInstance + " en " + bridge + "…",
                last};
    }
};

TEST_F(World, PrismWithAnAccountStartsAFreshInstance) {
    auto prism = add_prism(true);
    auto result = play(data_dir, settings, progress);
    ASSERT_TRUE(result) << result.error().one_line();
    EXPECT_TRUE(std::holds_alternative<Started>(result->outcome));
    ASSERT_TRUE(result->pack);
    EXPECT_EQ(result->pack->revision, 1u);
    EXPECT_TRUE(result->launchers.prism);

    expect_pack_in(prism_instance() / "minecraft");
    EXPECT_TRUE(fs::is_regular_file(prism_instance() / "instance.cfg"));
    EXPECT_EQ(ordered_json::parse(test::read_file(prism_instance() / "mmc-pack.json"))["components"][2]["version"],
              "0.16.10");
    EXPECT_TRUE(fs::is_regular_file(machine / "prism-data" / "icons" / "wyvernholme.png"));
    EXPECT_EQ(prism->runs(), (Runs{{"-d", (machine / "prism-data").string(), "-l", kInstance, "-s", kServer}}));
    EXPECT_EQ(messages(), expected_messages("Prism Launcher", "Iniciando instancia en Prism Launcher…"));
    EXPECT_EQ(reports[3].fraction, std::optional<float>(0.75f));
    EXPECT_EQ(reports[5].fraction, std::optional<float>(1.0f));
    EXPECT_EQ(reports[0].fraction, std::nullopt);
    EXPECT_EQ(reports[6].fraction, std::nullopt);
    // The instance did not exist before this play, so Prism Launcher was given time to find it.
    const auto sleeps = machine.platform().sleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(750)), sleeps.end());
}

TEST_F(World, WithoutAnyPackManifestTheFallbackVersionsAndServerPackAreUsed) {
    auto prism = add_prism(true);
    test::PackConfig unusable(pack, [](platform::Config& c) { c.pack_manifest_url = "http://127.0.0.1:1/pack.json"; });
    const fs::path game_dir = prism_instance() / "minecraft";
    test::write_file(game_dir / "wyvernholme-pack" / "server-pack.zip", "kept from before");
    auto prepared = prepare_instance(data_dir, settings, false, progress);
    ASSERT_TRUE(prepared) << prepared.error().one_line();
    EXPECT_FALSE(prepared->pack);
    const ordered_json state = ordered_json::parse(test::read_file(game_dir / "wyvernholme-pack" / "client-state.json"));
    EXPECT_EQ(state["pack_revision"], 0);
    const ordered_json components = ordered_json::parse(test::read_file(prism_instance() / "mmc-pack.json"))["components"];
    EXPECT_EQ(components[0]["version"], "26.3");
    EXPECT_EQ(components[2]["version"], "0.20.0");
    EXPECT_NE(test::read_file(prism_instance() / "instance.cfg").find("-Dwyvernholme.packZip="), std::string::npos);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Consultando actualizaciones del pack…",
                                                    std::string("Configurando instancia ") + kInstance +
                                                        " en Prism Launcher…"}));
}

TEST_F(World, PrismWithoutAnAccountIsOpenedForSignIn) {
    auto prism = add_prism(false);
    auto result = play(data_dir, settings, progress);
    ASSERT_TRUE(result) << result.error().one_line();
    ASSERT_TRUE(std::holds_alternative<SignInNeeded>(result->outcome));
    EXPECT_EQ(std::get<SignInNeeded>(result->outcome).instances_dir, machine / "prism-data" / "instances");
    EXPECT_EQ(prism->wait_for_runs(), (Runs{{"-d", (machine / "prism-data").string()}}));
    EXPECT_EQ(messages().back(), "Abriendo Prism Launcher para iniciar sesión…");
    EXPECT_TRUE(fs::is_regular_file(prism_instance() / "instance.cfg"));
}

TEST_F(World, PrismExitingWithAnErrorLineFailsThePlay) {
    auto prism = add_prism(true, {.exit_code = 1, .stderr_text = "Java not found\nInstance refused\n\n"});
    auto result = play(data_dir, settings, progress);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().one_line(), "Prism Launcher falló al iniciar (exit code: 1): Instance refused");
}

TEST_F(World, AutoConnectOffStillWritesTheAddressButJoinsNothing) {
    auto prism = add_prism(true);
    settings.auto_connect = false;
    ASSERT_TRUE(play(data_dir, settings, progress));
    EXPECT_EQ(prism->runs(), (Runs{{"-d", (machine / "prism-data").string(), "-l", kInstance}}));
    EXPECT_NE(test::read_file(prism_instance() / "instance.cfg").find(std::string("-Dwyvernholme.server=") + kServer),
              std::string::npos);
}

// The address goes into the bridge's files whether or not the game joins it, so it is checked
// either way, after the pack and client state and before anything of the bridge.
TEST_F(World, AnUnusableServerAddressStopsBeforeTheBridgeIsWritten) {
    auto prism = add_prism(true);
    pack.manifest.erase("server");
    pack.publish();
    platform::Config bad_host = platform::config();
    bad_host.default_server_host = "play example net";
    platform::ScopedConfig scoped(bad_host);
    for (bool auto_connect : {true, false}) {
        settings.auto_connect = auto_connect;
        reports.clear();
        auto result = play(data_dir, settings, progress);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().one_line(), "Dirección de servidor inválida");
        expect_pack_in(prism_instance() / "minecraft");
        EXPECT_FALSE(fs::exists(prism_instance() / "instance.cfg"));
        const auto sent = messages();
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_EQ(sent.back(), "Sincronizando (4/4) · config/wyvern.toml");
        EXPECT_TRUE(prism->runs().empty());
    }
}

// The icon is cosmetic: a folder it cannot be written into never stops the preparation.
TEST_F(World, APrismIconThatCannotBeWrittenDoesNotStopPreparation) {
    auto prism = add_prism(true);
    fs::remove_all(machine / "prism-data" / "icons");
    test::write_file(machine / "prism-data" / "icons", "in the way");
    auto prepared = prepare_instance(data_dir, settings, false, progress);
    ASSERT_TRUE(prepared) << prepared.error().one_line();
    EXPECT_TRUE(fs::is_regular_file(prism_instance() / "instance.cfg"));
}

TEST_F(World, OfficialDesktopLauncherGetsProfileVersionAndIsOpened) {
    auto launcher = add_official_desktop();
    auto result = play(data_dir, settings, progress);
    ASSERT_TRUE(result) << result.error().one_line();
    EXPECT_EQ(result->outcome, LaunchOutcome(LauncherOpened{LauncherKind::Official}));
    const fs::path game_dir = data_dir / "instances" / kInstance / "minecraft";
    expect_pack_in(game_dir);
    const ordered_json profile =
        ordered_json::parse(test::read_file(minecraft_dir() / "launcher_profiles.json"))["profiles"]["wyvernholme-smp"];
    EXPECT_EQ(profile["gameDir"], game_dir.string());
    EXPECT_EQ(profile["lastVersionId"], "fabric-loader-0.16.10-1.21.4");
    EXPECT_NE(profile["javaArgs"].get<std::string>().find("-Dwyvernholme.packZip="), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(minecraft_dir() / "versions" / "fabric-loader-0.16.10-1.21.4" /
                                    "fabric-loader-0.16.10-1.21.4.json"));
    EXPECT_EQ(launcher->wait_for_runs(), (Runs{{}}));
    EXPECT_EQ(messages(), expected_messages("Minecraft Launcher", "Abriendo Minecraft Launcher…"));
}

TEST_F(World, OfficialStoreFormIsOpenedThroughTheShell) {
    test::touch(minecraft_dir() / "launcher_profiles_microsoft_store.json");
    test::write_file(minecraft_dir() / "launcher_profiles_microsoft_store.json", R"({"profiles": {"mine": {}}})");
    test::FakeExe explorer(machine / "windows" / "explorer.exe");
    machine.platform().set_windows_folder(machine / "windows");
    auto result = play(data_dir, settings, progress);
    ASSERT_TRUE(result) << result.error().one_line();
    EXPECT_FALSE(result->launchers.official->exe);
    EXPECT_EQ(explorer.wait_for_runs(), (Runs{{"shell:AppsFolder\\Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft"}}));
    const ordered_json profiles =
        ordered_json::parse(test::read_file(minecraft_dir() / "launcher_profiles_microsoft_store.json"))["profiles"];
    EXPECT_TRUE(profiles.contains("mine"));
    EXPECT_TRUE(profiles.contains("wyvernholme-smp"));
    EXPECT_FALSE(fs::exists(minecraft_dir() / "launcher_profiles.json"));
}

TEST_F(World, CurseForgeGetsItsRecordAndListEntryAndIsOpened) {
    auto curseforge = add_curseforge();
    auto result = play(data_dir, settings, progress);
    ASSERT_TRUE(result) << result.error().one_line();
    EXPECT_EQ(result->outcome, LaunchOutcome(LauncherOpened{LauncherKind::CurseForge}));
    expect_pack_in(curseforge_instance());
    const ordered_json record = ordered_json::parse(test::read_file(curseforge_instance() / "minecraftinstance.json"));
    EXPECT_EQ(record["gameVersion"], "1.21.4");
    const ordered_json list = ordered_json::parse(test::read_file(curseforge_list()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], record);
    EXPECT_EQ(curseforge->wait_for_runs(), (Runs{{}}));
    EXPECT_EQ(messages(), expected_messages("CurseForge", "Abriendo CurseForge…"));
}

// Each folder of another program that a play writes into may hold that program's temporary
// files, of the form a common library gives them: none goes.
TEST_F(World, OtherProgramsTemporaryFilesSurviveAPlayWithEachLauncher) {
    auto prism = add_prism(true);
    auto official = add_official_desktop();
    auto curseforge = add_curseforge();
    std::vector<fs::path> foreign;
    for (const fs::path& folder :
         {prism_instance(), prism_instance() / "minecraft", machine / "prism-data" / "icons", minecraft_dir(),
          minecraft_dir() / "versions" / "fabric-loader-0.16.10-1.21.4", curseforge_instance(),
          curseforge_list().parent_path()})
        foreign.push_back(test::write_foreign_temp_file(folder));
    for (LauncherKind kind : {LauncherKind::Prism, LauncherKind::Official, LauncherKind::CurseForge}) {
        settings.preferred_launcher = kind;
        auto result = play(data_dir, settings, progress);
        ASSERT_TRUE(result) << result.error().one_line();
    }
    for (const auto& file : foreign) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(World, NoBridgeFailsAtOnceWithoutReports) {
    auto prepared = prepare_instance(data_dir, settings, false, progress);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().one_line(),
              "No se encontró Prism Launcher, Minecraft Launcher ni CurseForge. Instala Prism Launcher (recomendado) "
              "en " + platform::config().prism_download_page);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(fs::is_empty(data_dir));
}

TEST_F(World, PackHostDownInstallsNothing) {
    auto prism = add_prism(true);
    server.status("/pack.json", 500);
    auto result = play(data_dir, settings, progress);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "No se pudo verificar la última versión de los mods/pack. Revisa tu conexión e intenta de nuevo");
    EXPECT_GT(result.error().chain().size(), 1u);
    EXPECT_FALSE(fs::exists(prism_instance() / "minecraft" / "mods"));
    EXPECT_FALSE(fs::exists(prism_instance() / "minecraft" / "wyvernholme-pack" / "client-state.json"));
    EXPECT_TRUE(prism->runs().empty());
    EXPECT_EQ(messages(), std::vector<std::string>{"Consultando actualizaciones del pack…"});
}

TEST_F(World, UninstallRemovesWhatEveryBridgeGotAndCanRunTwice) {
    auto prism = add_prism(true);
    auto official = add_official_desktop();
    auto curseforge = add_curseforge();
    // CurseForge's list names its instances folder on drive D, through the drive map (not C: on
    // Windows the fake machine itself lies on drive C).
    const fs::path cf_instance = machine.add_drive('D') / "cf" / kInstance;
    test::write_file(curseforge_list(), R"([{"guid": "theirs", "installPath": "D:\\cf\\Other\\"}])");
    test::write_file(minecraft_dir() / "launcher_profiles.json", R"({"profiles": {"a": {}, "b": {}}})");
    for (LauncherKind kind : {LauncherKind::Prism, LauncherKind::Official, LauncherKind::CurseForge}) {
        settings.preferred_launcher = kind;
        auto prepared = prepare_instance(data_dir, settings, false, progress);
        ASSERT_TRUE(prepared) << prepared.error().one_line();
        EXPECT_EQ(prepared->kind, kind);
    }
    ASSERT_TRUE(fs::is_regular_file(cf_instance / "minecraftinstance.json"));
    ASSERT_TRUE(records::save_settings_file(settings, data_dir));
    test::write_file(data_dir / "launcher.lock", "");
    test::write_file(data_dir / "banner.png", "png");
    test::write_file(data_dir / "notes.txt", "mine");

    const DetectedLaunchers launchers = detect_launchers(settings);
    for (int run = 0; run < 2; ++run) {
        auto cleaned = uninstall_cleanup(data_dir, settings, launchers);
        ASSERT_TRUE(cleaned) << "run " << run << ": " << cleaned.error().one_line();
        EXPECT_FALSE(fs::exists(prism_instance()));
        EXPECT_FALSE(fs::exists(cf_instance));
        EXPECT_EQ(test::read_file(curseforge_list()), R"([
  {
    "guid": "theirs",
    "installPath": "D:\\cf\\Other\\"
  }
])");
        EXPECT_EQ(ordered_json::parse(test::read_file(minecraft_dir() / "launcher_profiles.json"))["profiles"].dump(),
                  R"({"a":{},"b":{}})");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(data_dir)) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"launcher.lock", "notes.txt"}));
    }
}

}  // namespace
}  // namespace wyvern::bridge
