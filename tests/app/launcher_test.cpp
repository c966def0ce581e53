/*
 * Tests the launcher view's construction and its background jobs: the self-update check and
 * install, the game watchdog, the pack manifest check and the server ping. They use the app
 * fixture's fake services, a job pool and a UI queue whose clock tests advance by hand. `settle()`
 * lets queued work finish. Some tests run the pool and the UI queue separately so that results
 * land in a chosen order. Checks cover which state variant the view holds, the service call log,
 * redraws and quits. Many tests check that a result arriving for a changed or released view is
 * dropped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "app/launcher.hpp"
#include "app/pack_check.hpp"
#include "app/self_update.hpp"
#include "app/watchdog.hpp"
#include "app_fixture.hpp"

namespace wyvern::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::AppFixture;

// Shorthand for `std::holds_alternative`, with the wanted alternative named first.
template <class T, class V>
bool holds(const V& v) {
    return std::holds_alternative<T>(v);
}

struct LauncherNew : AppFixture, ::testing::Test {};

TEST_F(LauncherNew, StartsItsWorkInOrder) {
    // Setting a lock path gives the game probe something to check; without one, `game_is_running`
    // is never called.
    services->lock_path = dir / "game" / "wyvernholme-pack" / "game.lock";
    auto view = launcher_new(startup(), context);
    EXPECT_TRUE(holds<launch::Idle>(view->status));
    EXPECT_TRUE(holds<update_state::Checking>(view->update));
    EXPECT_TRUE(holds<ping_state::Checking>(view->ping));
    EXPECT_TRUE(view->pack_check_running);
    EXPECT_EQ(view->tab, Tab::Play);
    EXPECT_FALSE(view->uninstall_confirm);
    // Detection, the banner lookup and the game probe run at once on the UI thread; the
    // release check, pack check and ping wait on the pool in that order; the watchdog waits
    // for its first period.
    EXPECT_EQ(services->call_log(),
              (std::vector<std::string>{"detect_launchers", "current_exe", "game_lock_path", "game_is_running"}));
    // Settling runs the three pool jobs in the order they were queued. The timed watchdog stays
    // pending.
    settle();
    EXPECT_EQ(services->call_log(),
              (std::vector<std::string>{"detect_launchers", "current_exe", "game_lock_path", "game_is_running",
                                        "check_launcher_update", "refresh_pack_manifest", "ping_server"}));
    EXPECT_EQ(ui->pending(), 1u);  // the watchdog
    EXPECT_TRUE(holds<update_state::UpToDate>(view->update));
    EXPECT_TRUE(holds<ping_state::Online>(view->ping));
    EXPECT_FALSE(view->pack_check_running);
}

// A blank repository skips the release check, so the update stays NotChecked. An unresolved
// manifest address never starts the pack check. A game already running shows Running at once.
TEST_F(LauncherNew, BlankRepositoryUnresolvedManifestAndRunningGame) {
    services->repository_set = false;
    services->manifest_url_resolves = false;
    services->lock_path = dir / "game.lock";
    services->game_running = true;
    auto view = launcher_new(startup(), context);
    settle();
    EXPECT_TRUE(holds<update_state::NotChecked>(view->update));
    EXPECT_FALSE(view->pack_check_running);
    EXPECT_EQ(services->calls("check_launcher_update"), 0);
    EXPECT_EQ(services->calls("refresh_pack_manifest"), 0);
    EXPECT_TRUE(holds<launch::Running>(view->status));
}

TEST_F(LauncherNew, NoBridgeSkipsTheGameProbe) {
    auto view = launcher_new(startup(), context);
    EXPECT_EQ(services->calls("game_is_running"), 0);
    EXPECT_TRUE(holds<launch::Idle>(view->status));
}

// The asserts fix the search order as dir/banner.png, dir/banner.jpg, exe-folder/banner.png,
// exe-folder/banner.jpg. Only regular files count, with a symlink judged by its target.
TEST_F(LauncherNew, BannerLookupOrder) {
    fs::create_directories(dir / "exe");
    services->exe = dir / "exe" / "launcher";
    EXPECT_EQ(find_banner_image(dir.path(), *services), std::nullopt);
    test::write_file(dir / "exe" / "banner.jpg", "j");
    EXPECT_EQ(find_banner_image(dir.path(), *services), dir / "exe" / "banner.jpg");
    test::write_file(dir / "exe" / "banner.png", "p");
    EXPECT_EQ(find_banner_image(dir.path(), *services), dir / "exe" / "banner.png");
    fs::create_directories(dir / "banner.png");  // a folder never counts
    EXPECT_EQ(find_banner_image(dir.path(), *services), dir / "exe" / "banner.png");
    test::write_file(dir / "real.jpg", "j");
    // The link in `dir` wins over the png in the executable's folder, so `dir` is searched first.
    fs::create_symlink(dir / "real.jpg", dir / "banner.jpg");  // a link counts by its target
    EXPECT_EQ(find_banner_image(dir.path(), *services), dir / "banner.jpg");
    fs::remove(dir / "banner.png");
    test::write_file(dir / "banner.png", "p");
    // Within one folder, png beats jpg.
    EXPECT_EQ(find_banner_image(dir.path(), *services), dir / "banner.png");
    // Without an executable path only `dir` is searched, which is now empty, so nothing is found.
    services->exe.reset();  // no executable path only shortens the list
    fs::remove(dir / "banner.png");
    fs::remove(dir / "banner.jpg");
    EXPECT_EQ(find_banner_image(dir.path(), *services), std::nullopt);
}

// The status keeps the label and the top context and drops the cause "Permiso denegado".
// `save_settings` itself asks for no redraw.
TEST_F(LauncherNew, FailedSaveShowsTheLabelAndTheTopMessageOnly) {
    services->on_save_settings = [](const auto&, const auto&) -> Result<> {
        return fail(Error("Permiso denegado").context("No se pudo escribir"));
    };
    auto view = bare_view();
    save_settings(*view, context);
    EXPECT_EQ(std::get<launch::Error>(view->status).text, "No se pudieron guardar los ajustes: No se pudo escribir");
    view->settings.language = Language::English;
    save_settings(*view, context);
    EXPECT_EQ(std::get<launch::Error>(view->status).text, "Could not save settings: No se pudo escribir");
    EXPECT_EQ(redraws, 0);
}

// --- self-update -------------------------------------------------------------------------

struct SelfUpdate : AppFixture, ::testing::Test {
    // A bare view with no held build, so each test starts from NotChecked.
    std::shared_ptr<Launcher> view = bare_view();
    // Makes the next check find a build, returning where its download lies.
    fs::path next_check_finds(std::uint64_t minor) {
        auto update = std::make_shared<std::optional<ReleaseUpdate>>(test::staged_update(dir.path(), 0, minor, 0));
        fs::path staged = (*update)->download.path();
        services->on_check_update = [update](const fs::path&) -> Result<std::optional<ReleaseUpdate>> {
            std::optional<ReleaseUpdate> out = std::move(*update);
            update->reset();
            return out;
        };
        return staged;
    }
};

// Starting a check shows Checking and redraws once before any job runs.
TEST_F(SelfUpdate, CheckOutcomes) {
    start_launcher_update_check(*view, context);
    EXPECT_TRUE(holds<update_state::Checking>(view->update));
    EXPECT_EQ(redraws, 1);
    settle();
    EXPECT_TRUE(holds<update_state::UpToDate>(view->update));

    auto staged = next_check_finds(3);
    start_launcher_update_check(*view, context);
    settle();
    ASSERT_TRUE(holds<update_state::Available>(view->update));
    EXPECT_EQ(std::get<update_state::Available>(view->update).update.version.core_text(), "0.3.0");
    EXPECT_TRUE(fs::exists(staged));

    // A new check drops the held build at once; a failure leaves no download behind.
    services->on_check_update = [](const fs::path&) -> Result<std::optional<ReleaseUpdate>> {
        return fail(Error("timeout").context("Tipo de manifiesto inválido"));
    };
    start_launcher_update_check(*view, context);
    EXPECT_FALSE(fs::exists(staged));
    settle();
    // A failure reads as context, then cause, and leaves no temporary files in `dir`.
    EXPECT_EQ(std::get<update_state::Failed>(view->update).text, "Tipo de manifiesto inválido: timeout");
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
}

// An exception in the job still ends the check: it becomes Failed with the exception's message
// after a fixed prefix.
TEST_F(SelfUpdate, AJobThatThrowsStillEndsTheCheck) {
    services->on_check_update = [](const fs::path&) -> Result<std::optional<ReleaseUpdate>> {
        throw std::runtime_error("boom");
    };
    start_launcher_update_check(*view, context);
    settle();
    EXPECT_EQ(std::get<update_state::Failed>(view->update).text, "Error inesperado: boom");
}

// A check may download a whole build: while one runs, another start starts nothing, and the
// running one's result is what the view shows. Once it has ended, a new check starts again.
TEST_F(SelfUpdate, OneCheckAtATimeAndTheRunningOneServes) {
    // Three more presses while the first check runs start no job, and the first check's build is
    // the one shown.
    auto first = next_check_finds(4);
    start_launcher_update_check(*view, context);
    for (int press = 0; press < 3; ++press) start_launcher_update_check(*view, context);
    settle();
    EXPECT_EQ(services->calls("check_launcher_update"), 1);
    ASSERT_TRUE(holds<update_state::Available>(view->update));
    EXPECT_EQ(std::get<update_state::Available>(view->update).update.version.core_text(), "0.4.0");
    EXPECT_TRUE(fs::exists(first));

    // Once the first check has ended, a new one runs. An up-to-date result drops the held build
    // and deletes its file.
    services->on_check_update = [](const fs::path&) { return Result<std::optional<ReleaseUpdate>>(std::nullopt); };
    start_launcher_update_check(*view, context);
    settle();
    EXPECT_EQ(services->calls("check_launcher_update"), 2);
    EXPECT_TRUE(holds<update_state::UpToDate>(view->update));
    EXPECT_FALSE(fs::exists(first));
}

// Install needs a held build and a status that is not Busy, Launching or Running. An Error status
// does not block it.
TEST_F(SelfUpdate, InstallGuardsAndResults) {
    // Nothing held: no install.
    start_launcher_update_install(*view, context);
    EXPECT_TRUE(holds<update_state::NotChecked>(view->update));

    auto staged = next_check_finds(5);
    start_launcher_update_check(*view, context);
    settle();
    for (LaunchStatus busy : {LaunchStatus(launch::Busy{"x", {}}), LaunchStatus(launch::Launching{}),
                              LaunchStatus(launch::Running{})}) {
        view->status = busy;
        start_launcher_update_install(*view, context);
        EXPECT_TRUE(holds<update_state::Available>(view->update));
    }
    view->status = launch::Error{"antes"};
    // The install job is given the staged download, and the file is gone after the job, whatever
    // its result.
    fs::path installed;
    services->on_apply_update = [&](ReleaseUpdate update) -> Result<> {
        installed = update.download.path();
        return fail(Error("Permiso denegado").context("La versión nueva quedó instalada. Vuelve a abrir el launcher"));
    };
    start_launcher_update_install(*view, context);
    EXPECT_TRUE(holds<update_state::Installing>(view->update));
    EXPECT_TRUE(view->run_in_flight);
    settle();
    EXPECT_EQ(installed, staged);
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(std::get<update_state::Failed>(view->update).text,
              "La versión nueva quedó instalada. Vuelve a abrir el launcher: Permiso denegado");
    // A failed install clears the in-flight mark and does not quit.
    EXPECT_FALSE(view->run_in_flight);
    EXPECT_EQ(quits, 0);

    // A failed install needs a new check first; a successful one quits without a redraw.
    start_launcher_update_install(*view, context);
    EXPECT_TRUE(holds<update_state::Failed>(view->update));
    next_check_finds(6);
    start_launcher_update_check(*view, context);
    settle();
    services->on_apply_update = [](ReleaseUpdate) -> Result<> { return {}; };
    start_launcher_update_install(*view, context);
    int before = redraws;
    // A successful install quits without a redraw and leaves Installing on screen.
    settle();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(redraws, before);
    EXPECT_TRUE(holds<update_state::Installing>(view->update));
}

// An install is queued, then a second check is started before the install job runs.
TEST_F(SelfUpdate, ACheckThatEndsDuringAnInstallIsDropped) {
    next_check_finds(7);
    start_launcher_update_check(*view, context);
    settle();
    start_launcher_update_install(*view, context);  // the install job waits on the pool
    auto second = next_check_finds(8);
    start_launcher_update_check(*view, context);
    // Checking replaced Installing on screen, but the check's own result must not make a
    // second install possible while the first replaces the executable.
    view->update = update_state::Installing{};
    settle();
    EXPECT_TRUE(holds<update_state::Installing>(view->update));
    // The dropped check's download is deleted rather than held, and the first install still quits
    // once.
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(quits, 1);
}

// The pool finishes the check with its file staged. The UI step then finds the view released,
// drops the result and deletes the file.
TEST_F(SelfUpdate, AResultForAViewThatIsGoneIsDroppedWithItsFile) {
    auto staged = next_check_finds(9);
    start_launcher_update_check(*view, context);
    pool->run_until_idle();
    EXPECT_TRUE(fs::exists(staged));
    view.reset();
    ui->run_until_idle();
    EXPECT_FALSE(fs::exists(staged));
}

// --- watchdog ----------------------------------------------------------------------------

struct Watchdog : AppFixture, ::testing::Test {
    // A bare view starting Idle; watchdog tests drive it through the UI clock.
    std::shared_ptr<Launcher> view = bare_view();
};

// Maps a status and a running flag to the next status. Busy is never touched. A running game turns
// every other status into Running. A stopped game turns Running into Idle and leaves Info and
// Error alone.
TEST_F(Watchdog, StatusTable) {
    struct Case {
        LaunchStatus from;
        bool running;
        const char* expect;  // variant name of the outcome
    };
    // Names come from the variant index, so the list follows the alternatives' order in
    // `LaunchStatus`.
    auto name = [](const LaunchStatus& s) {
        static const char* names[] = {"Idle", "Busy", "Launching", "Running", "Info", "Error"};
        return std::string(names[s.index()]);
    };
    const Case cases[] = {
        {launch::Idle{}, true, "Running"},          {launch::Idle{}, false, "Idle"},
        {launch::Busy{"m", 0.5f}, true, "Busy"},    {launch::Busy{"m", {}}, false, "Busy"},
        {launch::Launching{}, true, "Running"},     {launch::Running{}, true, "Running"},
        {launch::Running{}, false, "Idle"},         {launch::Info{"i"}, true, "Running"},
        {launch::Info{"i"}, false, "Info"},         {launch::Error{"e"}, true, "Running"},
        {launch::Error{"e"}, false, "Error"},
    };
    for (const auto& c : cases) {
        view->status = c.from;
        int before = redraws;
        apply_watchdog_status(*view, c.running, context);
        EXPECT_EQ(name(view->status), c.expect) << name(c.from) << " running=" << c.running;
        // A redraw is asked for only when the variant changes.
        EXPECT_EQ(redraws - before, c.expect == name(c.from) ? 0 : 1) << name(c.from);
    }
}

// The watchdog ticks every 750 ms from its start at t = 100 ms, and Launching is stamped at t =
// 100 ms. By t = 30,000 ms the last tick was at 29,450 ms, 29.35 s after launch, so Launching
// holds.
TEST_F(Watchdog, LaunchingFallsBackToIdleAtThirtyWholeSeconds) {
    services->lock_path = dir / "game.lock";
    ui->advance(100ms);
    view->status = launch::Launching{context->now()};
    start_game_watchdog(context);
    ui->advance(29'900ms);  // passes up to 29.35 s after the launch
    EXPECT_TRUE(holds<launch::Launching>(view->status));
    // Restamped to 29.9 s ago (t = 100 ms again); a direct check at 29.9 s still keeps Launching.
    view->status = launch::Launching{context->now() - 29'900ms};
    apply_watchdog_status(*view, false, context);
    EXPECT_TRUE(holds<launch::Launching>(view->status));  // 29.9 s
    // The next tick, at t = 30,100 ms, is exactly 30.0 s after the stamp, and Launching gives way
    // to Idle.
    ui->advance(750ms);
    EXPECT_TRUE(holds<launch::Idle>(view->status));
}

// The first probe comes at 750 ms, not at start. 7,500 ms more brings 10 more ticks, for 11 in
// all.
TEST_F(Watchdog, FollowsTheGameEveryPeriodAndStopsWithTheView) {
    services->lock_path = dir / "game.lock";
    start_game_watchdog(context);
    ui->advance(749ms);
    EXPECT_EQ(services->calls("game_is_running"), 0);
    ui->advance(1ms);
    EXPECT_EQ(services->calls("game_is_running"), 1);
    int idle_redraws = redraws;
    ui->advance(7'500ms);
    EXPECT_EQ(services->calls("game_is_running"), 11);
    EXPECT_EQ(redraws, idle_redraws);  // nothing changed, nothing drawn
    services->game_running = true;
    ui->advance(750ms);
    EXPECT_TRUE(holds<launch::Running>(view->status));
    services->game_running = false;
    ui->advance(750ms);
    EXPECT_TRUE(holds<launch::Idle>(view->status));
    // After the view is released, the next tick finds it gone and schedules nothing more.
    view.reset();
    ui->advance(750ms);
    EXPECT_EQ(ui->pending(), 0u);
}

// No lock path is set, so no tick probes the game and the Error line is kept.
TEST_F(Watchdog, NoBridgeNeverChangesTheStatus) {
    services->game_running = true;  // would count, but there is no lock file to probe
    start_game_watchdog(context);
    view->status = launch::Error{"e"};
    ui->advance(3'000ms);
    EXPECT_TRUE(holds<launch::Error>(view->status));
    EXPECT_EQ(services->calls("game_is_running"), 0);
}

// --- pack check and ping -----------------------------------------------------------------

struct PackCheck : AppFixture, ::testing::Test {};

// A fetched pack restarts the ping only when its server text differs from the held one. The
// comparison is on the exact text, so case and a leading space count. An empty text differs from
// no text, though both give the default address. No held pack compares like a pack naming no
// server.
TEST_F(PackCheck, ANewServerTextRestartsThePing) {
    struct Case {
        std::optional<std::optional<std::string>> held;  // none: no pack held
        std::optional<std::string> fetched;
        bool second_ping;
    };
    const Case cases[] = {
        {std::optional<std::string>("a.example"), "a.example", false},
        {std::optional<std::string>("a.example"), std::nullopt, true},
        {std::optional<std::string>(""), std::nullopt, true},  // both give the default address
        {std::nullopt, std::nullopt, false},
        {std::nullopt, "b.example", true},
        {std::optional<std::string>("a.example"), "A.example", true},
        {std::optional<std::string>("a.example"), " a.example", true},
    };
    for (const auto& c : cases) {
        std::optional<records::Pack> held;
        if (c.held) held = test::pack_with_server(1, *c.held);
        auto view = bare_view(held);
        // The lambda captures the loop's case by reference; it is replaced each pass, before that
        // case ends.
        services->on_refresh_pack = [&](const fs::path&) {
            return Result<std::optional<records::Pack>>(test::pack_with_server(2, c.fetched));
        };
        int pings = services->calls("ping_server");
        start_pack_check(*view, context);
        settle();
        // The fetched pack (revision 2) replaces the held one in every case.
        EXPECT_EQ(view->pack->revision, 2u);
        EXPECT_EQ(services->calls("ping_server") - pings, c.second_ping ? 1 : 0)
            << (c.fetched ? *c.fetched : "<none>");
    }
}

// With a pack held, a failed refresh leaves the status alone. A second start while one runs starts
// nothing.
TEST_F(PackCheck, FailuresShowOnlyWithoutAPack) {
    services->on_refresh_pack = [](const fs::path&) -> Result<std::optional<records::Pack>> {
        return fail(Error("Connection refused").context("No se pudo descargar el manifiesto"));
    };
    auto view = bare_view(test::pack_with_server(3, std::nullopt));
    start_pack_check(*view, context);
    EXPECT_TRUE(view->pack_check_running);
    start_pack_check(*view, context);  // one at a time
    settle();
    EXPECT_EQ(services->calls("refresh_pack_manifest"), 1);
    EXPECT_FALSE(view->pack_check_running);
    EXPECT_TRUE(holds<launch::Idle>(view->status));
    EXPECT_EQ(view->pack->revision, 3u);

    // Without a pack, the failure shows as an Error over Idle, Running, Info or Launching alike.
    for (LaunchStatus before : {LaunchStatus(launch::Idle{}), LaunchStatus(launch::Running{}),
                                LaunchStatus(launch::Info{"i"}), LaunchStatus(launch::Launching{})}) {
        view->pack.reset();
        view->status = before;
        start_pack_check(*view, context);
        settle();
        EXPECT_EQ(std::get<launch::Error>(view->status).text, "No se pudo descargar el manifiesto: Connection refused");
    }
    // A play or sync in flight keeps its line until its own result.
    view->status = launch::Busy{"Preparando instancia en Prism Launcher…", 0.25f};
    start_pack_check(*view, context);
    settle();
    EXPECT_EQ(std::get<launch::Busy>(view->status).fraction, 0.25f);
}

// A "no pack" answer keeps the held pack. With an unresolved address, start does nothing: the
// running flag stays false and there is no redraw.
TEST_F(PackCheck, NoPackAndUnresolvedAddress) {
    auto view = bare_view(test::pack_with_server(4, "x.example"));
    start_pack_check(*view, context);
    settle();
    EXPECT_EQ(view->pack->revision, 4u);  // "no pack" leaves the held one
    services->manifest_url_resolves = false;
    // The flag is cleared by hand so the second start is not refused merely as a repeat.
    view->pack_check_running = false;
    int redraws_before = redraws;
    start_pack_check(*view, context);
    EXPECT_FALSE(view->pack_check_running);
    EXPECT_EQ(redraws, redraws_before);
}

// The first ping (old server) ends after the fetched pack named a new server and started a
// ping of it: the stale answer is dropped and that ping serves; no third ping.
TEST_F(PackCheck, AStaleAnswerStartsNoPingOfAServerAlreadyBeingPinged) {
    // The pack check is queued first, then a ping of the held a.example. The fetched pack then
    // names b.example and starts its ping, so the late a.example answer must not start a third.
    auto view = bare_view(test::pack_with_server(1, "a.example"));
    services->on_refresh_pack = [](const fs::path&) {
        return Result<std::optional<records::Pack>>(test::pack_with_server(2, "b.example"));
    };
    start_pack_check(*view, context);
    start_server_ping(*view, context);
    settle();
    EXPECT_EQ(services->pinged(), (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_FALSE(holds<ping_state::Checking>(view->ping));
}

// Two pings of the held server both succeed. The later result is shown with its online count,
// player limit and latency.
TEST_F(PackCheck, PingResultsApplyInCompletionOrderForTheHeldServerOnly) {
    auto view = bare_view(test::pack_with_server(1, "old.example"));
    services->on_ping = [](const std::string& address) -> Result<status::ServerStatus> {
        if (address == "old.example") return status::ServerStatus{1, 10, 5};
        return fail("Tiempo de espera agotado");
    };
    start_server_ping(*view, context);
    start_server_ping(*view, context);
    EXPECT_TRUE(holds<ping_state::Checking>(view->ping));
    pool->run_until_idle();
    ui->run_until_idle();
    auto online = std::get<ping_state::Online>(view->ping);
    EXPECT_EQ(online.online, 1u);
    EXPECT_EQ(online.max, 10u);
    EXPECT_EQ(online.latency_ms, 5u);

    // A ping to the old server that ends after the pack moved to a new one is not shown; a
    // header still waiting pings the new server instead.
    start_server_ping(*view, context);
    // The pack moves to new.example before the old ping's result is applied. That result is
    // dropped and the header, still Checking, pings new.example, which fails.
    view->pack = test::pack_with_server(2, "new.example");
    pool->run_until_idle();
    ui->run_until_idle();
    EXPECT_TRUE(holds<ping_state::Checking>(view->ping));
    settle();
    EXPECT_TRUE(holds<ping_state::Failed>(view->ping));
    EXPECT_EQ(services->pinged(), (std::vector<std::string>{"old.example", "old.example", "old.example", "new.example"}));

    // One already shown stays until the next ping of the new server.
    view->ping = ping_state::Online{1, 2, 3};
    start_server_ping(*view, context);
    // Set again because starting a ping put Checking on screen. With Online shown, the stale
    // result neither replaces it nor starts a ping of other.example, which keeps the call count at
    // 5.
    view->ping = ping_state::Online{1, 2, 3};
    view->pack = test::pack_with_server(3, "other.example");
    settle();
    EXPECT_TRUE(holds<ping_state::Online>(view->ping));
    EXPECT_EQ(services->calls("ping_server"), 5);
}

}  // namespace
}  // namespace wyvern::app
