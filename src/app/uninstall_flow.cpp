#include "app/uninstall_flow.hpp"

#include "app/handlers.hpp"
#include "app/jobs.hpp"

namespace wyvern::app {

void on_uninstall_confirmed(Launcher& view, const ContextPtr& context) {
    if (is_busy(view) || std::holds_alternative<update_state::Installing>(view.update))
        return;
    view.uninstall_confirm = false;
    auto data_dir = view.data_dir;
    auto settings = records::clone_settings(view.settings);
    // Fresh: the view's own detection may be stale, and the cleanup must reach what is there now.
    auto launchers = context->services->detect_launchers(settings);
    main::InstanceLock lock = view.instance_lock;
    view.status = launch::Busy{std::string(tr(view.settings, "Limpiando instancias y desinstalando Wyvernholme…",
                                              "Cleaning instances and uninstalling Wyvernholme…")),
                               std::nullopt};
    view.run_in_flight = true;
    context->request_redraw();
    spawn_job(
        context,
        [services = context->services, data_dir = std::move(data_dir), settings = std::move(settings),
         launchers = std::move(launchers), lock = std::move(lock)] {
            return job_uninstall(*services, data_dir, settings, launchers, lock);
        },
        [](Launcher& v, Result<> result, const ContextPtr& ctx) { apply_uninstall_result(v, std::move(result), ctx); });
}

Result<> job_uninstall(Services& services, const fs::path& data_dir, const Settings& settings,
                       const DetectedLaunchers& launchers, main::InstanceLock instance_lock) {
    // A program the player may not remove stays whole, its instances and data included.
    if (auto movable = services.check_self_delete(data_dir); !movable) return movable;
    if (auto cleaned = services.uninstall_cleanup(data_dir, settings, launchers); !cleaned) return cleaned;
    // A broken lock mutex leaves the file open until the process ends; the deletion still goes on.
    (void)instance_lock.close();
    return services.schedule_self_delete(data_dir);
}

void apply_uninstall_result(Launcher& view, Result<> result, const ContextPtr& context) {
    if (result) {
        // The run stays marked: nothing may start while the application winds down.
        context->quit();
        return;
    }
    view.run_in_flight = false;
    view.status = launch::Error{result.error().one_line()};
    context->request_redraw();
}

}  // namespace wyvern::app
