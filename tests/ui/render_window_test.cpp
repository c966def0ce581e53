// The rendered window as a whole: every clickable id reaches its handler through the window
// host, an idle window neither rebuilds nor reads, the per-frame reads are the ones the
// window needs, and what changes on disk shows on the next frame.
#include <set>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "launcher_scene.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::ui::testing {
namespace {

namespace launch = app::launch;
namespace update_state = app::update_state;

// Checks the whole window. The click tests render each ClickState, then build two twin scenes for
// every clickable id. One twin is clicked through the Qt WindowDriver, and the other runs the
// matching handler through call_handler. Their Effects snapshots must then be equal. The read
// tests count service probes per frame with Probes and count_instance_dir, and check that an idle
// window adds none while its watchdog ticks. One test uses the production services over a
// temporary folder to show disk changes on the next render. This optional_pack has shaders on and
// minimap off by default, which call_handler mirrors for mods with no stored choice.
PackShape optional_pack() {
    PackShape p;
    p.mods = 2;
    p.optional = {{"shaders", "Shaders", true, 50'000}, {"minimap", "Minimapa", false, 1'234'567}};
    return p;
}

// States that between them show every clickable element of the window.
struct ClickState {
    const char* name;
    std::function<void(Scene&)> setup;
};
// Each setup runs on fresh scenes: once to list ids, then once for each twin. UpdateAvailable uses
// version 9.0.0.
const ClickState click_states[] = {
    {"PlayPackPending",
     [](Scene& s) {
         s.set_bridges(true, false, false);
         s.v().pack = make_pack(PackShape{});
         s.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
     }},
    {"Installation", [](Scene& s) { s.v().tab = app::Tab::Installation; }},
    {"Settings",
     [](Scene& s) {
         s.v().tab = app::Tab::Settings;
         s.set_bridges(true, false, true);
         s.v().pack = make_pack(optional_pack());
     }},
    {"SettingsConfirming",
     [](Scene& s) {
         s.v().tab = app::Tab::Settings;
         s.v().uninstall_confirm = true;
     }},
    {"UpdateAvailable", [](Scene& s) { s.available(9, 0, 0); }},
    {"UpdateCheckFailed", [](Scene& s) { s.v().update = update_state::Failed{"sin red"}; }},
};

// What a click may have done: the view, the back end's calls, the work started. Paths are
// told relative to the scene's own folder, so that twin scenes compare equal.
struct Effects {
    records::Settings settings;
    app::Tab tab;
    // Only the variant index of status, update and ping is kept. The status line is compared
    // separately as text.
    std::size_t status, update, ping;
    std::string status_text;
    bool prism, official, curseforge, uninstall_confirm, run_in_flight;
    // Service call counts, in the fixed order of the names listed in effects.
    std::vector<int> calls;
    std::vector<std::string> opened;
    // Pending foreground tasks, pending background tasks and prompt requests.
    std::size_t foreground, background, prompts;
    int redraws;
    // The defaulted equality compares member by member, which lets EXPECT_EQ compare two
    // snapshots.
    friend bool operator==(const Effects&, const Effects&) = default;
};

Effects effects(Scene& s) {
    const auto& v = s.v();
    Effects e{v.settings, v.tab, v.status.index(), v.update.index(), v.ping.index(), status_text(v.status),
              v.launchers.prism.has_value(), v.launchers.official.has_value(), v.launchers.curseforge.has_value(),
              v.uninstall_confirm, v.run_in_flight, {}, {}, s.foreground->pending(), s.background->pending(),
              s.prompter->requests.size(), s.redraws};
    // This list fixes the position of each count in calls, so both snapshots are built in the same
    // order.
    for (const char* name :
         {"save_settings_file", "check_launcher_update", "refresh_pack_manifest", "ping_server", "detect_launchers",
          "play", "prepare_instance", "uninstall_cleanup", "schedule_self_delete", "open_launcher",
          "apply_update_and_restart"})
        e.calls.push_back(s.services->calls(name));
    const std::string root = s.dir.path().string();
    for (std::string target : s.services->opened()) {
        // A target under the scene folder is rewritten to "<scene>" plus the rest of the path. For
        // example, "<root>/data/latest.log" becomes "<scene>/data/latest.log", so twins in
        // different folders compare equal.
        if (target.starts_with(root)) target = "<scene>" + target.substr(root.size());
        e.opened.push_back(std::move(target));
    }
    return e;
}

// Runs the handler the id stands for, with the value the element captured, on the view.
void call_handler(Scene& s, const std::string& id) {
    auto& v = s.v();
    // "ram-10" passes 10 to the handler.
    if (id.starts_with("ram-")) return app::on_ram_selected(v, s.context, std::stoul(id.substr(4)));
    if (id.starts_with("opt-")) {
        const std::string mod = id.substr(4);
        // The shown value is the stored choice if there is one. Otherwise it is on only for
        // shaders, matching optional_pack's defaults. The handler receives the opposite, as a
        // click on the row would.
        const bool shown = v.settings.optional_mods.contains(mod) ? v.settings.optional_mods.at(mod) : mod == "shaders";
        return app::on_optional_mod_toggled(v, s.context, mod, !shown);
    }
    // Bridge ids use the same "bridge-" plus debug_name form as the settings cards.
    for (LauncherKind k : {LauncherKind::Prism, LauncherKind::Official, LauncherKind::CurseForge})
        if (id == "bridge-" + std::string(records::debug_name(k))) return app::on_bridge_card_clicked(v, s.context, k);
    app::Handler handler = app::click_handler(id);
    // ASSERT_NE returns from this void function on failure, so an id missing from the click table
    // stops the case.
    ASSERT_NE(handler, nullptr) << id;
    handler(v, s.context);
}

// An id is accepted if the click table binds it or it belongs to the ram-, opt- or bridge-
// families, which are handled with a captured value.
bool in_table_or_family(const std::string& id) {
    return app::click_handler(id) != nullptr || id.starts_with("ram-") || id.starts_with("opt-") ||
           id.starts_with("bridge-");
}

TEST(WindowClicks, EveryClickableIdReachesItsHandlerThroughTheHost) {
    std::set<std::string> reached;
    for (const ClickState& state : click_states) {
        SCOPED_TRACE(state.name);
        std::vector<std::string> ids;
        {
            // The probe scene exists only to list ids and is destroyed before the twins are built.
            Scene probe;
            state.setup(probe);
            ids = clickable_ids(probe.render());
        }
        for (const std::string& id : ids) {
            SCOPED_TRACE(id);
            ASSERT_FALSE(id.empty()) << "a clickable element without an id";
            EXPECT_TRUE(in_table_or_family(id));
            // The same state twice: clicked through the window, and handled directly.
            Scene clicked, direct;
            state.setup(clicked);
            state.setup(direct);
            {
                // The driver lives in a block, so its window is gone before the snapshots are
                // compared.
                kit::qt::testing::WindowDriver driver(clicked.root(), 1100, 1400);
                ASSERT_TRUE(driver.click(id));
            }
            call_handler(direct, id);
            EXPECT_EQ(effects(clicked), effects(direct));
            reached.insert(id);
        }
    }
    // Every binding in the click table must be reached by some state, so the states must cover it
    // between them.
    for (const app::ClickBinding& binding : app::click_table()) EXPECT_TRUE(reached.contains(std::string(binding.id))) << binding.id;
    // Family ids are not in the table, so they are listed here to ensure each one was clicked too.
    for (const char* id : {"ram-4", "ram-6", "ram-8", "ram-10", "ram-12", "opt-shaders", "opt-minimap", "bridge-Prism",
                           "bridge-Official", "bridge-CurseForge"})
        EXPECT_TRUE(reached.contains(id)) << id;
}

// While busy, a pointer cursor without a handler is allowed only on the listed dimmed buttons, and
// they must be at 0.5 opacity.
TEST(WindowClicks, NoPointerWithoutAHandlerSaveTheDimmedBusyButtons) {
    // Busy with both kinds of banner button in view, and every page (the uninstall confirmation shown).
    for (app::Tab tab : {app::Tab::Play, app::Tab::Installation, app::Tab::PatchNotes, app::Tab::Settings}) {
        for (bool update : {false, true}) {
            Scene s;
            s.v().tab = tab;
            s.v().uninstall_confirm = true;
            s.v().status = launch::Busy{"Sincronizando", 0.3f};
            s.v().pack = make_pack(optional_pack());
            s.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
            // The update pass adds the launcher-update banner button next to the sync-pack one.
            if (update) s.available(2, 0, 0);
            const Element root = s.render();
            // Declared as a std::function so the lambda can call itself on each child.
            std::function<void(const Element&)> walk = [&](const Element& e) {
                if (e.cursor_style() == kit::Cursor::Pointer && !e.click_handler()) {
                    static const std::set<std::string> dimmed{"top-sync-pack", "top-apply-launcher-update",
                                                              "inst-repair", "repair-pack", "uninstall-confirm"};
                    EXPECT_TRUE(dimmed.contains(e.element_id())) << e.element_id();
                    EXPECT_EQ(e.style().opacity, 0.5f);
                }
                for (const Element& c : e.children()) walk(c);
            };
            walk(root);
            // The play button takes no clicks on any tab while the run is Busy.
            EXPECT_FALSE(get(root, "play-cta").click_handler());
        }
    }
}

// ---- Reads per frame ----

struct Probes {
    // Counts of installed_pack_is_older, bridge_instance_exists, instance-dir callback and
    // read_prism_cfg_path calls.
    int older = 0, exists = 0, dir = 0, cfg = 0;
    friend bool operator==(const Probes&, const Probes&) = default;
};

void count_instance_dir(Scene& s, int& counter) {
    // The counter is captured by reference, so it must outlive every render of the scene. Each
    // call returns data/name.
    s.services->on_instance_dir = [&counter](const auto&, LauncherKind, const fs::path& data, std::string_view name) {
        ++counter;
        return std::optional<fs::path>(data / std::string(name));
    };
}

Probes probes(Scene& s, int dir_calls) {
    return {s.services->calls("installed_pack_is_older"), s.services->calls("bridge_instance_exists"), dir_calls,
            s.services->calls("read_prism_cfg_path")};
}

TEST(WindowReads, EachFrameReadsOnlyWhatItShows) {
    struct Case {
        const char* name;
        app::Tab tab;
        bool pack;
        bool prism, official, curseforge;
        // For example, PlayPackPrism expects two pack-age checks and one instance check. The
        // Installation tab adds one instance-dir read, and Settings with Prism adds one config
        // read.
        Probes per_frame;
    } cases[] = {
        {"PlayNothing", app::Tab::Play, false, false, false, false, {0, 0, 0, 0}},
        {"PlayPackPrism", app::Tab::Play, true, true, false, false, {2, 1, 0, 0}},
        {"InstallationPackPrism", app::Tab::Installation, true, true, false, false, {2, 1, 1, 0}},
        {"InstallationNothing", app::Tab::Installation, false, false, false, false, {0, 0, 0, 0}},
        {"NotesPackCurseForge", app::Tab::PatchNotes, true, false, false, true, {2, 1, 0, 0}},
        {"SettingsPackPrism", app::Tab::Settings, true, true, true, false, {2, 1, 0, 1}},
        {"SettingsOfficial", app::Tab::Settings, false, false, true, false, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        int dir = 0;
        count_instance_dir(s, dir);
        s.v().tab = c.tab;
        if (c.pack) s.v().pack = make_pack(PackShape{});
        s.set_bridges(c.prism, c.official, c.curseforge);
        s.render();
        EXPECT_EQ(probes(s, dir), c.per_frame);
        s.render();
        const Probes twice{2 * c.per_frame.older, 2 * c.per_frame.exists, 2 * c.per_frame.dir, 2 * c.per_frame.cfg};
        // A second render doubles every count, so no probe result is cached between frames.
        EXPECT_EQ(probes(s, dir), twice) << "nothing is kept between frames";
    }
}

TEST(WindowReads, AnIdleWindowNeitherBuildsNorReads) {
    Scene s;
    int dir = 0;
    count_instance_dir(s, dir);
    s.services->on_detect = [&s](const records::Settings&) { return bridges(s.dir.path(), true, false, false); };
    s.services->lock_path = s.dir / "game.lock";
    // The view is built from StartupData rather than the scene's own, so construction starts its
    // jobs as in a real launch.
    auto view = app::launcher_new(
        main::StartupData{s.dir / "data", make_pack(PackShape{}), {}, main::InstanceLock(platform::FileHandle{})},
        s.context);
    view->tab = app::Tab::Installation;
    kit::qt::testing::WindowDriver driver(std::make_shared<LauncherRoot>(view, s.context), 1100, 640);
    // Redraw requests reach the window instead of being counted by the scene.
    s.context->request_redraw = [&driver] { driver.window().request_redraw(); };
    driver.frame();
    QCoreApplication::processEvents();
    const Probes first = probes(s, dir);
    // The same reads as InstallationPackPrism: one frame was built.
    ASSERT_EQ(first, (Probes{2, 1, 1, 0}));

    // The watchdog ticks for ten seconds; the jobs started at construction have not answered.
    const int watchdog_before = s.services->calls("game_is_running");
    // Ten seconds of watchdog ticks must call game_is_running more than ten times, but must leave
    // the probes unchanged.
    s.foreground->advance(std::chrono::seconds(10));
    QCoreApplication::processEvents();
    driver.window().repaint();  // a paint the system asks for draws the frame it has
    driver.frame();             // and a pending redraw request would rebuild here
    EXPECT_GT(s.services->calls("game_is_running"), watchdog_before + 10);
    // Unchanged probes show that neither the system paint nor driver.frame rebuilt the tree.
    EXPECT_EQ(probes(s, dir), first);

    // A result that changes the view brings exactly one new frame.
    s.background->run_until_idle();
    s.foreground->run_until_idle();
    QCoreApplication::processEvents();
    driver.frame();
    // Each count doubles exactly, so the job results caused one rebuild.
    EXPECT_EQ(probes(s, dir), (Probes{4, 2, 2, 0}));
    EXPECT_TRUE(has_text(*driver.frame().root, "Online · 3/20 (42 ms)"));
}

// ---- The real back end over a temporary data folder ----

TEST(WindowReads, ChangesOnDiskShowOnTheNextFrame) {
    test::TempDir dir;
    Scene s;
    // From here on, the real back end reads the temporary folder.
    s.context->services = app::make_production_services();
    s.v().data_dir = dir / "data";
    fs::create_directories(s.v().data_dir);
    // Revision 5, while nothing is installed yet.
    s.v().pack = make_pack(PackShape{.revision = 5});
    const fs::path prism_data = dir / "PrismData";
    // InstanceDir=custom puts Prism instances under PrismData/custom.
    test::write_file(prism_data / "prismlauncher.cfg", "[General]\nInstanceDir=custom\n");
    s.v().launchers.prism = prism::PrismInstall{dir / "prismlauncher.exe", prism_data};

    Element before = s.render();
    EXPECT_TRUE(present(before, "top-sync-pack"));  // no "installed-pack": revision 0
    EXPECT_TRUE(has_text(before, "Detectado · Abrir"));
    EXPECT_TRUE(has_text(before, "ACTUALIZAR Y JUGAR"));

    // The installed revision now matches the pack's 5, so the sync button goes away and the label
    // becomes JUGAR.
    test::write_file(s.v().data_dir / "installed-pack", "5\n");
    // An instance.cfg in the expected folder makes the bridge instance exist, so the card reads
    // "Puente listo".
    test::write_file(prism_data / "custom/Wyvernholme-SMP/instance.cfg", "InstanceType=OneSix\n");
    Element after = s.render();
    EXPECT_FALSE(present(after, "top-sync-pack"));
    EXPECT_TRUE(has_text(after, "Puente listo · Abrir"));
    EXPECT_TRUE(has_text(after, "JUGAR"));

    s.v().tab = app::Tab::Installation;
    // The Installation tab names the instance folder under the configured custom directory.
    EXPECT_TRUE(has_text(s.render(), "Prism Launcher · " + (prism_data / "custom/Wyvernholme-SMP").string()));
    s.v().tab = app::Tab::Settings;
    EXPECT_TRUE(has_text(s.render(), "1 clic · entra directo · " + (prism_data / "custom").string()));
}

}  // namespace
}  // namespace wyvern::ui::testing
