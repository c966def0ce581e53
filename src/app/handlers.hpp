#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/launcher.hpp"
#include "kit/element.hpp"

namespace wyvern::app {

// A click handler of the view: runs on the UI thread with the view and its context.
using Handler = void (*)(Launcher& view, const ContextPtr& context);

// Every element id whose click carries no value, with its handler. Ids built from data
// ("ram-", "opt-", "bridge-") bind their handlers with the value instead.
struct ClickBinding {
    std::string_view id;
    Handler handler;
};
std::span<const ClickBinding> click_table();
// The handler of a fixed id; null when the id takes no click.
Handler click_handler(std::string_view id);

// The element's click listener: runs the handler on the view while it exists.
kit::ClickHandler bind_click(const ContextPtr& context, Handler handler);
// The listener of a fixed id of the table (which must hold it).
kit::ClickHandler bind_click(const ContextPtr& context, std::string_view id);
kit::ClickHandler bind_ram_chip(const ContextPtr& context, std::uint32_t memory_gb);
kit::ClickHandler bind_optional_mod(const ContextPtr& context, std::string id, bool enabled);
kit::ClickHandler bind_bridge_card(const ContextPtr& context, LauncherKind kind);

void on_play_clicked(Launcher& view, const ContextPtr& context);
void show_play_tab(Launcher& view, const ContextPtr& context);
void show_installation_tab(Launcher& view, const ContextPtr& context);
void show_patch_notes_tab(Launcher& view, const ContextPtr& context);
void show_settings_tab(Launcher& view, const ContextPtr& context);
void set_language_spanish(Launcher& view, const ContextPtr& context);
void set_language_english(Launcher& view, const ContextPtr& context);
void toggle_auto_connect(Launcher& view, const ContextPtr& context);
void on_uninstall_requested(Launcher& view, const ContextPtr& context);
void on_uninstall_cancelled(Launcher& view, const ContextPtr& context);
void on_uninstall_confirmed(Launcher& view, const ContextPtr& context);
void on_repair_clicked(Launcher& view, const ContextPtr& context);
void on_sync_pack_clicked(Launcher& view, const ContextPtr& context);
void on_open_log_clicked(Launcher& view, const ContextPtr& context);
void on_locate_prism_exe(Launcher& view, const ContextPtr& context);
void on_locate_prism_data(Launcher& view, const ContextPtr& context);
void on_redetect_launchers(Launcher& view, const ContextPtr& context);
void on_retry_launcher_update_check(Launcher& view, const ContextPtr& context);
void on_apply_launcher_update(Launcher& view, const ContextPtr& context);
void on_server_ping_clicked(Launcher& view, const ContextPtr& context);
void on_open_folder_clicked(Launcher& view, const ContextPtr& context);
void on_open_bridge_clicked(Launcher& view, const ContextPtr& context);
// The body of "open-log": the active bridge's latest.log, once the game has written one.
void open_latest_log(Launcher& view, const ContextPtr& context);

void on_ram_selected(Launcher& view, const ContextPtr& context, std::uint32_t memory_gb);
void on_optional_mod_toggled(Launcher& view, const ContextPtr& context, const std::string& id, bool enabled);
void on_bridge_card_clicked(Launcher& view, const ContextPtr& context, LauncherKind kind);

}  // namespace wyvern::app
