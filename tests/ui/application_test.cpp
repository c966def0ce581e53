#include <gtest/gtest.h>

#include <QTimer>
#include <QWindow>

#include "main/startup.hpp"
#include "platform/platform.hpp"
#include "platform/temp_file.hpp"
#include "support/fake_services.hpp"
#include "support/temp_dir.hpp"
#include "ui/application.hpp"
#include "kit/qt/harness.hpp"
#include "kit/qt/window.hpp"

namespace wyvern::ui {
namespace {

namespace fs = std::filesystem;

TEST(WindowBounds, CentredAndClampedToTheDisplay) {
    EXPECT_EQ(initial_window_bounds(DisplayArea{0, 0, 1920, 1080}), (Bounds{410, 220, 1100, 640}));
    EXPECT_EQ(initial_window_bounds(DisplayArea{1920, 40, 1280, 1000}), (Bounds{2010, 220, 1100, 640}));
    EXPECT_EQ(initial_window_bounds(DisplayArea{0, 0, 1024, 600}), (Bounds{0, 0, 1024, 600}));
    EXPECT_EQ(initial_window_bounds(DisplayArea{0, 0, 1000, 700}), (Bounds{0, 30, 1000, 640}));
    EXPECT_EQ(initial_window_bounds(std::nullopt), (Bounds{0, 0, 1100, 640}));
}

struct Application : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<test::FakeServices> services = std::make_shared<test::FakeServices>();

    Application() { kit::qt::testing::ensure_application(); }
    main::StartupData startup() {
        auto lock = main::acquire_instance_lock(dir.path(), false);
        if (!lock) throw std::runtime_error(lock.error().one_line());
        return main::StartupData{dir.path(), std::nullopt, {}, std::move(*lock)};
    }
    // Whether another holder could take "launcher.lock" now.
    bool lock_is_free() {
        auto file = platform::platform().open_lock_file(dir / "launcher.lock");
        auto attempt = platform::platform().try_lock_exclusive(*file);
        return attempt && *attempt == platform::LockAttempt::acquired;
    }
};

TEST_F(Application, ClosingTheWindowEndsTheRunAlsoWhileAJobRuns) {
    // The job outlives this test's frame (the run ends without waiting for it), so it owns the gate.
    auto release_check = std::make_shared<test::Gate>();
    services->on_check_update = [release_check](const fs::path&) -> Result<std::optional<update::ReleaseUpdate>> {
        release_check->wait();
        return std::nullopt;
    };
    kit::qt::Window* shown = nullptr;
    bool lock_held_while_open = false;
    run_application(startup(), services, [&](std::shared_ptr<kit::View> root) {
        auto window = create_main_window(std::move(root));
        if (window) {
            shown = *window;
            QTimer::singleShot(50, shown, [&] {
                release_check->wait_for_arrivals(1);
                lock_held_while_open = !lock_is_free();
                shown->close();
            });
        }
        return window;
    });
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(lock_held_while_open);
    EXPECT_EQ(shown->windowTitle().toStdString(), "Wyvernholme Launcher");
    EXPECT_EQ(shown->minimumSize(), QSize(880, 560));
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(services->calls("detect_launchers"), 1);
    release_check->release();
    delete shown;
}

TEST_F(Application, AStagedBuildNotInstalledIsGoneWhenTheRunEnds) {
    services->on_check_update = [&](const fs::path& data_dir) -> Result<std::optional<update::ReleaseUpdate>> {
        return test::staged_update(data_dir, 9, 0, 0);
    };
    auto staged_files = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (platform::is_temp_file_name(entry.path().filename().string())) ++n;
        return n;
    };
    kit::qt::Window* shown = nullptr;
    bool offered = false;
    QTimer poll;
    run_application(startup(), services, [&](std::shared_ptr<kit::View> root) {
        auto window = create_main_window(root);
        if (window) {
            shown = *window;
            // The window offers the update once the check's result has been applied; then it closes.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            QObject::connect(&poll, &QTimer::timeout, shown, [&, root, until] {
                offered = kit::find_element(root->render(), "top-apply-launcher-update") != nullptr;
                if (offered || std::chrono::steady_clock::now() > until) {
                    poll.stop();
                    shown->close();
                }
            });
            poll.start(10);
        }
        return window;
    });
    ASSERT_TRUE(offered);
    EXPECT_EQ(staged_files(), 0);  // the window still exists, and with it the view
    delete shown;
}

TEST_F(Application, AWindowThatCannotBeMadeWritesOneLineAndBuildsNoView) {
    ::testing::internal::CaptureStderr();
    run_application(startup(), services, [](std::shared_ptr<kit::View>) -> Result<kit::qt::Window*> {
        return fail(Error("no hay pantalla").context("El sistema no pudo crear la ventana"));
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "No se pudo abrir Wyvernholme Launcher: El sistema no pudo crear la ventana: no hay pantalla\n");
    EXPECT_TRUE(services->call_log().empty());  // no detection, no job, no watchdog
    EXPECT_TRUE(lock_is_free());
}

}  // namespace
}  // namespace wyvern::ui
