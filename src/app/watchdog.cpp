#include "app/watchdog.hpp"

namespace wyvern::app {
namespace {

void watchdog_pass(std::weak_ptr<Context> weak_context) {
    auto context = weak_context.lock();
    if (!context) return;
    auto view = context->view.lock();
    if (!view) return;
    auto lock_file = probe_game_lock(*view, *context);
    const bool running = lock_file && context->services->game_is_running(*lock_file);
    apply_watchdog_status(*view, running, context);
    context->foreground->post_after(kWatchdogPeriod, [weak_context] { watchdog_pass(weak_context); });
}

}  // namespace

void start_game_watchdog(const ContextPtr& context) {
    std::weak_ptr<Context> weak_context = context;
    context->foreground->post_after(kWatchdogPeriod, [weak_context] { watchdog_pass(weak_context); });
}

std::optional<fs::path> probe_game_lock(const Launcher& view, Context& context) {
    return context.services->game_lock_path(view.data_dir, view.settings, view.launchers);
}

void apply_watchdog_status(Launcher& view, bool running, const ContextPtr& context) {
    using namespace launch;
    bool changed = false;
    if (running) {
        if (!std::holds_alternative<Busy>(view.status) && !std::holds_alternative<Running>(view.status)) {
            view.status = Running{};
            changed = true;
        }
    } else if (std::holds_alternative<Running>(view.status)) {
        view.status = Idle{};
        changed = true;
    } else if (auto* launching = std::get_if<Launching>(&view.status)) {
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(context->now() - launching->since);
        if (elapsed >= kLaunchingGrace) {
            view.status = Idle{};
            changed = true;
        }
    }
    if (changed) context->request_redraw();
}

}  // namespace wyvern::app
