#include "app/launcher.hpp"

#include <array>
#include <system_error>

#include "app/pack_check.hpp"
#include "app/self_update.hpp"
#include "app/watchdog.hpp"
#include "platform/config.hpp"

namespace wyvern::app {

bool is_busy(const LaunchStatus& status) {
    return std::holds_alternative<launch::Busy>(status) || std::holds_alternative<launch::Launching>(status) ||
           std::holds_alternative<launch::Running>(status);
}

bool is_busy(const Launcher& view) { return is_busy(view.status) || view.run_in_flight; }

std::string_view bridge_display_name(LauncherKind kind) { return bridge::bridge_name(kind); }

const std::string& bridge_download_page(LauncherKind kind) {
    const auto& config = platform::config();
    switch (kind) {
        case LauncherKind::Prism: return config.prism_download_page;
        case LauncherKind::Official: return config.official_download_page;
        case LauncherKind::CurseForge: break;
    }
    return config.curseforge_download_page;
}

std::optional<LauncherKind> active_bridge(const Launcher& view) {
    return bridge::active_bridge(view.settings.preferred_launcher, view.launchers);
}

std::string_view tr(const Settings& settings, std::string_view spanish, std::string_view english) {
    return settings.language == Language::English ? english : spanish;
}

std::optional<fs::path> find_banner_image(const fs::path& folder, Services& services) {
    std::vector<fs::path> candidates{folder / "banner.png", folder / "banner.jpg"};
    if (auto exe = services.current_exe(); exe && exe->has_parent_path()) {
        candidates.push_back(exe->parent_path() / "banner.png");
        candidates.push_back(exe->parent_path() / "banner.jpg");
    }
    for (auto& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

void detect_again(Launcher& view, const ContextPtr& context) {
    view.launchers = context->services->detect_launchers(view.settings);
    ++view.detections;
}

void take_run_detection(Launcher& view, DetectedLaunchers fresh, std::uint64_t detections_at_start) {
    if (view.detections == detections_at_start) view.launchers = std::move(fresh);
}

bool save_settings(Launcher& view, const ContextPtr& context) {
    auto saved = context->services->save_settings_file(view.settings, view.data_dir);
    if (saved) return true;
    view.status = launch::Error{std::string(tr(view.settings, "No se pudieron guardar los ajustes",
                                               "Could not save settings")) +
                                ": " + saved.error().message()};
    return false;
}

std::shared_ptr<Launcher> launcher_new(main::StartupData startup, const ContextPtr& context) {
    Services& services = *context->services;
    auto launchers = services.detect_launchers(startup.settings);
    auto banner = find_banner_image(startup.data_dir, services);
    auto view = std::make_shared<Launcher>(Launcher{
        .data_dir = std::move(startup.data_dir),
        .settings = std::move(startup.settings),
        .banner = std::move(banner),
        .pack = std::move(startup.pack),
        .launchers = std::move(launchers),
        .instance_lock = std::move(startup.instance_lock),
    });
    context->view = view;

    if (services.release_repository_set()) start_launcher_update_check(*view, context);
    start_pack_check(*view, context);
    if (auto lock_file = probe_game_lock(*view, *context); lock_file && services.game_is_running(*lock_file))
        view->status = launch::Running{};
    start_server_ping(*view, context);
    start_game_watchdog(context);
    return view;
}

}  // namespace wyvern::app
