// The frame around the page: the sidebar (bridge box, instance rows, navigation, footer) and
// the main column (top banner, header with the tabs and the server status, page, notice).
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "platform/config.hpp"
#include "ui/render.hpp"
#include "ui/render_common.hpp"
#include "ui/tooltip.hpp"

namespace wyvern::ui {

using namespace render;

namespace {

namespace launch = app::launch;
namespace update_state = app::update_state;
namespace ping_state = app::ping_state;
using app::Tab;

// What the frame derives from the view before it builds anything. The two file-system
// answers are taken afresh on every frame.
struct FrameFacts {
    std::optional<LauncherKind> active;
    bool instance_present = false;
    bool pack_update_pending = false;
    bool repository_set = false;
};

FrameFacts derive(const Launcher& view, app::Services& services) {
    FrameFacts f;
    f.active = app::active_bridge(view);
    if (f.active)
        f.instance_present = services.bridge_instance_exists(view.launchers, *f.active, view.data_dir,
                                                             view.settings.prism_instance);
    if (view.pack) f.pack_update_pending = services.installed_pack_is_older(*view.pack, view.data_dir);
    f.repository_set = services.release_repository_set();
    return f;
}

Element sidebar_bridge_box(const Launcher& view, const FrameFacts& f, const app::ContextPtr& context) {
    const LauncherKind kind = f.active.value_or(LauncherKind::Prism);
    std::string_view state = !f.active            ? tr(view, "Instalar puente", "Install bridge")
                             : f.instance_present ? tr(view, "Puente listo · Abrir", "Bridge ready · Open")
                                                  : tr(view, "Detectado · Abrir", "Detected · Open");
    Element box = Element::box()
                      .id("sidebar-bridge")
                      .cursor_pointer()
                      .w_full()
                      .h(px(64))
                      .pad_x(rems(0.75))
                      .flex_row()
                      .items_center()
                      .gap_px(rems(0.75))
                      .border_bottom(2, rgb(frame_border))
                      .hover([](kit::Style& s) { s.bg(hover_background); })
                      .child(icon_with_dot(bridge_icon(kind), 30, 26, f.active ? good_colour : action_colour))
                      .child(Element::box()
                                 .flex_1()
                                 .min_w(px(0))
                                 .flex_col()
                                 .child(text(std::string(app::bridge_display_name(kind)), rems(0.875), 700, primary_text))
                                 .child(colored_label_str(state, secondary_text)));
    return clickable(std::move(box), context);
}

Element sidebar(const Launcher& view, const FrameFacts& f, const app::ContextPtr& context) {
    const std::string subtitle =
        view.pack ? fmt::format("{} · Fabric {}", view.pack->minecraft, view.pack->fabric) : std::string("26.3 · Fabric");
    Element upper = Element::box()
                        .flex_col()
                        .child(sidebar_bridge_box(view, f, context))
                        .child(clickable(instance_entry_row("inst-smp", "icons/smp.png", "Wyvernholme SMP", subtitle,
                                                            true, false),
                                         context))
                        .child(instance_entry_row("inst-rpg", "icons/rpg.png", "Wyvernholme RPG",
                                                  tr(view, "Próximamente", "Coming soon"), false, true));
    Element lower =
        Element::box()
            .flex_col()
            .child(clickable(sidebar_nav_item("side-news", "icons/news.png", tr(view, "NOVEDADES", "PATCH NOTES"),
                                              view.tab == Tab::PatchNotes),
                             context))
            .child(clickable(sidebar_nav_item("side-settings", "icons/settings.png", tr(view, "AJUSTES", "SETTINGS"),
                                              view.tab == Tab::Settings),
                             context))
            .child(clickable(sidebar_nav_item("side-folder", "icons/folder.png", tr(view, "CARPETA", "FOLDER"), false),
                             context))
            .child(Element::box()
                       .h(px(30))
                       .pad_x(rems(1))
                       .border_top(2, rgb(0x161616))
                       .bg(0x1B1B1B)
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .child(colored_label_str("v" + platform::config().program_version, muted_text))
                       .child(colored_label(fmt::format("{} GB", view.settings.memory_gb), muted_text)));
    return Element::box()
        .w(px(222))
        .flex_none()
        .h_full()
        .bg(0x242424)
        .border_right(2, rgb(frame_border))
        .flex_col()
        .justify_between()
        .child(std::move(upper))
        .child(std::move(lower));
}

// The message wraps before the button's label does.
Element banner_message(std::uint32_t dot, std::string message) {
    return Element::box()
        .flex_1()
        .min_w(px(0))
        .flex_row()
        .items_center()
        .gap_px(rems(0.5))
        .child(status_dot(dot))
        .child(Element::box().text_size(rems(0.75)).text_colour(primary_text).child_text(std::move(message)));
}

Element banner_box(std::uint32_t background) {
    return Element::box()
        .flex_none()
        .pad_x(rems(1.25))
        .pad_y(rems(0.5))
        .border_bottom(2, rgb(frame_border))
        .flex_row()
        .items_center()
        .bg(background);
}

Element banner_with_button(std::uint32_t background, std::uint32_t dot, std::string message, Element button) {
    return banner_box(background)
        .gap_px(rems(0.75))
        .justify_between()
        .child(banner_message(dot, std::move(message)))
        .child(std::move(button));
}

std::optional<Element> top_banner(const Launcher& view, const FrameFacts& f, const app::ContextPtr& context) {
    constexpr std::uint32_t green_bg = 0x1F2B22;
    if (const auto* available = std::get_if<update_state::Available>(&view.update)) {
        const std::string version = available->update.version.core_text();
        std::string message = fmt::format("{} v{} — {}",
                                          tr(view, "Nueva versión de Wyvernholme Launcher disponible:",
                                             "New Wyvernholme Launcher version available:"),
                                          version, tr(view, "Actualiza antes de jugar.", "Update required before playing."));
        Element button = styled_button("top-apply-launcher-update",
                                       fmt::format("{} v{}", tr(view, "Actualizar", "Update"), version),
                                       ButtonStyle::Green, "icons/sync.png");
        return banner_with_button(green_bg, good_colour, std::move(message),
                                  clickable_unless_busy(std::move(button), view, context));
    }
    if (std::holds_alternative<update_state::Installing>(view.update)) {
        return banner_box(green_bg)
            .gap_px(rems(0.5))
            .child(status_dot(good_colour))
            .child(Element::box()
                       .text_size(rems(0.75))
                       .text_colour(primary_text)
                       .child_text(std::string(tr(view, "Actualizando Wyvernholme Launcher… Reiniciando.",
                                                  "Updating Wyvernholme Launcher… Restarting."))));
    }
    if (const auto* failed = std::get_if<update_state::Failed>(&view.update); failed && f.repository_set) {
        Element button = styled_button("top-retry-update", tr(view, "Reintentar", "Retry"), ButtonStyle::Neutral);
        attach_tooltip(button, failed->text);
        return banner_with_button(0x2D1F1F, error_colour,
                                  std::string(tr(view, "No se pudo comprobar si hay actualizaciones del launcher.",
                                                 "Could not check for launcher updates.")),
                                  clickable(std::move(button), context));
    }
    if (f.pack_update_pending) {
        std::string message = fmt::format("{} (Rev. {})",
                                          tr(view, "Hay una actualización nueva del modpack disponible",
                                             "A new modpack update is available"),
                                          view.pack->revision);
        Element button = styled_button("top-sync-pack", tr(view, "Actualizar mods", "Update mods"), ButtonStyle::Green,
                                       "icons/sync.png");
        return banner_with_button(green_bg, good_colour, std::move(message),
                                  clickable_unless_busy(std::move(button), view, context));
    }
    return std::nullopt;
}

Element server_status(const Launcher& view, const app::ContextPtr& context) {
    std::string label;
    std::uint32_t dot = muted_text;
    if (const auto* online = std::get_if<ping_state::Online>(&view.ping)) {
        label = fmt::format("Online · {}/{} ({} ms)", online->online, online->max, online->latency_ms);
        dot = good_colour;
    } else if (std::holds_alternative<ping_state::Failed>(view.ping)) {
        label = "Offline";
        dot = error_colour;
    } else {
        label = tr(view, "Comprobando…", "Checking…");
    }
    return clickable(Element::box()
                         .id("server-ping")
                         .cursor_pointer()
                         .flex_row()
                         .items_center()
                         .gap_px(rems(0.5))
                         .pad_x(rems(0.5))
                         .pad_y(rems(0.25))
                         .border(1, rgb(frame_border))
                         .bg(0x1B1B1B)
                         .hover([](kit::Style& s) { s.bg(hover_background).border_colour(rgb(0x565656)); })
                         .child(status_dot(dot))
                         .child(colored_label(std::move(label), primary_text)),
                     context);
}

Element header(const Launcher& view, const app::ContextPtr& context) {
    struct TabEntry {
        const char* id;
        std::string_view es, en;
        Tab tab;
    };
    const TabEntry tabs[] = {
        {"tab-play", "Jugar", "Play", Tab::Play},
        {"tab-install", "Instalación", "Installation", Tab::Installation},
        {"tab-news", "Notas de la actualización", "Patch Notes", Tab::PatchNotes},
        {"tab-settings", "Ajustes", "Settings", Tab::Settings},
    };
    // Short of room, the notes tab, whose Spanish label is the long one, gives way: its label
    // ends in "…" on one line. The other tabs and the server status keep their size.
    Element tab_row = Element::box().flex_row().items_center().gap_px(rems(0.75)).min_w(px(0));
    for (const TabEntry& t : tabs) {
        Element tab = tab_button(t.id, tr(view, t.es, t.en), view.tab == t.tab);
        if (t.tab == Tab::PatchNotes) {
            // The label's box spans the tab, so that it can be narrower than its text.
            tab.min_w(px(0)).ellipsis().children()[1].w_full().justify_center();
        } else {
            tab.flex_none();
        }
        tab_row.child(clickable(std::move(tab), context));
    }
    return Element::box()
        .h(px(64))
        .flex_none()
        .pad_x(rems(1.25))
        .bg(0x242424)
        .border_bottom(2, rgb(frame_border))
        .flex_row()
        .items_end()
        .justify_between()
        .child(Element::box()
                   .flex_col()
                   .min_w(px(0))
                   .gap_px(rems(0.25))
                   .child(Element::box()
                              .pad_x(rems(0.5))
                              .flex_row()
                              .items_center()
                              .gap_px(rems(0.5))
                              .child(text("WYVERNHOLME SMP", rems(0.75), 700, secondary_text)))
                   .child(std::move(tab_row)))
        .child(Element::box()
                   .flex_none()
                   .pad_bottom(rems(0.5))
                   .flex_row()
                   .items_center()
                   .gap_px(rems(0.75))
                   .child(server_status(view, context)));
}

Element footer_notice() {
    return Element::box()
        .flex_none()
        .pad_y(rems(0.25))
        .pad_x(rems(1))
        .bg(0x141414)
        .border_top(2, rgb(frame_border))
        .flex_row()
        .justify_center()
        .child(colored_label_str(
            "NOT AN OFFICIAL MINECRAFT PRODUCT. NOT APPROVED BY OR ASSOCIATED WITH MOJANG OR MICROSOFT.", muted_text));
}

}  // namespace

Element render_launcher_view(const Launcher& view, const app::ContextPtr& context) {
    Element page = render_page(view, context);
    const FrameFacts facts = derive(view, *context->services);
    Element main_column = Element::box().flex_1().min_w(px(0)).h_full().flex_col();
    if (auto banner = top_banner(view, facts, context)) main_column.child(std::move(*banner));
    main_column.child(header(view, context)).child(std::move(page)).child(footer_notice());
    return Element::box()
        .id("launcher")
        .w_full()
        .h_full()
        .flex_row()
        .bg(0x1C1C1C)
        .text_colour(primary_text)
        .font("Segoe UI")
        .child(sidebar(view, facts, context))
        .child(std::move(main_column));
}

}  // namespace wyvern::ui
