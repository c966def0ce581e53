// The play card: which bridge and instance, what the launcher is doing, the one primary
// action that fits the moment and, while a run reports a fraction, its progress.
#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "ui/render.hpp"
#include "ui/render_common.hpp"

namespace wyvern::ui {

using namespace render;

namespace {

namespace launch = app::launch;
namespace update_state = app::update_state;

struct CardState {
    std::string status_text;
    std::uint32_t status_colour = secondary_text;
    std::optional<float> fraction;
    std::string button_label;
    bool enabled = true;
};

bool update_in_flight(const app::UpdateState& update) {
    return std::holds_alternative<update_state::Checking>(update) ||
           std::holds_alternative<update_state::Installing>(update);
}

CardState settle(const Launcher& view, app::Services& services) {
    const std::optional<LauncherKind> active = app::active_bridge(view);
    const bool pending = view.pack && services.installed_pack_is_older(*view.pack, view.data_dir);
    const bool repository_set = services.release_repository_set();
    const auto* available = std::get_if<update_state::Available>(&view.update);
    const std::string version = available ? available->update.version.core_text() : std::string();
    const bool failed = std::holds_alternative<update_state::Failed>(view.update) && repository_set;

    CardState c;
    if (const auto* busy = std::get_if<launch::Busy>(&view.status)) {
        c.status_text = busy->message;
        c.status_colour = primary_text;
        c.fraction = busy->fraction;
    } else if (std::holds_alternative<launch::Launching>(view.status)) {
        c.status_text = tr(view, "Iniciando Minecraft…", "Launching Minecraft…");
        c.status_colour = good_colour;
    } else if (std::holds_alternative<launch::Running>(view.status)) {
        c.status_text = tr(view, "Minecraft en ejecución", "Minecraft is running");
        c.status_colour = good_colour;
    } else if (const auto* info = std::get_if<launch::Info>(&view.status)) {
        c.status_text = info->text;
        c.status_colour = good_colour;
    } else if (const auto* error = std::get_if<launch::Error>(&view.status)) {
        c.status_text = error->text;
        c.status_colour = error_colour;
    } else if (available) {
        c.status_text = fmt::format("{} v{}",
                                    tr(view, "Actualización obligatoria del launcher disponible:",
                                       "Mandatory launcher update required:"),
                                    version);
        c.status_colour = action_colour;
    } else if (update_in_flight(view.update)) {
        c.status_text = tr(view, "Verificando versión del launcher…", "Checking launcher version…");
        c.status_colour = secondary_text;
    } else if (failed) {
        c.status_text = tr(view, "No se pudo verificar si el launcher está actualizado. Reintenta antes de jugar.",
                           "Could not verify launcher version. Retry before playing.");
        c.status_colour = error_colour;
    } else if (!active) {
        c.status_text = tr(view, "Instala Prism (Recomendado), Minecraft Launcher o CurseForge",
                           "Install Prism (Recommended), Minecraft Launcher, or CurseForge");
        c.status_colour = action_colour;
    } else {
        c.status_text = fmt::format("{} · {}", app::bridge_display_name(*active), services.server_address(view.pack));
        c.status_colour = secondary_text;
    }

    if (std::holds_alternative<launch::Busy>(view.status)) {
        c.button_label = tr(view, "ACTUALIZANDO…", "UPDATING…");
        c.enabled = false;
    } else if (std::holds_alternative<launch::Launching>(view.status)) {
        c.button_label = tr(view, "INICIANDO…", "LAUNCHING…");
        c.enabled = false;
    } else if (std::holds_alternative<launch::Running>(view.status)) {
        c.button_label = tr(view, "EN EJECUCIÓN", "RUNNING");
        c.enabled = false;
    } else if (update_in_flight(view.update)) {
        c.button_label = tr(view, "VERIFICANDO…", "CHECKING…");
        c.enabled = false;
    } else if (view.run_in_flight) {
        // Another handler's line replaced the run's Busy line; Play still refuses until its result.
        c.button_label = tr(view, "ACTUALIZANDO…", "UPDATING…");
        c.enabled = false;
    } else if (available) {
        c.button_label = fmt::format("{} v{}", tr(view, "ACTUALIZAR LAUNCHER", "UPDATE LAUNCHER"), version);
    } else if (failed) {
        c.button_label = tr(view, "REINTENTAR UPDATE", "RETRY UPDATE");
    } else if (!active) {
        c.button_label = tr(view, "INSTALAR PRISM", "INSTALL PRISM");
    } else if (*active != LauncherKind::Prism) {
        c.button_label = pending ? tr(view, "ACTUALIZAR Y ABRIR", "UPDATE & OPEN")
                                 : tr(view, "SINCRONIZAR Y ABRIR", "SYNC & OPEN");
    } else {
        c.button_label = pending ? tr(view, "ACTUALIZAR Y JUGAR", "UPDATE & PLAY") : tr(view, "JUGAR", "PLAY");
    }
    return c;
}

Element bridge_strip(const Launcher& view, const CardState& c, const app::ContextPtr& context) {
    const std::optional<LauncherKind> active = app::active_bridge(view);
    // The strip may be narrower than its texts: they end in "…" rather than run under the
    // button or wrap, which would move the button and the card.
    return clickable(Element::box()
                         .id("strip-bridge-box")
                         .min_w(px(0))
                         .flex_row()
                         .items_center()
                         .gap_px(rems(0.75))
                         .pad_y(rems(0.5))
                         .pad_x(rems(0.75))
                         .bg(0x181818)
                         .border(1, rgb(frame_border))
                         .cursor_pointer()
                         .hover([](kit::Style& s) { s.bg(hover_background).border_colour(rgb(0x565656)); })
                         .child(Element::image(std::string(active ? bridge_icon(*active) : "icons/smp.png"))
                                    .size(px(22))
                                    .flex_none())
                         .child(Element::box()
                                    .flex_col()
                                    .flex_1()
                                    .min_w(px(0))
                                    .child(text(view.settings.prism_instance, rems(0.75), 700, primary_text).ellipsis())
                                    .child(colored_label(c.status_text, c.status_colour).ellipsis())),
                     context);
}

Element enabled_button(const std::string& label, const app::ContextPtr& context) {
    return clickable(
        Element::box()
            .id("play-cta")
            .flex_col()
            .min_w(px(224))
            .border(1, rgb(frame_border))
            .bg(0x3C8527)
            .cursor_pointer()
            .hover([](kit::Style& s) { s.bg(0x489E30).border_colour(rgb(0x86E06E)); })
            .child(hline(2, 0x62C249))
            .child(Element::box()
                       .h(px(38))
                       .pad_x(rems(1.5))
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .child(Element::box()
                                  .relative()
                                  .child(text(label, 16, 700, 0x193F0F).margin_top(1).margin_left(1))
                                  .child(text(label, 16, 700, 0xFFFFFF).absolute().top(0).left(0))))
            .child(hline(3, 0x215215)),
        context);
}

Element disabled_button(std::string label) {
    return Element::box()
        .id("play-cta")
        .flex_col()
        .min_w(px(224))
        .border(1, rgb(frame_border))
        .bg(0x2A2A2A)
        .cursor(kit::Cursor::Default)
        .child(hline(1, 0x3A3A3A))
        .child(Element::box()
                   .h(px(40))
                   .pad_x(rems(1.5))
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .text_size(14)
                   .bold()
                   .text_colour(muted_text)
                   .child_text(std::move(label)))
        .child(hline(2, 0x181818));
}

Element progress_bar(float fraction) {
    // A fraction that is not a number draws an empty bar.
    const float share = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    return Element::box().pad_x(rems(1.25)).pad_bottom(rems(0.75)).child(
        Element::box().w_full().h(px(12)).border(2, rgb(frame_border)).bg(0x141414).child(
            Element::box()
                .h_full()
                .w(kit::pct(share * 100.0f))
                .bg(0x3C8527)
                .flex_col()
                .justify_between()
                .child(hline(2, 0x62C249))
                .child(hline(2, 0x215215))));
}

}  // namespace

Element render_play_card(const Launcher& view, const app::ContextPtr& context) {
    CardState c = settle(view, *context->services);
    Element card = Element::box()
                       .flex_col()
                       .flex_none()
                       .bg(0x242424)
                       .border_top(2, rgb(frame_border))
                       .border_bottom(2, rgb(frame_border))
                       .child(hline(2, 0x323232))
                       .child(Element::box()
                                  .flex_row()
                                  .pad_y(rems(0.75))
                                  .pad_x(rems(1.25))
                                  .items_center()
                                  .justify_between()
                                  .gap_px(rems(1))
                                  .child(Element::box().flex_1().min_w(px(0)).child(bridge_strip(view, c, context)))
                                  .child(c.enabled ? enabled_button(c.button_label, context)
                                                   : disabled_button(c.button_label))
                                  .child(Element::box().flex_1()));
    if (c.fraction) card.child(progress_bar(*c.fraction));
    return card;
}

}  // namespace wyvern::ui
