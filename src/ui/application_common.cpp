/*
 * Holds the parts of the application that each window host shares: the first window's placement,
 * dropping an uninstalled staged update after the run loop ends, and building the run's context
 * and view behind the deferred root.
 */
#include <algorithm>
#include <variant>

#include "app/launcher.hpp"
#include "ui/application.hpp"
#include "ui/application_parts.hpp"
#include "ui/render.hpp"

namespace wyvern::ui {

Bounds initial_window_bounds(const std::optional<DisplayArea>& display) {
    if (!display) return {0, 0, kWindowWidth, kWindowHeight};
    // Each side is clamped to the display, then the window is centred. For a 1366×768 display at
    // (0, 0), the result is 1100×640 at (133, 64); an 800×600 display gives 800×600 at the
    // display's origin.
    const int width = std::min(kWindowWidth, display->width);
    const int height = std::min(kWindowHeight, display->height);
    return {display->x + (display->width - width) / 2, display->y + (display->height - height) / 2, width, height};
}

void drop_staged_update(const app::ContextPtr& context) {
    auto view = context ? context->view.lock() : nullptr;
    if (!view) return;
    if (auto* available = std::get_if<app::update_state::Available>(&view->update)) {
        // Moving the update into a local ends its life at the closing brace, and that destruction
        // is what removes the staged build.
        update::ReleaseUpdate dropped = std::move(available->update);
    }
}

app::ContextPtr start_view(main::StartupData startup, app::Context host, DeferredRoot& root) {
    auto context = std::make_shared<app::Context>(std::move(host));
    // The static keeps the context alive after the window host returns; a second call would
    // replace the first context.
    static app::ContextPtr keep_alive;
    keep_alive = context;
    auto view = app::launcher_new(std::move(startup), context);
    root.set(std::make_shared<LauncherRoot>(std::move(view), context));
    return context;
}

}  // namespace wyvern::ui
