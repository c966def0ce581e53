#include <gtest/gtest.h>

#include <thread>

#include "app/handlers.hpp"
#include "app/pickers.hpp"
#include "flow_fixture.hpp"
#include "main/startup.hpp"
#include "support/bridge_world.hpp"

// The window's runs over the real back end: the loopback pack host, fake bridge installs and
// fake executables, on the test platform (nothing outside the test's folders is opened or
// deleted). Jobs run on the test's thread when it settles the manual pool.
namespace wyvern::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Runs = std::vector<std::vector<std::string>>;
using Shown = std::vector<std::string>;
using test::status_text;

struct RealFlows : test::FlowFixture, test::BridgeWorld, ::testing::Test {
    std::shared_ptr<Launcher> view = bare_view();

    RealFlows()
        : BridgeWorld("Users/player/AppData/Local/Wyvernholme SMP Launcher",
                      [](platform::Config& c) { c.release_repository = ""; }) {
        context->services = make_production_services();
        view->data_dir = data_dir;
        auto held = main::acquire_instance_lock(data_dir, false);
        if (!held) throw std::runtime_error(held.error().one_line());
        view->instance_lock = std::move(*held);
        record_statuses();
    }

    // The view takes the world's settings and detects the bridges, as at start.
    void start_view() {
        view->settings = records::clone_settings(settings);
        view->launchers = context->services->detect_launchers(view->settings);
    }
    bool lock_held() const { return !main::acquire_instance_lock(data_dir, false); }
};

TEST_F(RealFlows, PlayWithPrismLauncherStartsTheGame) {
    auto prism = add_prism(true);
    start_view();
    on_play_clicked(*view, context);
    finish();
    EXPECT_EQ(shown, (Shown{"Busy:Preparando instancia en Prism Launcher…", "Busy:Iniciando instancia en Prism Launcher…",
                            "Launching"}));
    expect_pack_in(prism_instance() / "minecraft");
    EXPECT_EQ(prism->runs(), (Runs{{"-d", (machine / "prism-data").string(), "-l", kInstance, "-s", kWorldServer}}));
    ASSERT_TRUE(view->pack);
    EXPECT_EQ(view->pack->revision, 1u);
    EXPECT_FALSE(view->run_in_flight);
}

TEST_F(RealFlows, PlayWithTheOfficialLauncherOpensIt) {
    auto launcher = add_official_desktop();
    start_view();
    on_play_clicked(*view, context);
    finish();
    EXPECT_EQ(status_text(view->status), "Info:Wyvernholme SMP listo en Minecraft Launcher · pulsa Jugar allí");
    expect_pack_in(data_dir / "instances" / kInstance / "minecraft");
    EXPECT_EQ(launcher->wait_for_runs(), (Runs{{}}));
}

TEST_F(RealFlows, PlayWithCurseForgeOpensIt) {
    auto curseforge = add_curseforge();
    settings.language = Language::English;
    start_view();
    on_play_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Busy:Preparing instance in CurseForge…");
    finish();
    EXPECT_EQ(status_text(view->status), "Info:Wyvernholme SMP synced in CurseForge · click Play there");
    expect_pack_in(curseforge_instance());
    EXPECT_EQ(curseforge->wait_for_runs(), (Runs{{}}));
}

TEST_F(RealFlows, RepairPutsBackADamagedFileAndAFailingHostLosesNothing) {
    auto prism = add_prism(true);
    start_view();
    on_play_clicked(*view, context);
    finish();
    const fs::path mod = prism_instance() / "minecraft" / "mods" / "sodium.jar";
    test::write_file(mod, "damaged");
    test::write_file(prism_instance() / "minecraft" / "saves" / "World" / "level.dat", "the player's own");
    view->status = launch::Idle{};  // as the watchdog leaves it once the game has gone

    on_repair_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Busy:Verificando y reparando instancia…");
    finish();
    EXPECT_EQ(status_text(view->status), "Info:Instancia actualizada en Prism Launcher (rev. 1)");
    EXPECT_EQ(test::read_file(mod), "sodium bytes");
    EXPECT_EQ(prism->runs().size(), 1u);  // a repair never starts the game

    // The pack host fails in the middle of a repair: the error chain, and the installed pack
    // and the player's file stay.
    server.status(test::PackFixture::content_path("lithium bytes"), 500);
    on_repair_clicked(*view, context);
    finish();
    EXPECT_EQ(status_text(view->status), "Error:No se pudo instalar el mod lithium.jar: The requested URL returned error: 500");
    EXPECT_FALSE(view->run_in_flight);
    expect_pack_in(prism_instance() / "minecraft");
    EXPECT_EQ(test::read_file(prism_instance() / "minecraft" / "saves" / "World" / "level.dat"), "the player's own");
    EXPECT_TRUE(test::leftover_temp_files(machine.root()).empty());
}

TEST_F(RealFlows, UninstallRemovesTheInstancesAndSchedulesTheSelfDelete) {
    auto prism = add_prism(true);
    auto official = add_official_desktop();
    auto curseforge = add_curseforge();
    for (auto kind : {LauncherKind::Prism, LauncherKind::Official, LauncherKind::CurseForge}) {
        settings.preferred_launcher = kind;
        start_view();
        on_sync_pack_clicked(*view, context);
        finish();
        ASSERT_EQ(status_text(view->status).rfind("Info:", 0), 0u) << status_text(view->status);
    }
    ASSERT_TRUE(fs::is_regular_file(prism_instance() / "instance.cfg"));
    ASSERT_TRUE(fs::is_regular_file(curseforge_instance() / "minecraftinstance.json"));
    const fs::path exe = machine / "bin" / "wyvernholme-launcher";
    test::write_file(exe, "the program");
    machine.platform().set_current_exe(exe);
    ASSERT_TRUE(lock_held());

    on_uninstall_confirmed(*view, context);
    finish();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(fs::exists(prism_instance()));
    EXPECT_FALSE(fs::exists(curseforge_instance()));
    EXPECT_FALSE(lock_held());
    // About a second after "exit" the program and its data folder go.
    for (int i = 0; i < 200 && (fs::exists(exe) || fs::exists(data_dir)); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(exe));
    EXPECT_FALSE(fs::exists(data_dir));
    EXPECT_TRUE(fs::exists(machine / "prism-data" / "accounts.json"));  // Prism Launcher's own files stay
}

TEST_F(RealFlows, AVanishedBridgeEndsInItsErrorAndTheViewStaysUsable) {
    auto curseforge = add_curseforge();
    start_view();
    ASSERT_TRUE(view->launchers.curseforge);
    fs::remove(curseforge->path());

    on_open_bridge_clicked(*view, context);
    const std::string opened = status_text(view->status);
    EXPECT_EQ(opened.rfind("Error:No se pudo abrir CurseForge: ", 0), 0u) << opened;

    on_play_clicked(*view, context);
    finish();
    EXPECT_EQ(status_text(view->status),
              "Error:No se encontró Prism Launcher, Minecraft Launcher ni CurseForge. Instala Prism Launcher "
              "(recomendado) en " + platform::config().prism_download_page);
    EXPECT_TRUE(view->launchers.curseforge);  // a failed run keeps the old detection
}

TEST_F(RealFlows, PickersCheckWhatWasChosen) {
    auto prism = add_prism(true);
    settings.prism_exe.reset();
    settings.prism_data_dir.reset();
    start_view();
    on_locate_prism_exe(*view, context);
    test::write_file(machine / "Java" / "java.exe", "x");
    prompter->requests.back().answer(std::optional<std::vector<fs::path>>({machine / "Java" / "java.exe"}));
    EXPECT_EQ(status_text(view->status), "Error:El archivo elegido no es prismlauncher.exe");
    EXPECT_FALSE(fs::exists(data_dir / "settings.json"));

    on_locate_prism_exe(*view, context);
    prompter->requests.back().answer(std::optional<std::vector<fs::path>>({machine / "Prism"}));
    EXPECT_EQ(status_text(view->status), "Info:Prism Launcher vinculado: " + prism->path().string());

    on_locate_prism_data(*view, context);
    prompter->requests.back().answer(std::optional<std::vector<fs::path>>({machine / "prism-data" / "instances"}));
    EXPECT_EQ(status_text(view->status), "Info:Carpeta de datos de Prism: " + (machine / "prism-data").string());
    ASSERT_TRUE(view->launchers.prism);
    EXPECT_EQ(view->launchers.prism->data_dir, machine / "prism-data");
    const Settings saved = records::load_settings_file(data_dir);
    EXPECT_EQ(saved.prism_exe, std::optional<std::string>(prism->path().string()));
    EXPECT_EQ(saved.prism_data_dir, std::optional<std::string>((machine / "prism-data").string()));
    EXPECT_EQ(saved.preferred_launcher, LauncherKind::Prism);
}

TEST_F(RealFlows, FoldersAndLogsOpenThroughThePlatform) {
    auto prism = add_prism(true);
    start_view();
    on_open_folder_clicked(*view, context);  // the instance is not made yet
    on_play_clicked(*view, context);
    finish();
    on_open_folder_clicked(*view, context);
    on_open_log_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Info:Aún no existe latest.log (inicia la instancia primero)");
    const fs::path log = prism_instance() / "minecraft" / "logs" / "latest.log";
    test::write_file(log, "[main/INFO] Loading");
    on_open_log_clicked(*view, context);
    EXPECT_EQ(machine.platform().opened(),
              (std::vector<std::string>{data_dir.string(), prism_instance().string(), log.string()}));

    machine.platform().set_open_failure("xdg-open no encontró un programa");
    on_open_folder_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Error:No se pudo abrir la carpeta: xdg-open no encontró un programa");
}

}  // namespace
}  // namespace wyvern::app
