#include <gtest/gtest.h>

#include "app/handlers.hpp"
#include "app/play_flow.hpp"
#include "app/progress.hpp"
#include "app/sync_flow.hpp"
#include "flow_fixture.hpp"

namespace wyvern::app {
namespace {

using namespace std::chrono_literals;
using Shown = std::vector<std::string>;

struct PollLoop : test::FlowFixture, ::testing::Test {
    std::shared_ptr<Launcher> view = bare_view();
    ProgressSlotPtr slot = std::make_shared<ProgressSlot>();
    PollLoop() { record_statuses(); }

    static PlayResult opened_curseforge() {
        return PlayResult{test::bridges(false, false, true), bridge::LauncherOpened{LauncherKind::CurseForge}, std::nullopt};
    }
};

TEST_F(PollLoop, ShowsOnlyTheLatestReportOfEachInterval) {
    auto [sender, receiver] = LaunchChannel::make();
    task_launch_flow(context, slot, std::move(receiver));
    ui->run_until_idle();  // the first pass runs at once: nothing to show yet
    EXPECT_TRUE(shown.empty());

    for (int i = 1; i <= 10; ++i)
        store_progress(*slot, {"paso " + std::to_string(i), i < 10 ? std::optional<float>(i / 10.0f) : std::nullopt});
    ui->advance(99ms);
    EXPECT_TRUE(shown.empty());
    ui->advance(1ms);
    EXPECT_EQ(shown, Shown{"Busy:paso 10"});  // the tenth, and without a fraction as stored

    // A line written meanwhile by a handler stays until the next report: a taken one is gone.
    view->status = launch::Info{"otro"};
    ui->advance(300ms);
    EXPECT_EQ(shown, Shown{"Busy:paso 10"});
    store_progress(*slot, {"paso 11", 0.5f});
    ui->advance(100ms);
    EXPECT_EQ(shown, (Shown{"Busy:paso 10", "Busy:paso 11@0.50"}));
}

TEST_F(PollLoop, AReportAndTheResultInOnePassAreAppliedInThatOrder) {
    auto [sender, receiver] = LaunchChannel::make();
    task_launch_flow(context, slot, std::move(receiver));
    store_progress(*slot, {"Abriendo CurseForge…", std::nullopt});
    ASSERT_TRUE(sender.send(opened_curseforge()));
    ui->run_until_idle();
    EXPECT_EQ(shown, (Shown{"Busy:Abriendo CurseForge…", "Info:Wyvernholme SMP listo en CurseForge · pulsa Jugar allí"}));
    EXPECT_EQ(ui->pending(), 0u);  // the loop has ended
    store_progress(*slot, {"tarde", std::nullopt});
    ui->advance(1s);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(PollLoop, AValueSentBeforeTheSenderWentIsStillReceived) {
    auto [sender, receiver] = LaunchChannel::make();
    {
        auto gone = std::move(sender);
        ASSERT_TRUE(gone.send(opened_curseforge()));
    }
    task_launch_flow(context, slot, std::move(receiver));
    ui->run_until_idle();
    EXPECT_EQ(shown, Shown{"Info:Wyvernholme SMP listo en CurseForge · pulsa Jugar allí"});
}

TEST_F(PollLoop, AChannelClosedEmptyIsAnInterruptionInSpanishWhateverTheLanguage) {
    view->settings.language = Language::English;
    {
        auto [sender, receiver] = LaunchChannel::make();
        task_launch_flow(context, slot, std::move(receiver));
        ui->run_until_idle();
        view->run_in_flight = true;
        { auto dropped = std::move(sender); }
        ui->advance(100ms);
        EXPECT_EQ(test::status_text(view->status), "Error:El inicio de la instancia se interrumpió");
        EXPECT_FALSE(view->run_in_flight);
    }
    {
        auto [sender, receiver] = SyncChannel::make();
        { auto dropped = std::move(sender); }
        task_sync_flow(context, std::make_shared<ProgressSlot>(), std::move(receiver));
        ui->run_until_idle();
        EXPECT_EQ(test::status_text(view->status), "Error:La sincronización se interrumpió");
    }
}

// A worker that throws ends its run as interrupted, not as a run that never ends.
TEST_F(PollLoop, AWorkerThatThrowsIsAnInterruptedRun) {
    view->launchers = test::bridges(true, false, false);
    services->on_play = [](const auto&, const auto&, const ProgressCallback& progress) -> Result<PlayResult> {
        progress({"Consultando actualizaciones del pack…", std::nullopt});
        throw std::runtime_error("boom");
    };
    on_play_clicked(*view, context);
    finish();
    EXPECT_EQ(shown.back(), "Error:El inicio de la instancia se interrumpió");
    EXPECT_FALSE(view->run_in_flight);
}

TEST_F(PollLoop, AViewGoneWhileTheRunGoesOnGetsNothingAndTheWorkerEnds) {
    view->launchers = test::bridges(true, false, false);
    int reports = 0;
    services->on_play = [&](const auto&, const auto&, const ProgressCallback& progress) -> Result<PlayResult> {
        for (; reports < 3; ++reports) progress({"Sincronizando", 0.5f});
        return PlayResult{test::bridges(true, false, false), bridge::Started{}, std::nullopt};
    };
    on_play_clicked(*view, context);
    ASSERT_EQ(shown, Shown{"Busy:Preparando instancia en Prism Launcher…"});
    view.reset();
    finish();
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(services->calls("play"), 1);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(ui->pending(), 0u);
}

TEST_F(PollLoop, ASenderWhoseReceiverIsGoneDropsTheValue) {
    auto [sender, receiver] = SyncChannel::make();
    { auto dropped = std::move(receiver); }
    EXPECT_FALSE(sender.send(fail("nadie escucha")));
}

}  // namespace
}  // namespace wyvern::app
