#include "app/handlers.hpp"

#include <array>

#include "app/pack_check.hpp"
#include "app/self_update.hpp"
#include "platform/text.hpp"

namespace wyvern::app {

namespace {

constexpr std::array kClickTable{
    ClickBinding{"play-cta", &on_play_clicked},
    ClickBinding{"tab-play", &show_play_tab},
    ClickBinding{"inst-smp", &show_play_tab},
    ClickBinding{"tab-install", &show_installation_tab},
    ClickBinding{"feed-install", &show_installation_tab},
    ClickBinding{"tab-news", &show_patch_notes_tab},
    ClickBinding{"side-news", &show_patch_notes_tab},
    ClickBinding{"feed-news", &show_patch_notes_tab},
    ClickBinding{"tab-settings", &show_settings_tab},
    ClickBinding{"side-settings", &show_settings_tab},
    ClickBinding{"strip-bridge-box", &show_settings_tab},
    ClickBinding{"lang-es", &set_language_spanish},
    ClickBinding{"lang-en", &set_language_english},
    ClickBinding{"toggle-autoconnect", &toggle_auto_connect},
    ClickBinding{"uninstall-request", &on_uninstall_requested},
    ClickBinding{"uninstall-cancel", &on_uninstall_cancelled},
    ClickBinding{"uninstall-confirm", &on_uninstall_confirmed},
    ClickBinding{"repair-pack", &on_repair_clicked},
    ClickBinding{"inst-repair", &on_repair_clicked},
    ClickBinding{"top-sync-pack", &on_sync_pack_clicked},
    ClickBinding{"open-log", &on_open_log_clicked},
    ClickBinding{"inst-log", &on_open_log_clicked},
    ClickBinding{"settings-locate-prism", &on_locate_prism_exe},
    ClickBinding{"settings-locate-prism-data", &on_locate_prism_data},
    ClickBinding{"settings-redetect", &on_redetect_launchers},
    ClickBinding{"top-retry-update", &on_retry_launcher_update_check},
    ClickBinding{"top-apply-launcher-update", &on_apply_launcher_update},
    ClickBinding{"server-ping", &on_server_ping_clicked},
    ClickBinding{"side-folder", &on_open_folder_clicked},
    ClickBinding{"sidebar-bridge", &on_open_bridge_clicked},
};

template <class F>
kit::ClickHandler bind_view(const ContextPtr& context, F body) {
    std::weak_ptr<Context> weak_context = context;
    return [weak_context, body = std::move(body)] {
        auto ctx = weak_context.lock();
        if (!ctx) return;
        if (auto view = ctx->view.lock()) body(*view, ctx);
    };
}

// The one-line setters of settings: change, save, redraw (also after a failed save).
template <class F>
void change_setting(Launcher& view, const ContextPtr& context, F change) {
    change(view.settings);
    save_settings(view, context);
    context->request_redraw();
}

void show_tab(Launcher& view, const ContextPtr& context, Tab tab) {
    view.tab = tab;
    context->request_redraw();
}

// The path exists and its metadata (through a link, its target's) can be read.
bool metadata_readable(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

// Hands the path to the default program; a failure shows the label and the top message.
void open_or_report(Launcher& view, const ContextPtr& context, const fs::path& target, std::string_view label) {
    auto opened = context->services->open_with_default_handler(platform::utf8_of(target));
    if (opened) return;
    view.status = launch::Error{std::string(label) + ": " + opened.error().message()};
    context->request_redraw();
}

}  // namespace

std::span<const ClickBinding> click_table() { return kClickTable; }

Handler click_handler(std::string_view id) {
    for (const auto& binding : kClickTable)
        if (binding.id == id) return binding.handler;
    return nullptr;
}

kit::ClickHandler bind_click(const ContextPtr& context, Handler handler) {
    return bind_view(context, [handler](Launcher& view, const ContextPtr& ctx) { handler(view, ctx); });
}

kit::ClickHandler bind_click(const ContextPtr& context, std::string_view id) {
    return bind_click(context, click_handler(id));
}

kit::ClickHandler bind_ram_chip(const ContextPtr& context, std::uint32_t memory_gb) {
    return bind_view(context, [memory_gb](Launcher& view, const ContextPtr& ctx) { on_ram_selected(view, ctx, memory_gb); });
}

kit::ClickHandler bind_optional_mod(const ContextPtr& context, std::string id, bool enabled) {
    return bind_view(context, [id = std::move(id), enabled](Launcher& view, const ContextPtr& ctx) {
        on_optional_mod_toggled(view, ctx, id, enabled);
    });
}

kit::ClickHandler bind_bridge_card(const ContextPtr& context, LauncherKind kind) {
    return bind_view(context, [kind](Launcher& view, const ContextPtr& ctx) { on_bridge_card_clicked(view, ctx, kind); });
}

void show_play_tab(Launcher& view, const ContextPtr& context) { show_tab(view, context, Tab::Play); }
void show_installation_tab(Launcher& view, const ContextPtr& context) { show_tab(view, context, Tab::Installation); }
void show_patch_notes_tab(Launcher& view, const ContextPtr& context) { show_tab(view, context, Tab::PatchNotes); }
void show_settings_tab(Launcher& view, const ContextPtr& context) {
    view.uninstall_confirm = false;
    show_tab(view, context, Tab::Settings);
}

void set_language_spanish(Launcher& view, const ContextPtr& context) {
    change_setting(view, context, [](Settings& s) { s.language = Language::Spanish; });
}
void set_language_english(Launcher& view, const ContextPtr& context) {
    change_setting(view, context, [](Settings& s) { s.language = Language::English; });
}
void toggle_auto_connect(Launcher& view, const ContextPtr& context) {
    change_setting(view, context, [](Settings& s) { s.auto_connect = !s.auto_connect; });
}
void on_ram_selected(Launcher& view, const ContextPtr& context, std::uint32_t memory_gb) {
    change_setting(view, context, [memory_gb](Settings& s) { s.memory_gb = memory_gb; });
}
void on_optional_mod_toggled(Launcher& view, const ContextPtr& context, const std::string& id, bool enabled) {
    change_setting(view, context, [&](Settings& s) { s.optional_mods[id] = enabled; });
}

void on_uninstall_requested(Launcher& view, const ContextPtr& context) {
    view.uninstall_confirm = true;
    context->request_redraw();
}
void on_uninstall_cancelled(Launcher& view, const ContextPtr& context) {
    view.uninstall_confirm = false;
    context->request_redraw();
}

void on_retry_launcher_update_check(Launcher& view, const ContextPtr& context) {
    start_launcher_update_check(view, context);
}
void on_apply_launcher_update(Launcher& view, const ContextPtr& context) {
    start_launcher_update_install(view, context);
}
void on_server_ping_clicked(Launcher& view, const ContextPtr& context) { start_server_ping(view, context); }

void on_bridge_card_clicked(Launcher& view, const ContextPtr& context, LauncherKind kind) {
    if (!bridge::bridge_detected(view.launchers, kind)) {
        (void)context->services->open_with_default_handler(bridge_download_page(kind));
        return;
    }
    view.settings.preferred_launcher = kind;
    if (save_settings(view, context))
        view.status = launch::Info{std::string(tr(view.settings, "Puente activo cambiado a ", "Active bridge switched to ")) +
                                   std::string(bridge_display_name(kind))};
    context->request_redraw();
}

void on_redetect_launchers(Launcher& view, const ContextPtr& context) {
    detect_again(view, context);
    view.banner = find_banner_image(view.data_dir, *context->services);
    int count = 0;
    for (auto kind : {LauncherKind::Prism, LauncherKind::Official, LauncherKind::CurseForge})
        count += bridge::bridge_detected(view.launchers, kind) ? 1 : 0;
    if (auto bridge = active_bridge(view)) {
        view.status = launch::Info{std::to_string(count) +
                                   std::string(tr(view.settings, " launcher(s) detectado(s) · Activo: ",
                                                  " launcher(s) detected · Active: ")) +
                                   std::string(bridge_display_name(*bridge))};
    } else {
        view.status = launch::Error{std::string(tr(view.settings,
                                                   "No se encontró Prism, Minecraft Launcher ni CurseForge en este equipo",
                                                   "Prism, Minecraft Launcher, and CurseForge were not found on this machine"))};
    }
    context->request_redraw();
}

void on_open_folder_clicked(Launcher& view, const ContextPtr& context) {
    fs::path target = view.data_dir;
    if (auto bridge = active_bridge(view)) {
        auto folder = context->services->bridge_instance_dir(view.launchers, *bridge, view.data_dir,
                                                             view.settings.prism_instance);
        if (folder && metadata_readable(*folder)) target = std::move(*folder);
    }
    open_or_report(view, context, target, tr(view.settings, "No se pudo abrir la carpeta", "Could not open folder"));
}

void on_open_bridge_clicked(Launcher& view, const ContextPtr& context) {
    auto bridge = active_bridge(view);
    if (!bridge) {
        (void)context->services->open_with_default_handler(bridge_download_page(LauncherKind::Prism));
        return;
    }
    if (auto opened = context->services->open_launcher(view.launchers, *bridge); !opened) {
        view.status = launch::Error{opened.error().one_line()};
        context->request_redraw();
    }
}

void open_latest_log(Launcher& view, const ContextPtr& context) {
    std::optional<fs::path> log;
    if (auto bridge = active_bridge(view))
        log = context->services->bridge_latest_log_path(view.launchers, *bridge, view.data_dir,
                                                         view.settings.prism_instance);
    if (!log) {
        view.status = launch::Error{
            std::string(tr(view.settings, "No se encontró ningún launcher compatible", "No compatible launcher detected"))};
        context->request_redraw();
        return;
    }
    if (!metadata_readable(*log)) {
        view.status = launch::Info{std::string(tr(view.settings, "Aún no existe latest.log (inicia la instancia primero)",
                                                  "latest.log does not exist yet (launch the instance first)"))};
        context->request_redraw();
        return;
    }
    open_or_report(view, context, *log, tr(view.settings, "No se pudo abrir el log", "Could not open log"));
}

void on_open_log_clicked(Launcher& view, const ContextPtr& context) { open_latest_log(view, context); }

}  // namespace wyvern::app
