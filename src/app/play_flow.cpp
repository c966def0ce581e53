#include "app/play_flow.hpp"

#include <type_traits>

#include "app/handlers.hpp"
#include "app/self_update.hpp"
#include "platform/text.hpp"

namespace wyvern::app {

void task_launch_flow(const ContextPtr& context, ProgressSlotPtr slot, LaunchChannel::Receiver receiver) {
    auto view = context->view.lock();
    if (!view) return;
    spawn_poll_run<LaunchResult>(context, std::move(slot), std::move(receiver),
                                 apply_from_run_start(&apply_launch_outcome, *view), kLaunchInterrupted);
}

void on_play_clicked(Launcher& view, const ContextPtr& context) {
    // A newer build is mandatory: Play installs it, or retries a failed check, before it plays.
    if (std::holds_alternative<update_state::Available>(view.update)) {
        start_launcher_update_install(view, context);
        return;
    }
    if (std::holds_alternative<update_state::Checking>(view.update) ||
        std::holds_alternative<update_state::Installing>(view.update))
        return;
    if (std::holds_alternative<update_state::Failed>(view.update) && context->services->release_repository_set()) {
        start_launcher_update_check(view, context);
        return;
    }
    auto bridge = active_bridge(view);
    if (!bridge) {
        (void)context->services->open_with_default_handler(bridge_download_page(LauncherKind::Prism));
        return;
    }
    if (is_busy(view)) return;

    auto data_dir = view.data_dir;
    auto settings = records::clone_settings(view.settings);
    view.status = launch::Busy{std::string(tr(view.settings, "Preparando instancia en ", "Preparing instance in ")) +
                                   std::string(bridge_display_name(*bridge)) + "…",
                               std::nullopt};
    view.run_in_flight = true;
    context->request_redraw();
    start_progress_run<LaunchResult>(
        context,
        [services = context->services, data_dir = std::move(data_dir),
         settings = std::move(settings)](const ProgressCallback& progress) {
            return services->play(data_dir, settings, progress);
        },
        apply_from_run_start(&apply_launch_outcome, view), kLaunchInterrupted);
}

void apply_launch_outcome(Launcher& view, LaunchResult result, const ContextPtr& context,
                          std::uint64_t detections_at_start) {
    view.run_in_flight = false;
    if (!result) {
        view.status = launch::Error{result.error().one_line()};
        context->request_redraw();
        return;
    }
    take_run_detection(view, std::move(result->launchers), detections_at_start);
    if (result->pack) view.pack = std::move(result->pack);
    const Settings& s = view.settings;
    std::visit(
        [&](const auto& outcome) {
            using O = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<O, bridge::Started>) {
                view.status = launch::Launching{context->now()};
            } else if constexpr (std::is_same_v<O, bridge::SignInNeeded>) {
                const std::string folder = platform::utf8_of(outcome.instances_dir);
                view.status = launch::Info{
                    std::string(tr(s, "Instancia creada en ", "Instance created in ")) + folder +
                    std::string(tr(s, " · inicia sesión con Microsoft en Prism y pulsa Jugar",
                                   " · sign in to Microsoft in Prism and click Play"))};
            } else {
                view.status = launch::Info{std::string(bridge::kInstanceDisplayName) +
                                           std::string(tr(s, " listo en ", " synced in ")) +
                                           std::string(bridge_display_name(outcome.kind)) +
                                           std::string(tr(s, " · pulsa Jugar allí", " · click Play there"))};
            }
        },
        result->outcome);
    context->request_redraw();
}

}  // namespace wyvern::app
