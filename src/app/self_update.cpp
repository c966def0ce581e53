#include "app/self_update.hpp"

#include "app/jobs.hpp"

namespace wyvern::app {

void start_launcher_update_check(Launcher& view, const ContextPtr& context) {
    if (view.release_check_running) return;
    view.release_check_running = true;
    view.update = update_state::Checking{};
    context->request_redraw();
    spawn_job(
        context, [services = context->services, data_dir = view.data_dir] { return services->check_launcher_update(data_dir); },
        [](Launcher& v, Result<std::optional<ReleaseUpdate>> result, const ContextPtr& ctx) {
            apply_update_check_result(v, std::move(result), ctx);
        });
}

void apply_update_check_result(Launcher& view, Result<std::optional<ReleaseUpdate>> result, const ContextPtr& context) {
    view.release_check_running = false;
    // A check that ends while an install replaces the executable is stale: showing Available
    // again would let a second install start beside the first. Its download goes with it.
    if (std::holds_alternative<update_state::Installing>(view.update)) return;
    if (!result) view.update = update_state::Failed{result.error().one_line()};
    else if (!result->has_value()) view.update = update_state::UpToDate{};
    else view.update = update_state::Available{std::move(**result)};
    context->request_redraw();
}

void start_launcher_update_install(Launcher& view, const ContextPtr& context) {
    if (is_busy(view.status) || view.run_in_flight) return;
    auto* available = std::get_if<update_state::Available>(&view.update);
    if (!available) return;
    auto update = std::make_shared<std::optional<ReleaseUpdate>>(std::move(available->update));
    view.update = update_state::Installing{};
    view.run_in_flight = true;
    context->request_redraw();
    spawn_job(
        context,
        [services = context->services, update]() -> Result<> {
            ReleaseUpdate staged = std::move(**update);
            update->reset();
            return services->apply_update_and_restart(std::move(staged));
        },
        [](Launcher& v, Result<> result, const ContextPtr& ctx) { apply_update_install_result(v, std::move(result), ctx); });
}

void apply_update_install_result(Launcher& view, Result<> result, const ContextPtr& context) {
    if (result) {
        context->quit();
        return;
    }
    view.run_in_flight = false;
    view.update = update_state::Failed{result.error().one_line()};
    context->request_redraw();
}

}  // namespace wyvern::app
