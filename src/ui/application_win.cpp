// The application on the toolkit's Windows host: the one window, the UI thread's executor on
// its message loop, the background work on the system's thread pool, the common item dialog.
#include "ui/application.hpp"

#include <exception>
#include <memory>
#include <string>

#include "app/launcher.hpp"
#include "kit/win32/executor.hpp"
#include "kit/win32/path_prompt.hpp"
#include "kit/win32/window.hpp"
#include "platform/platform.hpp"
#include "ui/application_parts.hpp"
#include "ui/assets.hpp"
#include "ui/render.hpp"

namespace wyvern::ui {

void run_application(main::StartupData startup) {
    std::shared_ptr<app::Services> services = app::make_production_services();
    kit::install_asset_source(std::make_shared<EmbeddedAssets>());
    auto root = std::make_shared<DeferredRoot>();
    std::unique_ptr<kit::win32::Window> window;
    try {
        window = std::make_unique<kit::win32::Window>(
            root, kit::win32::WindowOptions{L"Wyvernholme Launcher", kWindowWidth, kWindowHeight, kWindowMinWidth, kWindowMinHeight});
    } catch (const std::exception& e) {
        {
            // Releasing the start-up data closes "launcher.lock" before the message shows.
            auto dropped = std::move(startup);
        }
        // A windowed program has no error stream: the message box says it.
        platform::platform().show_fatal_error(kOpenFailure + std::string(e.what()));
        return;
    }
    kit::win32::Window* shown = window.get();
    shown->on_closed([] { kit::win32::quit(); });

    auto foreground = std::make_shared<kit::win32::ForegroundExecutor>();
    app::Context host;
    host.services = std::move(services);
    host.foreground = foreground;
    host.background = std::make_shared<kit::win32::PoolExecutor>();
    host.prompter = std::make_shared<kit::win32::PathPrompter>(shown->hwnd(), *foreground);
    host.request_redraw = [shown] { shown->request_redraw(); };
    host.quit = [] { kit::win32::quit(); };
    app::ContextPtr context = start_view(std::move(startup), std::move(host), *root);
    shown->request_redraw();
    shown->show();
    kit::win32::run_message_loop();
    drop_staged_update(context);
    // The window stays: the process ends without destructors, jobs may still touch the view.
    (void)window.release();
}

}  // namespace wyvern::ui
