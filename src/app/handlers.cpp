#include "app/handlers.hpp"

#include <array>

#include "app/pack_check.hpp"
#include "app/self_update.hpp"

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
ui::kit::ClickHandler bind_view(const ContextPtr& context, F body) {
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

}  // namespace

std::span<const ClickBinding> click_table() { return kClickTable; }

Handler click_handler(std::string_view id) {
    for (const auto& binding : kClickTable)
        if (binding.id == id) return binding.handler;
    return nullptr;
}

ui::kit::ClickHandler bind_click(const ContextPtr& context, Handler handler) {
    return bind_view(context, [handler](Launcher& view, const ContextPtr& ctx) { handler(view, ctx); });
}

ui::kit::ClickHandler bind_click(const ContextPtr& context, std::string_view id) {
    return bind_click(context, click_handler(id));
}

ui::kit::ClickHandler bind_ram_chip(const ContextPtr& context, std::uint32_t memory_gb) {
    return bind_view(context, [memory_gb](Launcher& view, const ContextPtr& ctx) { on_ram_selected(view, ctx, memory_gb); });
}

ui::kit::ClickHandler bind_optional_mod(const ContextPtr& context, std::string id, bool enabled) {
    return bind_view(context, [id = std::move(id), enabled](Launcher& view, const ContextPtr& ctx) {
        on_optional_mod_toggled(view, ctx, id, enabled);
    });
}

ui::kit::ClickHandler bind_bridge_card(const ContextPtr& context, LauncherKind kind) {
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

// The flows below are filled in with the play, sync, uninstall and picker work.
void on_play_clicked(Launcher&, const ContextPtr&) {}
void on_uninstall_confirmed(Launcher&, const ContextPtr&) {}
void on_repair_clicked(Launcher&, const ContextPtr&) {}
void on_sync_pack_clicked(Launcher&, const ContextPtr&) {}
void on_open_log_clicked(Launcher&, const ContextPtr&) {}
void on_locate_prism_exe(Launcher&, const ContextPtr&) {}
void on_locate_prism_data(Launcher&, const ContextPtr&) {}
void on_redetect_launchers(Launcher&, const ContextPtr&) {}
void on_open_folder_clicked(Launcher&, const ContextPtr&) {}
void on_open_bridge_clicked(Launcher&, const ContextPtr&) {}
void on_bridge_card_clicked(Launcher&, const ContextPtr&, LauncherKind) {}

}  // namespace wyvern::app
