#include "app/sync_flow.hpp"

#include "app/handlers.hpp"
#include "app/pack_check.hpp"
#include "app/self_update.hpp"

namespace wyvern::app {

void start_pack_sync(Launcher& view, bool repair, const ContextPtr& context) {
    if (is_busy(view) || std::holds_alternative<update_state::Installing>(view.update))
        return;
    if (context->services->release_repository_set() && !std::holds_alternative<update_state::Available>(view.update))
        start_launcher_update_check(view, context);
    start_server_ping(view, context);

    auto data_dir = view.data_dir;
    auto settings = records::clone_settings(view.settings);
    view.status = launch::Busy{std::string(repair ? tr(view.settings, "Verificando y reparando instancia…",
                                                       "Verifying and repairing instance…")
                                                  : tr(view.settings, "Actualizando instancia…", "Updating instance…")),
                               std::nullopt};
    view.run_in_flight = true;
    context->request_redraw();
    start_progress_run<SyncResult>(
        context,
        [services = context->services, data_dir = std::move(data_dir), settings = std::move(settings),
         repair](const ProgressCallback& progress) {
            return services->prepare_instance(data_dir, settings, repair, progress);
        },
        apply_from_run_start(&apply_sync_outcome, view), kSyncInterrupted);
}

void task_sync_flow(const ContextPtr& context, ProgressSlotPtr slot, SyncChannel::Receiver receiver) {
    auto view = context->view.lock();
    if (!view) return;
    spawn_poll_run<SyncResult>(context, std::move(slot), std::move(receiver),
                               apply_from_run_start(&apply_sync_outcome, *view), kSyncInterrupted);
}

void apply_sync_outcome(Launcher& view, SyncResult result, const ContextPtr& context, std::uint64_t detections_at_start) {
    view.run_in_flight = false;
    if (!result) {
        view.status = launch::Error{result.error().one_line()};
        context->request_redraw();
        return;
    }
    take_run_detection(view, std::move(result->launchers), detections_at_start);
    const Settings& s = view.settings;
    const std::string bridge(bridge_display_name(result->kind));
    if (!result->pack) {
        view.status = launch::Info{std::string(tr(s, "Instancia sincronizada en ", "Instance synced in ")) + bridge};
    } else {
        const std::uint64_t revision = result->pack->revision;
        view.pack = std::move(result->pack);
        view.status = launch::Info{std::string(tr(s, "Instancia actualizada en ", "Instance updated in ")) + bridge +
                                   " (rev. " + std::to_string(revision) + ")"};
    }
    context->request_redraw();
}

void on_sync_pack_clicked(Launcher& view, const ContextPtr& context) { start_pack_sync(view, false, context); }
void on_repair_clicked(Launcher& view, const ContextPtr& context) { start_pack_sync(view, true, context); }

}  // namespace wyvern::app
