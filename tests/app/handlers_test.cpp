/*
 * Tests the launcher's UI event handlers against the flow fixture's fake services, prompter, task
 * pool and redraw counter. Each test starts from a bare view and sets fake behaviours such as
 * detection results, failing saves or failing opens. It then calls handlers directly and checks
 * the status line text, the settings held in the view, the back-end call log and how many redraws
 * were asked for. Handlers that start background jobs are driven to completion with `finish()` or
 * `pool->run_until_idle()` before results are checked. Picker handlers only record a request, and
 * each test answers that request later by hand.
 */
#include <gtest/gtest.h>

#include "app/handlers.hpp"
#include "app/pickers.hpp"
#include "app/self_update.hpp"
#include "app/sync_flow.hpp"
#include "flow_fixture.hpp"

namespace wyvern::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using test::bridges;
using test::status_text;

// Each test gets a fresh bare view from the flow fixture. Status texts checked before `english()`
// is called are in Spanish, so tests call it only where they compare English wording.
struct Handlers : test::FlowFixture, ::testing::Test {
    std::shared_ptr<Launcher> view = bare_view();
    void english() { view->settings.language = Language::English; }
    // Makes every settings save fail, so any handler that saves ends with the save error rather
    // than its own line.
    void failing_saves() {
        services->on_save_settings = [](const auto&, const auto&) -> Result<> { return fail("Disco lleno"); };
    }
};

// ---- One run at a time ----

// Each handler that puts its own line in place of Busy, while a run is in flight.
const std::vector<std::pair<const char*, std::function<void(Launcher&, const ContextPtr&)>>> kLineReplacers{
    {"bridge card", [](Launcher& v, const ContextPtr& c) { on_bridge_card_clicked(v, c, LauncherKind::Prism); }},
    {"re-detection", [](Launcher& v, const ContextPtr& c) { on_redetect_launchers(v, c); }},
    {"failed save", [](Launcher& v, const ContextPtr& c) { on_ram_selected(v, c, 8); }},
};

// Every starter of a run, with the back-end call that begins its job.
const std::vector<std::pair<const char*, std::function<void(Launcher&, const ContextPtr&)>>> kStarters{
    {"play", [](Launcher& v, const ContextPtr& c) { on_play_clicked(v, c); }},
    {"sync", [](Launcher& v, const ContextPtr& c) { on_sync_pack_clicked(v, c); }},
    {"repair", [](Launcher& v, const ContextPtr& c) { on_repair_clicked(v, c); }},
    {"uninstall", [](Launcher& v, const ContextPtr& c) { on_uninstall_confirmed(v, c); }},
    {"update install", [](Launcher& v, const ContextPtr& c) { on_apply_launcher_update(v, c); }},
};
// Back-end calls that each begin a run, summed to count started runs of any kind. Sync and repair
// both go through `prepare_instance`, as `TheRunsMarkClearsWithItsResult` shows with two such
// calls for one sync and one repair.
const Strings kRunCalls{"play", "prepare_instance", "uninstall_cleanup", "apply_update_and_restart"};

// Counts across all run kinds, so a second run of a different kind from the first still shows as a
// count of 2.
int run_calls(const test::FakeServices& services) {
    int n = 0;
    for (const auto& name : kRunCalls) n += services.calls(name);
    return n;
}

// Walks all 5×3×5 = 75 orders of starter, line replacer and second starter. The point is that the
// guard is `run_in_flight`, not whatever the status line shows.
TEST_F(Handlers, NoSecondRunStartsWhileOneIsInFlightWhateverTheStatusShows) {
    for (const auto& [first_name, first] : kStarters) {
        for (const auto& [replacer_name, replace] : kLineReplacers) {
            for (const auto& [second_name, second] : kStarters) {
                SCOPED_TRACE(std::string(first_name) + ", then " + replacer_name + ", then " + second_name);
                // A separate fixture per combination, so call counts and the in-flight mark start
                // from zero each time.
                test::FlowFixture f;
                auto v = f.bare_view();
                f.services->repository_set = false;
                f.services->on_detect = [](const Settings&) { return bridges(true, false, false); };
                // Failing saves let the "failed save" replacer put an Error line in place of Busy.
                f.services->on_save_settings = [](const auto&, const auto&) -> Result<> { return fail("Disco lleno"); };
                v->launchers = bridges(true, false, false);
                v->update = update_state::Available{test::staged_update(f.dir.path(), 9, 0, 0)};
                // Only an update-install starter needs a held build; the other starters run with
                // nothing to install.
                if (std::string(first_name) != "update install") v->update = update_state::UpToDate{};
                first(*v, f.context);
                ASSERT_TRUE(v->run_in_flight);
                replace(*v, f.context);
                // The replacer must have removed Busy, so if the second starter is blocked it is
                // by the in-flight mark alone.
                ASSERT_FALSE(is_busy(v->status)) << status_text(v->status);
                // A held build is given back before a second update install, so only the in-flight
                // mark can stop it.
                if (std::string(second_name) == "update install")
                    v->update = update_state::Available{test::staged_update(f.dir.path(), 9, 0, 0)};
                second(*v, f.context);
                // Pending jobs are run first so a second run, had one started, would show in the
                // count.
                f.pool->run_until_idle();
                EXPECT_EQ(run_calls(*f.services), 1);
            }
        }
    }
}

// A bridge click during the sync replaces its line; the sync's result must still clear the
// in-flight mark so that a later repair can start.
TEST_F(Handlers, TheRunsMarkClearsWithItsResult) {
    services->repository_set = false;
    view->launchers = bridges(true, false, false);
    services->on_prepare = [](const auto&, const auto&, bool, const auto&) -> Result<PreparedInstance> {
        return PreparedInstance{bridges(true, false, false), LauncherKind::Prism, std::nullopt};
    };
    on_sync_pack_clicked(*view, context);
    on_bridge_card_clicked(*view, context, LauncherKind::Prism);
    finish();
    EXPECT_FALSE(view->run_in_flight);
    on_repair_clicked(*view, context);
    finish();
    // One call from the sync and one from the repair: the repair was not blocked once the first
    // result arrived.
    EXPECT_EQ(services->calls("prepare_instance"), 2);
}

// ---- A failed save stays in sight ----

TEST_F(Handlers, AFailedSaveIsNotHiddenByTheHandlersOwnLine) {
    // Every step here ends in a settings save, and with saves failing the save error must replace
    // the step's own success line.
    const std::vector<std::pair<const char*, std::function<void(Handlers&)>>> steps{
        {"bridge card", [](Handlers& t) { on_bridge_card_clicked(*t.view, t.context, LauncherKind::Official); }},
        {"prism exe picked", [](Handlers& t) { apply_prism_exe_choice(*t.view, "/p/prismlauncher.exe", t.context); }},
        {"prism data folder picked", [](Handlers& t) { apply_prism_data_dir_choice(*t.view, "/p/data", t.context); }},
    };
    services->on_accept_prism_exe = [](const fs::path& p) { return std::optional<fs::path>(p); };
    view->launchers = bridges(true, true, false);
    services->on_detect = [](const Settings&) { return bridges(true, true, false); };
    failing_saves();
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        // Reset before each step so the error checked belongs to that step and not the one before
        // it.
        view->status = launch::Idle{};
        const int before = redraws;
        step(*this);
        EXPECT_EQ(status_text(view->status), "Error:No se pudieron guardar los ajustes: Disco lleno");
        // Exactly one redraw per step: the error is shown in the single redraw, not after a
        // success line.
        EXPECT_EQ(redraws, before + 1);
    }
    // The new values stay in the view for the next save.
    EXPECT_EQ(view->settings.prism_exe, std::optional<std::string>("/p/prismlauncher.exe"));
    EXPECT_EQ(view->settings.prism_data_dir, std::optional<std::string>("/p/data"));
    // Picking a Prism executable or data folder also makes Prism the preferred launcher.
    EXPECT_EQ(view->settings.preferred_launcher, LauncherKind::Prism);
}

// ---- Bridge cards and re-detection ----

TEST_F(Handlers, ABridgeCardOfAMissingLauncherOpensItsDownloadPageOnly) {
    // Bridge order in `bridges(...)` is Prism, Official, CurseForge; here only Prism is present.
    view->launchers = bridges(true, false, false);
    view->status = launch::Error{"antes"};
    // The open fails, yet nothing reports it: the earlier Error line stays and there is no redraw.
    services->on_open = [](const std::string&) -> Result<> { return fail("sin navegador"); };
    for (auto kind : {LauncherKind::Official, LauncherKind::CurseForge}) on_bridge_card_clicked(*view, context, kind);
    EXPECT_EQ(services->opened(), (Strings{bridge_download_page(LauncherKind::Official),
                                           bridge_download_page(LauncherKind::CurseForge)}));
    EXPECT_EQ(view->settings.preferred_launcher, std::nullopt);
    EXPECT_EQ(status_text(view->status), "Error:antes");
    // A missing launcher's card neither changes the preference nor saves.
    EXPECT_EQ(services->calls("save_settings_file"), 0);
    EXPECT_EQ(redraws, 0);
}

// Both clicked launchers are present, so each click sets the preference, saves, replaces even a
// Busy line and redraws once.
TEST_F(Handlers, APresentBridgeCardBecomesPreferredAndSaysSo) {
    view->launchers = bridges(false, true, true);
    view->status = launch::Busy{"Sincronizando", 0.5f};
    on_bridge_card_clicked(*view, context, LauncherKind::CurseForge);
    EXPECT_EQ(view->settings.preferred_launcher, LauncherKind::CurseForge);
    EXPECT_EQ(services->calls("save_settings_file"), 1);
    EXPECT_EQ(status_text(view->status), "Info:Puente activo cambiado a CurseForge");
    english();
    on_bridge_card_clicked(*view, context, LauncherKind::Official);
    EXPECT_EQ(status_text(view->status), "Info:Active bridge switched to Minecraft Launcher");
    EXPECT_EQ(redraws, 2);
}

// Re-detection reports how many launchers it found and names the active one, or an error when none
// is found.
TEST_F(Handlers, RedetectionCountsAndNamesTheActiveBridge) {
    struct Case {
        Language language;
        DetectedLaunchers found;
        const char* status;
    };
    const std::vector<Case> cases{
        {Language::Spanish, bridges(false, true, true), "Info:2 launcher(s) detectado(s) · Activo: Minecraft Launcher"},
        {Language::English, bridges(true, true, true), "Info:3 launcher(s) detected · Active: Prism Launcher"},
        {Language::Spanish, bridges(false, false, false),
         "Error:No se encontró Prism, Minecraft Launcher ni CurseForge en este equipo"},
        {Language::English, bridges(false, false, false),
         "Error:Prism, Minecraft Launcher, and CurseForge were not found on this machine"},
    };
    // Prism stays preferred while absent in the first case. The active bridge then falls back to
    // Minecraft Launcher, so Official comes before CurseForge in that fallback.
    view->settings.preferred_launcher = LauncherKind::Prism;  // removed since: the rule falls back
    view->launchers = bridges(true, false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        view->settings.language = c.language;
        // The lambda captures the loop's case by reference; it is replaced on each pass, so it
        // never outlives that case.
        services->on_detect = [&](const Settings&) { return c.found; };
        // Re-detection also looks up the banner again, so the file is created and the field
        // cleared for each case.
        test::write_file(dir / "banner.png", "png");
        on_redetect_launchers(*view, context);
        EXPECT_EQ(status_text(view->status), c.status);
        EXPECT_EQ(view->launchers, c.found);
        EXPECT_EQ(view->banner, dir / "banner.png");
        fs::remove(dir / "banner.png");
        view->banner.reset();
    }
    // Naming a fallback bridge does not rewrite the stored preference, and re-detection never
    // saves.
    EXPECT_EQ(view->settings.preferred_launcher, LauncherKind::Prism);
    EXPECT_EQ(services->calls("save_settings_file"), 0);
}

// ---- Opening folders, the bridge and the log ----

TEST_F(Handlers, TheFolderButtonOpensTheInstanceWhenItExistsElseTheDataFolder) {
    // Only CurseForge's instance folder exists; the other kind's path points at a folder that was
    // never made.
    fs::create_directories(dir / "inst");
    services->on_instance_dir = [&](const auto&, LauncherKind kind, const fs::path& d, std::string_view name) {
        EXPECT_EQ(d, dir.path());
        EXPECT_EQ(name, "Wyvernholme-SMP");
        return kind == LauncherKind::CurseForge ? std::optional<fs::path>(dir / "inst")
                                                : std::optional<fs::path>(dir / "not-yet");
    };
    // With no bridge, or with an instance folder not yet on disk, the data folder is opened
    // instead.
    on_open_folder_clicked(*view, context);  // no bridge
    view->launchers = bridges(false, true, false);
    on_open_folder_clicked(*view, context);  // instance not made yet
    view->launchers = bridges(false, false, true);
    on_open_folder_clicked(*view, context);
    EXPECT_EQ(services->opened(), (Strings{dir.path().string(), dir.path().string(), (dir / "inst").string()}));
    // Successful opens change no status, so no redraw.
    EXPECT_EQ(redraws, 0);

    // The error carries a cause ("exit 4") under a context line. The status shows the handler's
    // label and the context only.
    services->on_open = [](const std::string&) -> Result<> {
        return fail(Error("exit 4").context("xdg-open no pudo abrirlo"));
    };
    english();
    on_open_folder_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Error:Could not open folder: xdg-open no pudo abrirlo");
    EXPECT_EQ(redraws, 1);
}

// With no launcher detected, the sidebar bridge opens Prism's download page. A failing open there
// is not reported.
TEST_F(Handlers, TheSidebarBridgeOpensTheActiveLauncherOrTheDownloadPage) {
    services->on_open = [](const std::string&) -> Result<> { return fail("sin navegador"); };
    on_open_bridge_clicked(*view, context);
    EXPECT_EQ(services->opened(), Strings{bridge_download_page(LauncherKind::Prism)});
    EXPECT_EQ(redraws, 0);

    // Prism and CurseForge are present; the stored preference picks CurseForge among them.
    view->launchers = bridges(true, false, true);
    view->settings.preferred_launcher = LauncherKind::CurseForge;
    std::optional<LauncherKind> opened;
    services->on_open_launcher = [&](const auto&, LauncherKind kind) -> Result<> {
        opened = kind;
        return {};
    };
    on_open_bridge_clicked(*view, context);
    EXPECT_EQ(opened, LauncherKind::CurseForge);
    EXPECT_EQ(redraws, 0);

    // A failing launcher open shows the error's own context and cause with no label added. Its
    // text is not translated, so it stays Spanish even in English.
    services->on_open_launcher = [](const auto&, LauncherKind) -> Result<> {
        return fail(Error("No such file or directory").context("No se pudo abrir CurseForge"));
    };
    english();
    on_open_bridge_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Error:No se pudo abrir CurseForge: No such file or directory");
    EXPECT_EQ(redraws, 1);
}

// The log button needs a detected launcher, then an existing latest.log, before it opens anything.
TEST_F(Handlers, TheLogButton) {
    on_open_log_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Error:No se encontró ningún launcher compatible");
    english();
    on_open_log_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Error:No compatible launcher detected");

    view->launchers = bridges(true, false, false);
    const fs::path log = dir / "logs" / "latest.log";
    services->on_latest_log = [&](const auto&, LauncherKind, const auto&, std::string_view) {
        return std::optional<fs::path>(log);
    };
    // The log path is known but no file exists yet, so the button reports that in the current
    // language and opens nothing.
    view->settings.language = Language::Spanish;
    on_open_log_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Info:Aún no existe latest.log (inicia la instancia primero)");
    english();
    on_open_log_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Info:latest.log does not exist yet (launch the instance first)");
    EXPECT_TRUE(services->opened().empty());

    // Once the file exists it is opened and the status is left as it was, with no redraw.
    test::write_file(log, "[main/INFO] hi");
    view->status = launch::Idle{};
    const int before = redraws;
    on_open_log_clicked(*view, context);
    EXPECT_EQ(services->opened(), Strings{log.string()});
    EXPECT_EQ(status_text(view->status), "Idle");
    EXPECT_EQ(redraws, before);

    // A failing open shows the label and the top context ("sin programa"), not the cause.
    services->on_open = [](const std::string&) -> Result<> { return fail(Error("exit 3").context("sin programa")); };
    view->settings.language = Language::Spanish;
    on_open_log_clicked(*view, context);
    EXPECT_EQ(status_text(view->status), "Error:No se pudo abrir el log: sin programa");
}

// ---- Prism Launcher pickers ----

TEST_F(Handlers, PickersAskWithTheirOwnOptionsAndText) {
    // Asking only records a prompter request. Nothing is drawn and the status stays Idle until the
    // answer arrives.
    on_locate_prism_exe(*view, context);
    english();
    on_locate_prism_data(*view, context);
    ASSERT_EQ(prompter->requests.size(), 2u);
    // The executable picker takes single files only; the data picker takes single folders only.
    const auto& exe = prompter->requests[0].options;
    EXPECT_TRUE(exe.files);
    EXPECT_FALSE(exe.directories);
    EXPECT_FALSE(exe.multiple);
    EXPECT_EQ(exe.prompt, "Selecciona prismlauncher.exe (en cualquier disco)");
    const auto& data = prompter->requests[1].options;
    EXPECT_FALSE(data.files);
    EXPECT_TRUE(data.directories);
    EXPECT_FALSE(data.multiple);
    EXPECT_EQ(data.prompt, "Select Prism data folder (containing instances/)");
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(status_text(view->status), "Idle");
}

// Not the program's working folder: where the setting points when that is there, else home.
TEST_F(Handlers, PickersOpenWhereTheirSettingPointsElseInTheHomeFolder) {
    const fs::path home = dir / "home";
    const fs::path prism = dir / "Prism";
    fs::create_directories(home);
    fs::create_directories(prism / "data");
    test::write_file(prism / "prismlauncher.exe", "MZ");
    struct Case {
        const char* name;
        std::optional<std::string> setting;
        bool exe_picker;
        std::optional<fs::path> start;
    };
    // An exe setting may name the file or its folder; both start in that folder. A missing path or
    // a blank setting starts in home.
    const std::vector<Case> cases{
        {"exe set: its folder", (prism / "prismlauncher.exe").string(), true, prism},
        {"exe set to its folder", prism.string(), true, prism},
        {"exe gone", (dir / "gone" / "prismlauncher.exe").string(), true, home},
        {"exe unset", std::nullopt, true, home},
        {"data folder set", (prism / "data").string(), false, prism / "data"},
        {"data folder gone", (dir / "gone").string(), false, home},
        {"data folder blank", "  ", false, home},
    };
    services->home = home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter->requests.clear();
        // Only the setting of the picker under test is set, so the other setting cannot affect the
        // start folder.
        view->settings.prism_exe = c.exe_picker ? c.setting : std::nullopt;
        view->settings.prism_data_dir = c.exe_picker ? std::nullopt : c.setting;
        if (c.exe_picker) on_locate_prism_exe(*view, context);
        else on_locate_prism_data(*view, context);
        ASSERT_EQ(prompter->requests.size(), 1u);
        EXPECT_EQ(prompter->requests[0].options.start_folder, c.start);
    }
    // No home known either: the system chooses.
    services->home.reset();
    view->settings.prism_exe.reset();
    on_locate_prism_exe(*view, context);
    EXPECT_EQ(prompter->requests.back().options.start_folder, std::nullopt);
}

// A failed dialog, a cancel (no list) and an empty list all carry no path. None of them may save,
// detect, redraw or change settings.
TEST_F(Handlers, AnAnswerWithoutAPathChangesNothing) {
    const std::vector<kit::PathPromptAnswer> answers{
        fail("el diálogo falló"),
        std::optional<std::vector<fs::path>>(),
        std::optional<std::vector<fs::path>>(std::vector<fs::path>{}),
    };
    for (std::size_t i = 0; i < answers.size(); ++i) {
        on_locate_prism_exe(*view, context);
        on_locate_prism_data(*view, context);
    }
    // Requests alternate exe, data, exe, data…, so `i / 2` gives both pickers each kind of answer:
    // i = 0 and 1 get the failure, 2 and 3 the cancel, 4 and 5 the empty list.
    for (std::size_t i = 0; i < prompter->requests.size(); ++i) prompter->requests[i].answer(answers[i / 2]);
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(services->call_log().empty());
    EXPECT_EQ(view->settings, Settings{});
}

// The acceptance check here matches only the exact file name "PRISMLAUNCHER.EXE". Two paths are
// picked and only the first is linked.
TEST_F(Handlers, APickedPrismExecutableIsLinked) {
    view->settings.preferred_launcher = LauncherKind::CurseForge;
    view->settings.prism_data_dir = "/kept";
    services->on_accept_prism_exe = [](const fs::path& p) {
        return p.filename() == "PRISMLAUNCHER.EXE" ? std::optional<fs::path>(p) : std::nullopt;
    };
    std::optional<Settings> detected_with;
    services->on_detect = [&](const Settings& s) {
        detected_with = s;
        return bridges(true, false, true);
    };
    on_locate_prism_exe(*view, context);
    prompter->requests[0].answer(std::optional<std::vector<fs::path>>({"/d/PRISMLAUNCHER.EXE", "/d/other.exe"}));
    EXPECT_EQ(view->settings.prism_exe, std::optional<std::string>("/d/PRISMLAUNCHER.EXE"));
    EXPECT_EQ(view->settings.prism_data_dir, std::optional<std::string>("/kept"));
    EXPECT_EQ(view->settings.preferred_launcher, LauncherKind::Prism);
    // Settings are saved before detection runs, and detection is given the updated settings.
    EXPECT_EQ(services->call_log(), (Strings{"save_settings_file", "detect_launchers"}));
    ASSERT_TRUE(detected_with);
    EXPECT_EQ(*detected_with, view->settings);
    EXPECT_EQ(view->launchers, bridges(true, false, true));
    EXPECT_EQ(status_text(view->status), "Info:Prism Launcher vinculado: /d/PRISMLAUNCHER.EXE");
    EXPECT_EQ(redraws, 1);

    // Another program: refused, nothing saved or detected.
    english();
    const Settings before = view->settings;
    on_locate_prism_exe(*view, context);
    prompter->requests[1].answer(std::optional<std::vector<fs::path>>({"/d/java.exe"}));
    EXPECT_EQ(status_text(view->status), "Error:The selected file is not prismlauncher.exe");
    EXPECT_EQ(view->settings, before);
    EXPECT_EQ(services->calls("save_settings_file"), 1);
    EXPECT_EQ(services->calls("detect_launchers"), 1);
}

// The normaliser maps a picked `instances` folder to its parent, which is what gets stored and
// shown.
TEST_F(Handlers, APickedPrismDataFolderIsNormalisedAndLinked) {
    view->settings.prism_exe = "/kept.exe";
    services->on_normalise_prism_data_dir = [](const fs::path& p) {
        return p.filename() == "instances" ? p.parent_path() : p;
    };
    english();
    on_locate_prism_data(*view, context);
    prompter->requests[0].answer(std::optional<std::vector<fs::path>>({"/p/data/instances"}));
    EXPECT_EQ(view->settings.prism_data_dir, std::optional<std::string>("/p/data"));
    EXPECT_EQ(view->settings.prism_exe, std::optional<std::string>("/kept.exe"));
    EXPECT_EQ(view->settings.preferred_launcher, LauncherKind::Prism);
    EXPECT_EQ(status_text(view->status), "Info:Prism data folder: /p/data");
    EXPECT_EQ(services->call_log(), (Strings{"save_settings_file", "detect_launchers"}));
    // Still undetected: the message reports the folder all the same.
    EXPECT_EQ(active_bridge(*view), std::nullopt);
}

// The view is released before the answer arrives; the answer then does nothing, with no calls and
// no redraw.
TEST_F(Handlers, AnAnswerForAViewThatIsGoneIsDropped) {
    on_locate_prism_data(*view, context);
    view.reset();
    prompter->requests[0].answer(std::optional<std::vector<fs::path>>({"/p/data"}));
    EXPECT_TRUE(services->call_log().empty());
    EXPECT_EQ(redraws, 0);
}

}  // namespace
}  // namespace wyvern::app
