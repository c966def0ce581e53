// The Settings page: bridge cards and Prism pickers, memory, auto-join, language, tools,
// optional mods and the uninstall panel, scrolling above the play card.
#include <array>
#include <optional>

#include <fmt/format.h>

#include "pack/installer.hpp"
#include "records/settings.hpp"
#include "ui/render.hpp"
#include "ui/render_common.hpp"
#include "ui/tooltip.hpp"

namespace wyvern::ui {

using namespace render;

namespace {

constexpr std::array<std::uint32_t, 5> memory_chips{4, 6, 8, 10, 12};

bool detected(const app::DetectedLaunchers& launchers, LauncherKind kind) {
    switch (kind) {
    case LauncherKind::Prism: return launchers.prism.has_value();
    case LauncherKind::Official: return launchers.official.has_value();
    case LauncherKind::CurseForge: break;
    }
    return launchers.curseforge.has_value();
}

std::string detail_text(const Launcher& view, LauncherKind kind, app::Services& services) {
    if (!detected(view.launchers, kind)) return std::string(tr(view, "No instalado", "Not installed"));
    switch (kind) {
    case LauncherKind::Prism: {
        const auto& data_dir = view.launchers.prism->data_dir;
        auto instances = services.read_prism_cfg_path(data_dir, "InstanceDir").value_or(data_dir / "instances");
        return fmt::format("{} · {}", tr(view, "1 clic · entra directo", "1-click · direct launch"),
                           path_text(instances));
    }
    case LauncherKind::Official:
        return std::string(tr(view, "Perfil aislado · abrir y pulsar Jugar", "Isolated profile · open and click Play"));
    case LauncherKind::CurseForge: break;
    }
    return std::string(
        tr(view, "Experimental · recomendado usar Prism u Oficial", "Experimental · Prism or Official recommended"));
}

Element bridge_card(const Launcher& view, LauncherKind kind, std::optional<LauncherKind> active_kind,
                    const app::ContextPtr& context) {
    app::Services& services = *context->services;
    const bool is_detected = detected(view.launchers, kind);
    const bool active = active_kind == kind;
    std::string tooltip = services.launcher_location_label(view.launchers, kind)
                              .value_or(app::bridge_download_page(kind));

    Element word = active         ? badge_pill(tr(view, "ACTIVO", "ACTIVE"), 0x3C8527)
                   : !is_detected ? badge_pill(tr(view, "INSTALAR", "INSTALL"), 0x2F2F2F)
                                  : badge_pill(tr(view, "USAR", "USE"), 0x2C2C2C);

    Element icon_box = icon_with_dot(bridge_icon(kind), 26, 22, is_detected ? good_colour : muted_text);
    if (!is_detected) icon_box.with_opacity(0.45f);

    // A narrow card puts the badge under the name instead of under the state word.
    Element name_row = Element::box().flex_row().flex_wrap().items_center().gap_px(rems(0.5)).child(
        text(std::string(app::bridge_display_name(kind)), rems(0.875), 700, is_detected ? primary_text : secondary_text));
    if (kind == LauncherKind::Prism) name_row.child(badge_pill(tr(view, "RECOMENDADO", "RECOMMENDED"), 0x3C8527));

    Element card =
        Element::box()
            .id(fmt::format("bridge-{}", records::debug_name(kind)))
            .cursor_pointer()
            .border(1, rgb(active ? good_colour : frame_border))
            .bg(active ? 0x313131 : 0x1C1C1C)
            .pad_y(rems(0.5))
            .pad_x(rems(0.75))
            .flex_row()
            .items_center()
            .justify_between()
            .gap_px(rems(0.75))
            .hover([active](kit::Style& s) { s.bg(hover_background).border_colour(rgb(active ? 0x86E06E : 0x565656)); })
            .on_click(app::bind_bridge_card(context, kind))
            .child(Element::box()
                       .flex_row()
                       .items_center()
                       .gap_px(rems(0.75))
                       .flex_1()
                       .min_w(px(0))
                       .child(std::move(icon_box))
                       .child(Element::box()
                                  .flex_col()
                                  .flex_1()
                                  .min_w(px(0))
                                  .child(std::move(name_row))
                                  // Prism Launcher's line ends in a folder path: it may break anywhere.
                                  .child(colored_label(detail_text(view, kind, services),
                                                       is_detected ? secondary_text : muted_text)
                                             .wrap_anywhere())))
            .child(std::move(word));
    return attach_tooltip(std::move(card), std::move(tooltip));
}

Element bridge_section(const Launcher& view, const app::ContextPtr& context) {
    const std::optional<LauncherKind> active = app::active_bridge(view);
    Element cards = Element::box().flex_col().gap_px(rems(0.5));
    for (LauncherKind kind : {LauncherKind::Prism, LauncherKind::Official, LauncherKind::CurseForge})
        cards.child(bridge_card(view, kind, active, context));
    return Element::box()
        .flex_col()
        .gap_px(rems(0.5))
        // Beside the fixed right column there is seldom room for the label and the three
        // buttons on one line: they wrap rather than squeeze the buttons' labels.
        .child(Element::box()
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .justify_between()
                   .gap_px(rems(0.5))
                   .child(colored_label_str(tr(view, "Launcher puente (requiere al menos 1 instalado)",
                                               "Bridge launcher (requires at least 1 installed)"),
                                            secondary_text))
                   .child(Element::box()
                              .flex_row()
                              .flex_wrap()
                              .items_center()
                              .gap_px(rems(0.5))
                              .child(clickable(styled_button("settings-locate-prism",
                                                             tr(view, "Buscar Prism…", "Locate Prism…"),
                                                             ButtonStyle::Neutral, "icons/folder.png"),
                                               context))
                              .child(clickable(styled_button("settings-locate-prism-data",
                                                             tr(view, "Carpeta Prism…", "Prism data…"),
                                                             ButtonStyle::Neutral, "icons/folder.png"),
                                               context))
                              .child(clickable(styled_button("settings-redetect", tr(view, "Re-detectar", "Re-detect"),
                                                             ButtonStyle::Neutral, "icons/sync.png"),
                                               context))))
        .child(std::move(cards));
}

Element memory_section(const Launcher& view, const app::ContextPtr& context) {
    Element chips = Element::box().flex_row().flex_wrap().gap_px(rems(0.5));
    for (std::uint32_t gb : memory_chips)
        chips.child(styled_button(fmt::format("ram-{}", gb), fmt::format("{} GB", gb),
                                  gb == view.settings.memory_gb ? ButtonStyle::Green : ButtonStyle::Neutral)
                        .on_click(app::bind_ram_chip(context, gb)));
    return Element::box()
        .flex_col()
        .gap_px(rems(0.5))
        .child(colored_label_str(tr(view, "Memoria RAM de la instancia", "Instance Memory (RAM)"), secondary_text))
        .child(std::move(chips));
}

Element auto_join_row(const Launcher& view, const app::ContextPtr& context) {
    const bool on = view.settings.auto_connect;
    return Element::box()
        .flex_row()
        .items_center()
        .justify_between()
        .gap_px(rems(1))
        .child(Element::box()
                   .flex_col()
                   .child(colored_label_owned(std::string(tr(view, "Entrar directo al servidor", "Auto-join server")),
                                              primary_text))
                   .child(colored_label_str(tr(view, "Conexión automática al abrir desde Prism (-s)",
                                               "Join the SMP server automatically via Prism (-s)"),
                                            secondary_text)))
        .child(clickable(styled_button("toggle-autoconnect",
                                       on ? tr(view, "Activado", "On") : tr(view, "Desactivado", "Off"),
                                       on ? ButtonStyle::Green : ButtonStyle::Neutral),
                         context));
}

Element language_and_tools_row(const Launcher& view, const app::ContextPtr& context) {
    const bool english = view.settings.language == records::Language::English;
    return Element::box()
        .flex_row()
        .items_center()
        .justify_between()
        .gap_px(rems(1))
        .flex_wrap()
        .child(Element::box()
                   .flex_col()
                   .gap_px(rems(0.5))
                   .child(colored_label_str(tr(view, "Idioma", "Language"), secondary_text))
                   .child(Element::box()
                              .flex_row()
                              .gap_px(rems(0.5))
                              .child(clickable(styled_button("lang-es", "Español",
                                                             english ? ButtonStyle::Neutral : ButtonStyle::Green),
                                               context))
                              .child(clickable(styled_button("lang-en", "English",
                                                             english ? ButtonStyle::Green : ButtonStyle::Neutral),
                                               context))))
        .child(repair_and_log_buttons(view, context, "repair-pack", ButtonStyle::Neutral, "open-log"));
}

Element optional_mods_panel(const Launcher& view, const app::ContextPtr& context) {
    Element body = panel_body().gap_px(rems(0.75)).child(section_title(tr(view, "Mods opcionales", "Optional Mods")));
    const auto optional = view.pack ? pack::collect_optional_mods(view.pack->mods) : decltype(pack::collect_optional_mods({})){};
    if (optional.empty()) {
        body.child(colored_label_str(
            tr(view, "No hay mods opcionales en el pack actual.", "No optional mods in the current pack."),
            secondary_text));
        return panel_box().child(std::move(body));
    }
    Element list = Element::box().flex_col().gap_px(rems(0.5));
    for (const auto& [mod_ref, meta_ref] : optional) {
        const records::ModEntry& mod = mod_ref;
        const records::OptionalMeta& meta = meta_ref;
        auto chosen = view.settings.optional_mods.find(meta.id);
        const bool enabled = chosen != view.settings.optional_mods.end() ? chosen->second : meta.default_;
        list.child(Element::box()
                       .pad(rems(0.75))
                       .bg(0x1C1C1C)
                       .border(2, rgb(frame_border))
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .gap_px(rems(0.5))
                       .child(Element::box()
                                  .flex_col()
                                  .flex_1()
                                  .min_w(px(0))
                                  .child(colored_label_owned(meta.label, primary_text))
                                  .child(colored_label(megabytes_text(mod.size, 0.1), muted_text)))
                       .child(styled_button("opt-" + meta.id, enabled ? tr(view, "Sí", "On") : tr(view, "No", "Off"),
                                            enabled ? ButtonStyle::Green : ButtonStyle::Neutral)
                                  .on_click(app::bind_optional_mod(context, meta.id, !enabled))));
    }
    return panel_box().child(std::move(body).child(std::move(list)));
}

Element uninstall_panel(const Launcher& view, const app::ContextPtr& context) {
    Element action = Element::box();
    if (!view.uninstall_confirm) {
        action.child(clickable(styled_button("uninstall-request", tr(view, "Desinstalar launcher", "Uninstall launcher"),
                                             ButtonStyle::Red, "icons/trash.png"),
                               context));
    } else {
        action = Element::box()
                     .flex_col()
                     .gap_px(rems(0.5))
                     .child(colored_label_str(
                         tr(view,
                            "¿Confirmar? Se borrarán las instancias de Wyvernholme en Prism, Oficial y CurseForge, más "
                            "este launcher.",
                            "Confirm? This removes Wyvernholme instances from Prism, Official, and CurseForge, plus "
                            "this launcher."),
                         action_colour))
                     .child(Element::box()
                                .flex_row()
                                .gap_px(rems(0.5))
                                .child(clickable_unless_busy(styled_button("uninstall-confirm",
                                                                           tr(view, "Sí, desinstalar", "Yes, uninstall"),
                                                                           ButtonStyle::Red, "icons/trash.png"),
                                                             view, context))
                                .child(clickable(styled_button("uninstall-cancel", tr(view, "Cancelar", "Cancel"),
                                                               ButtonStyle::Neutral),
                                                 context)));
    }
    return panel_box().child(
        panel_body()
            .gap_px(rems(0.5))
            .child(text(std::string(tr(view, "Desinstalar Wyvernholme", "Uninstall Wyvernholme")), rems(0.875), 700,
                        primary_text))
            .child(colored_label_str(
                tr(view,
                   "Elimina limpiamente este launcher, su caché y las instancias creadas en Prism, Minecraft Launcher "
                   "y CurseForge. No toca tus otros perfiles ni cuentas.",
                   "Cleanly removes this launcher, its cache, and the Wyvernholme instances created in Prism, "
                   "Minecraft Launcher, and CurseForge. Leaves other profiles and accounts untouched."),
                secondary_text))
            .child(std::move(action)));
}

}  // namespace

Element render_settings_tab(const Launcher& view, const app::ContextPtr& context) {
    Element settings_panel = panel_box().flex_1().min_w(px(0)).child(
        panel_body()
            .gap_px(rems(1))
            .child(section_title(tr(view, "Ajustes", "Settings")))
            .child(bridge_section(view, context))
            .child(memory_section(view, context))
            .child(auto_join_row(view, context))
            .child(language_and_tools_row(view, context)));
    return Element::box()
        .flex_col()
        .flex_1()
        .min_h(px(0))
        .child(Element::box()
                   .id("settings-scroll")
                   .flex_1()
                   .min_h(px(0))
                   .overflow_scroll_y()
                   .bg(0x1C1C1C)
                   .pad(rems(1.25))
                   .flex_row()
                   .items_start()
                   .gap_px(rems(1))
                   .child(std::move(settings_panel))
                   .child(Element::box()
                              .w(px(300))
                              .flex_none()
                              .flex_col()
                              .gap_px(rems(0.75))
                              .child(optional_mods_panel(view, context))
                              .child(uninstall_panel(view, context))))
        .child(render_play_card(view, context));
}

}  // namespace wyvern::ui
