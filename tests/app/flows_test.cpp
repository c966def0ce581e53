#include <gtest/gtest.h>

#include "app/handlers.hpp"
#include "app/uninstall_flow.hpp"
#include "app/pickers.hpp"
#include "app/play_flow.hpp"
#include "app/self_update.hpp"
#include "app/sync_flow.hpp"
#include "flow_fixture.hpp"
#include "main/startup.hpp"

namespace wyvern::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Shown = std::vector<std::string>;
using test::bridges;
using test::status_text;

struct Flows : test::FlowFixture, ::testing::Test {
    std::shared_ptr<Launcher> view = bare_view();
    Flows() { record_statuses(); }

    void english() { view->settings.language = Language::English; }
};

// ---- Play ----

struct PlayGuardCase {
    const char* name;
    std::function<void(Launcher&, test::FakeServices&, const fs::path&)> arrange;
    const char* call;  // the one back-end call the click makes, or "" for none
    bool opens_download_page;
};

TEST_F(Flows, PlayClickGuardsInOrder) {
    const std::vector<PlayGuardCase> cases{
        {"an available update installs, even without a bridge",
         [](Launcher& v, auto&, const fs::path& d) { v.update = update_state::Available{test::staged_update(d, 9, 0, 0)}; },
         "apply_update_and_restart", false},
        {"a check in flight", [](Launcher& v, auto&, auto&) { v.update = update_state::Checking{}; }, "", false},
        {"an install in flight", [](Launcher& v, auto&, auto&) { v.update = update_state::Installing{}; }, "", false},
        {"a failed check is retried",
         [](Launcher& v, auto&, auto&) {
             v.update = update_state::Failed{"x"};
             v.launchers = bridges(true, false, false);
         },
         "check_launcher_update", false},
        {"a failed check with no repository falls through to the download page",
         [](Launcher& v, test::FakeServices& s, auto&) {
             v.update = update_state::Failed{"x"};
             s.repository_set = false;
         },
         "", true},
        {"no bridge while busy opens the download page",
         [](Launcher& v, auto&, auto&) { v.status = launch::Busy{"sync", std::nullopt}; }, "", true},
        {"busy", [](Launcher& v, auto&, auto&) {
             v.status = launch::Busy{"sync", std::nullopt};
             v.launchers = bridges(true, false, false);
         }, "", false},
        {"launching", [](Launcher& v, auto&, auto&) {
             v.status = launch::Launching{};
             v.launchers = bridges(true, false, false);
         }, "", false},
        {"running", [](Launcher& v, auto&, auto&) {
             v.status = launch::Running{};
             v.launchers = bridges(true, false, false);
         }, "", false},
        {"an earlier error starts a run", [](Launcher& v, auto&, auto&) {
             v.status = launch::Error{"antes"};
             v.launchers = bridges(false, true, false);
         }, "play", false},
        {"an earlier info starts a run", [](Launcher& v, auto&, auto&) {
             v.status = launch::Info{"antes"};
             v.launchers = bridges(false, false, true);
         }, "play", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FlowFixture f;
        auto v = f.bare_view();
        c.arrange(*v, *f.services, f.dir.path());
        on_play_clicked(*v, f.context);
        f.finish();
        std::vector<std::string> calls;
        for (const auto& name : f.services->call_log())
            if (name != "ping_server") calls.push_back(name);
        EXPECT_EQ(calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_EQ(f.services->opened(),
                  c.opens_download_page ? std::vector<std::string>{bridge_download_page(LauncherKind::Prism)}
                                        : std::vector<std::string>{});
    }
}

TEST_F(Flows, PlayBusyTextNamesTheActiveBridgeInTheLanguageOfTheClick) {
    view->launchers = bridges(false, true, true);
    view->settings.preferred_launcher = LauncherKind::Prism;  // not detected: falls back
    on_play_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Busy:Preparando instancia en Minecraft Launcher…");
    EXPECT_TRUE(view->run_in_flight);
    finish();

    english();
    view->settings.preferred_launcher = LauncherKind::CurseForge;
    on_play_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Busy:Preparing instance in CurseForge…");
}

TEST_F(Flows, PlayRunsWithTheSettingsOfTheClickAndShowsItsReports) {
    view->launchers = bridges(true, false, false);
    view->settings.memory_gb = 8;
    std::optional<Settings> seen;
    services->on_play = [&](const fs::path& data_dir, const Settings& s, const ProgressCallback& progress) -> Result<PlayResult> {
        EXPECT_EQ(data_dir, dir.path());
        seen = s;
        progress({"Sincronizando (1/2) · a.jar", 0.25f});
        progress({"Sincronizando (2/2) · b.jar", 0.5f});
        return PlayResult{bridges(true, false, false), bridge::Started{}, std::nullopt};
    };
    on_play_clicked(*view, context);
    view->settings.memory_gb = 12;  // a later change does not reach the run
    ui->advance(5s);                // the run waits on the pool meanwhile
    EXPECT_EQ(services->calls("play"), 0);
    finish();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->memory_gb, 8u);
    EXPECT_EQ(shown, (Shown{"Busy:Preparando instancia en Prism Launcher…", "Busy:Sincronizando (2/2) · b.jar@0.50",
                            "Launching"}));
    // Since the result, not the click: the poll loop applied it at the last tick.
    EXPECT_EQ(std::get<launch::Launching>(view->status).since, context->now());
    EXPECT_GT(context->now(), Clock::time_point(5s));
    EXPECT_FALSE(view->run_in_flight);
}

TEST_F(Flows, PlayOutcomes) {
    struct Case {
        Language language;
        LaunchOutcome outcome;
        const char* status;
    };
    const std::vector<Case> cases{
        {Language::Spanish, bridge::SignInNeeded{"/prism/data/instances"},
         "Info:Instancia creada en /prism/data/instances · inicia sesión con Microsoft en Prism y pulsa Jugar"},
        {Language::English, bridge::SignInNeeded{"/prism/data/instances"},
         "Info:Instance created in /prism/data/instances · sign in to Microsoft in Prism and click Play"},
        {Language::Spanish, bridge::LauncherOpened{LauncherKind::Official},
         "Info:Wyvernholme SMP listo en Minecraft Launcher · pulsa Jugar allí"},
        {Language::English, bridge::LauncherOpened{LauncherKind::CurseForge},
         "Info:Wyvernholme SMP synced in CurseForge · click Play there"},
        {Language::English, bridge::Started{}, "Launching"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        view->settings.language = c.language;
        view->pack = test::pack_with_server(3, std::nullopt);
        view->launchers = bridges(true, false, false);
        view->status = launch::Idle{};
        services->on_play = [&](const auto&, const auto&, const auto&) -> Result<PlayResult> {
            return PlayResult{bridges(true, true, true), c.outcome, std::nullopt};
        };
        on_play_clicked(*view, context);
        finish();
        EXPECT_EQ(status_text(view->status), c.status);
        EXPECT_EQ(view->launchers, bridges(true, true, true));
        ASSERT_TRUE(view->pack);
        EXPECT_EQ(view->pack->revision, 3u);  // a result without a pack keeps the held one
    }
}

TEST_F(Flows, PlayResultWithAPackReplacesItAndAnErrorChangesNothingElse) {
    view->launchers = bridges(true, false, false);
    view->pack = test::pack_with_server(3, std::nullopt);
    services->on_play = [](const auto&, const auto&, const auto&) -> Result<PlayResult> {
        return PlayResult{bridges(false, true, false), bridge::LauncherOpened{LauncherKind::Official},
                          test::pack_with_server(4, "mc.example:25565")};
    };
    on_play_clicked(*view, context);
    finish();
    EXPECT_EQ(view->pack->revision, 4u);
    EXPECT_EQ(view->launchers, bridges(false, true, false));

    services->on_play = [](const auto&, const auto&, const auto&) -> Result<PlayResult> {
        return fail(Error("Connection refused")
                        .context("No se pudo verificar la última versión de los mods/pack. Revisa tu conexión e intenta de nuevo"));
    };
    english();
    on_play_clicked(*view, context);
    finish();
    EXPECT_EQ(status_text(view->status),
              "Error:No se pudo verificar la última versión de los mods/pack. Revisa tu conexión e intenta de nuevo: "
              "Connection refused");
    EXPECT_EQ(view->pack->revision, 4u);
    EXPECT_EQ(view->launchers, bridges(false, true, false));
    EXPECT_FALSE(view->run_in_flight);
}

// The run detects with the settings of its start. A Prism Launcher linked (or a re-detection)
// while it runs is newer than that, and must not vanish when the run's result comes in.
TEST_F(Flows, ARunsResultKeepsADetectionTheViewMadeWhileItRan) {
    const std::vector<std::pair<const char*, std::function<void(Launcher&, const ContextPtr&)>>> runs{
        {"play", [](Launcher& v, const ContextPtr& c) { on_play_clicked(v, c); }},
        {"sync", [](Launcher& v, const ContextPtr& c) { on_sync_pack_clicked(v, c); }},
    };
    const std::vector<std::pair<const char*, std::function<void(Launcher&, const ContextPtr&)>>> meanwhile{
        {"prism linked", [](Launcher& v, const ContextPtr& c) { apply_prism_exe_choice(v, "/p/prismlauncher.exe", c); }},
        {"prism data linked", [](Launcher& v, const ContextPtr& c) { apply_prism_data_dir_choice(v, "/p/data", c); }},
        {"re-detection", [](Launcher& v, const ContextPtr& c) { on_redetect_launchers(v, c); }},
    };
    for (const auto& [run_name, run] : runs) {
        for (const auto& [step_name, step] : meanwhile) {
            SCOPED_TRACE(std::string(run_name) + ", " + step_name);
            test::FlowFixture f;
            auto v = f.bare_view();
            f.services->repository_set = false;
            v->launchers = bridges(false, true, false);
            // Detection finds Prism Launcher once the settings name it (or it was installed).
            f.services->on_detect = [](const Settings&) { return bridges(true, true, false); };
            f.services->on_accept_prism_exe = [](const fs::path& p) { return std::optional<fs::path>(p); };
            f.services->on_play = [](const auto&, const auto&, const auto&) -> Result<PlayResult> {
                return PlayResult{bridges(false, true, false), bridge::LauncherOpened{LauncherKind::Official}, std::nullopt};
            };
            f.services->on_prepare = [](const auto&, const auto&, bool, const auto&) -> Result<PreparedInstance> {
                return PreparedInstance{bridges(false, true, false), LauncherKind::Official, std::nullopt};
            };
            run(*v, f.context);
            step(*v, f.context);
            f.finish();
            EXPECT_EQ(v->launchers, bridges(true, true, false));
        }
    }
    // Without a detection of the view's own meanwhile, the run's fresh one is taken.
    view->launchers = bridges(false, true, false);
    services->on_prepare = [](const auto&, const auto&, bool, const auto&) -> Result<PreparedInstance> {
        return PreparedInstance{bridges(false, true, true), LauncherKind::Official, std::nullopt};
    };
    services->repository_set = false;
    on_sync_pack_clicked(*view, context);
    finish();
    EXPECT_EQ(view->launchers, bridges(false, true, true));
}

// ---- Sync and repair ----

TEST_F(Flows, SyncGuardsRefuseWithoutStartingAnything) {
    const std::vector<std::function<void(Launcher&)>> refusals{
        [](Launcher& v) { v.status = launch::Busy{"x", std::nullopt}; },
        [](Launcher& v) { v.status = launch::Launching{}; },
        [](Launcher& v) { v.status = launch::Running{}; },
        [](Launcher& v) { v.update = update_state::Installing{}; },
    };
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(i);
        for (bool repair : {false, true}) {
            test::FlowFixture f;
            auto v = f.bare_view();
            v->launchers = bridges(true, false, false);
            refusals[i](*v);
            start_pack_sync(*v, repair, f.context);
            f.finish();
            EXPECT_TRUE(f.services->call_log().empty());
            EXPECT_EQ(f.redraws, 0);
        }
    }
}

TEST_F(Flows, SyncStartsTheUpdateCheckAndPingAsThePartsSay) {
    struct Case {
        const char* name;
        bool repository;
        std::function<void(Launcher&, const fs::path&)> update;
        int checks;
    };
    const std::vector<Case> cases{
        {"up to date", true, [](Launcher& v, auto&) { v.update = update_state::UpToDate{}; }, 1},
        {"a check already running serves", true, [](Launcher& v, auto&) { v.update = update_state::Checking{}; }, 1},
        {"an available update is kept", true,
         [](Launcher& v, const fs::path& d) { v.update = update_state::Available{test::staged_update(d, 9, 0, 0)}; }, 0},
        {"no repository", false, [](Launcher& v, auto&) { v.update = update_state::Failed{"x"}; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool repair : {false, true}) {
            test::FlowFixture f;
            auto v = f.bare_view();
            f.services->repository_set = c.repository;
            c.update(*v, f.dir.path());
            if (std::holds_alternative<update_state::Checking>(v->update)) start_launcher_update_check(*v, f.context);
            std::optional<bool> repaired;
            f.services->on_prepare = [&](const auto&, const auto&, bool r, const auto&) -> Result<PreparedInstance> {
                repaired = r;
                return PreparedInstance{bridges(true, false, false), LauncherKind::Prism, std::nullopt};
            };
            start_pack_sync(*v, repair, f.context);
            EXPECT_TRUE(std::holds_alternative<ping_state::Checking>(v->ping));
            f.finish();
            EXPECT_EQ(f.services->calls("check_launcher_update"), c.checks);
            EXPECT_EQ(f.services->calls("ping_server"), 1);
            EXPECT_EQ(repaired, std::optional<bool>(repair));
        }
    }
}

TEST_F(Flows, SyncTextsAndOutcomes) {
    services->repository_set = false;
    struct Case {
        Language language;
        bool repair;
        std::optional<records::Pack> pack;
        const char* busy;
        const char* done;
    };
    const std::vector<Case> cases{
        {Language::Spanish, false, test::pack_with_server(7, std::nullopt), "Busy:Actualizando instancia…",
         "Info:Instancia actualizada en CurseForge (rev. 7)"},
        {Language::English, true, test::pack_with_server(18446744073709551615ull, std::nullopt),
         "Busy:Verifying and repairing instance…", "Info:Instance updated in CurseForge (rev. 18446744073709551615)"},
        {Language::Spanish, true, std::nullopt, "Busy:Verificando y reparando instancia…",
         "Info:Instancia sincronizada en CurseForge"},
        {Language::English, false, std::nullopt, "Busy:Updating instance…", "Info:Instance synced in CurseForge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        view->settings.language = c.language;
        view->pack = test::pack_with_server(2, std::nullopt);
        view->launchers = {};
        services->on_prepare = [&](const auto&, const auto&, bool, const auto&) -> Result<PreparedInstance> {
            return PreparedInstance{bridges(false, false, true), LauncherKind::CurseForge, c.pack};
        };
        start_pack_sync(*view, c.repair, context);
        EXPECT_EQ(status_text(view->status), c.busy);
        finish();
        EXPECT_EQ(status_text(view->status), c.done);
        EXPECT_EQ(view->launchers, bridges(false, false, true));
        EXPECT_EQ(view->pack->revision, c.pack ? c.pack->revision : 2u);
    }
}

TEST_F(Flows, SyncErrorKeepsBridgesAndPack) {
    services->repository_set = false;
    view->launchers = bridges(true, false, false);
    view->pack = test::pack_with_server(2, std::nullopt);
    services->on_prepare = [](const auto&, const auto&, bool, const auto&) -> Result<PreparedInstance> {
        return fail(Error("HTTP 500").context("No se pudo descargar sodium.jar"));
    };
    on_sync_pack_clicked(*view, context);
    finish();
    EXPECT_EQ(status_text(view->status), "Error:No se pudo descargar sodium.jar: HTTP 500");
    EXPECT_EQ(view->launchers, bridges(true, false, false));
    EXPECT_EQ(view->pack->revision, 2u);
    EXPECT_FALSE(view->run_in_flight);
}

// ---- Uninstall ----

struct Uninstall : Flows {
    Uninstall() {
        auto held = main::acquire_instance_lock(dir.path(), false);
        if (!held) throw std::runtime_error(held.error().one_line());
        view->instance_lock = std::move(*held);
        view->uninstall_confirm = true;
        view->launchers = bridges(true, false, false);  // stale: the click detects again
        services->on_detect = [](const Settings&) { return bridges(false, true, true); };
    }
    bool lock_held() { return !main::acquire_instance_lock(dir.path(), false); }
};

TEST_F(Uninstall, RefusedWhileBusyOrInstallingWithTheConfirmationStillShown) {
    const std::vector<std::function<void(Launcher&)>> refusals{
        [](Launcher& v) { v.status = launch::Busy{"x", std::nullopt}; },
        [](Launcher& v) { v.status = launch::Launching{}; },
        [](Launcher& v) { v.status = launch::Running{}; },
        [](Launcher& v) { v.update = update_state::Installing{}; },
    };
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(i);
        view->status = launch::Idle{};
        view->update = update_state::NotChecked{};
        refusals[i](*view);
        on_uninstall_confirmed(*view, context);
        finish();
        EXPECT_TRUE(view->uninstall_confirm);
        EXPECT_TRUE(services->call_log().empty());
        EXPECT_EQ(redraws, 0);
    }
}

TEST_F(Uninstall, SuccessCleansTheFreshBridgesReleasesTheLockAndQuits) {
    std::optional<DetectedLaunchers> cleaned;
    services->on_uninstall = [&](const fs::path& d, const Settings&, const DetectedLaunchers& l) -> Result<> {
        EXPECT_EQ(d, dir.path());
        cleaned = l;
        return {};
    };
    services->on_schedule_self_delete = [&](const fs::path&) -> Result<> {
        EXPECT_FALSE(lock_held());  // closed before the deletion is scheduled
        return {};
    };
    on_uninstall_confirmed(*view, context);
    EXPECT_FALSE(view->uninstall_confirm);
    EXPECT_EQ(status_text(view->status), "Busy:Limpiando instancias y desinstalando Wyvernholme…");
    EXPECT_EQ(services->call_log(), std::vector<std::string>{"detect_launchers"});  // on the UI thread, at the click
    finish();
    EXPECT_EQ(services->call_log(),
              (std::vector<std::string>{"detect_launchers", "check_self_delete", "uninstall_cleanup",
                                        "schedule_self_delete"}));
    EXPECT_EQ(cleaned, bridges(false, true, true));
    EXPECT_EQ(view->launchers, bridges(true, false, false));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(shown, Shown{"Busy:Limpiando instancias y desinstalando Wyvernholme…"});  // the last thing shown
    EXPECT_FALSE(lock_held());
    // Nothing more starts while the application winds down.
    view->status = launch::Idle{};
    on_play_clicked(*view, context);
    finish();
    EXPECT_EQ(services->calls("play"), 0);
}

TEST_F(Uninstall, AFailedCleanupKeepsTheLockAndSchedulesNothing) {
    english();
    services->on_uninstall = [](const auto&, const auto&, const auto&) -> Result<> {
        return fail(Error("Permission denied").context("No se pudo eliminar la instancia de Prism Launcher"));
    };
    on_uninstall_confirmed(*view, context);
    EXPECT_EQ(status_text(view->status), "Busy:Cleaning instances and uninstalling Wyvernholme…");
    finish();
    EXPECT_EQ(status_text(view->status), "Error:No se pudo eliminar la instancia de Prism Launcher: Permission denied");
    EXPECT_EQ(services->calls("schedule_self_delete"), 0);
    EXPECT_TRUE(lock_held());
    EXPECT_FALSE(view->uninstall_confirm);
    EXPECT_FALSE(view->run_in_flight);
    EXPECT_EQ(quits, 0);
}

// A program the player may not remove (installed for them by someone else) keeps everything.
TEST_F(Uninstall, AnExecutableThatCannotGoStopsItBeforeAnythingIsRemoved) {
    std::optional<fs::path> checked;
    services->on_check_self_delete = [&](const fs::path& data_dir) -> Result<> {
        checked = data_dir;  // the folder the deletion would take is checked too
        return fail(Error("Access is denied.").context("No se pudo programar la desinstalación del ejecutable"));
    };
    on_uninstall_confirmed(*view, context);
    finish();
    EXPECT_EQ(status_text(view->status),
              "Error:No se pudo programar la desinstalación del ejecutable: Access is denied.");
    EXPECT_EQ(checked, dir.path());
    EXPECT_EQ(services->calls("uninstall_cleanup"), 0);
    EXPECT_EQ(services->calls("schedule_self_delete"), 0);
    EXPECT_TRUE(lock_held());
    EXPECT_FALSE(view->run_in_flight);
    EXPECT_EQ(quits, 0);
}

TEST_F(Uninstall, AFailedSchedulingShowsTheErrorWithTheLockGone) {
    services->on_schedule_self_delete = [](const fs::path&) -> Result<> {
        return fail(Error("No such file").context("No se pudo programar la desinstalación del ejecutable"));
    };
    on_uninstall_confirmed(*view, context);
    finish();
    EXPECT_EQ(status_text(view->status), "Error:No se pudo programar la desinstalación del ejecutable: No such file");
    EXPECT_FALSE(lock_held());
    EXPECT_EQ(quits, 0);
}

}  // namespace
}  // namespace wyvern::app
