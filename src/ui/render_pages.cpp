// The Play, Installation and Patch Notes pages, and the choice of the page by tab.
#include <fmt/format.h>

#include "pack/installer.hpp"
#include "platform/text.hpp"
#include "records/settings.hpp"
#include "ui/render.hpp"
#include "ui/render_common.hpp"

namespace wyvern::ui {

using namespace render;

namespace {

using app::Tab;

// The name of the pack-publishing script that the notes placeholder refers to.
constexpr std::string_view publishing_tool = "publish-pack.py";
constexpr std::size_t listed_mods = 12;

std::string_view bridge_name(const Launcher& view) {
    return app::bridge_display_name(app::active_bridge(view).value_or(LauncherKind::Prism));
}

std::size_t selected_mod_count(const Launcher& view) {
    return view.pack ? pack::select_mods_to_install(view.pack->mods, view.settings).size() : 0;
}

Element feed_card(std::string id, std::string_view icon, std::string_view title, std::string body,
                  const app::ContextPtr& context) {
    return clickable(Element::box()
                         .id(std::move(id))
                         .cursor_pointer()
                         .flex_1()
                         .min_w(px(0))
                         .border(1, rgb(frame_border))
                         .bg(0x292929)
                         .hover([](kit::Style& s) { s.bg(hover_background).border_colour(rgb(0x565656)); })
                         .flex_col()
                         .child(hline(1, 0x3A3A3A))
                         .child(Element::box()
                                    .pad(rems(1))
                                    .flex_row()
                                    .items_center()
                                    .gap_px(rems(0.75))
                                    .child(Element::image(std::string(icon)).size(px(26)).flex_none())
                                    .child(Element::box()
                                               .flex_1()
                                               .min_w(px(0))
                                               .flex_col()
                                               .gap_px(rems(0.25))
                                               .child(text(std::string(title), rems(0.875), 700, primary_text))
                                               .child(colored_label(std::move(body), secondary_text)))),
                     context);
}

Element hero(const Launcher& view) {
    const std::string subtitle =
        view.pack ? fmt::format("Minecraft {} · Fabric {} · Rev. {}", view.pack->minecraft, view.pack->fabric,
                                view.pack->revision)
                  : std::string("Minecraft 26.3 · Fabric 0.20.0");
    Element hero = Element::box()
                       .relative()
                       .flex_1()
                       .min_h(px(230))
                       .w_full()
                       .overflow_hidden()
                       .bg(kit::Gradient{180, {{0.0f, rgb(0x1E1E1E)}, {1.0f, rgb(0x141414)}}});
    if (view.banner) {
        hero.child(Element::image_file(platform::utf8_of(*view.banner))
                       .absolute()
                       .inset_all(0)
                       .w_full()
                       .h_full()
                       .fit(kit::ObjectFit::Cover));
        hero.child(Element::box().absolute().inset_all(0).bg(
            kit::Gradient{0, {{0.0f, kit::rgba(0x131313, 0xE6)}, {0.8f, kit::rgba(0x131313, 0x26)}}}));
    }
    return std::move(hero).child(Element::box()
                                     .absolute()
                                     .inset_all(0)
                                     .flex_col()
                                     .items_center()
                                     .justify_center()
                                     .gap_px(rems(0.75))
                                     .child(Element::image("logo.png")
                                                .w(px(360))
                                                .h(px(144))
                                                .flex_none()
                                                .fit(kit::ObjectFit::Contain))
                                     .child(colored_label_owned(subtitle, secondary_text)));
}

Element play_page(const Launcher& view, const app::ContextPtr& context) {
    std::string install_text;
    if (view.pack)
        install_text = fmt::format("{} mods{} · Rev. {}", selected_mod_count(view),
                                   view.pack->resource_pack ? " · Resource Pack integrado" : "", view.pack->revision);
    else
        install_text = fmt::format(fmt::runtime(tr(view, "Instancia lista para sincronizar en {}.",
                                                   "Instance ready to sync into {}.")),
                                   bridge_name(view));
    std::string news_text = view.pack && view.pack->changelog
                                ? *view.pack->changelog
                                : std::string(tr(view,
                                                 "Sin notas todavía. Aquí aparecerán los cambios de cada "
                                                 "actualización del pack.",
                                                 "No patch notes yet. Pack update notes will appear here."));
    // The hero keeps its least height; a banner above or a tall feed make the page scroll.
    return Element::box()
        .flex_col()
        .flex_1()
        .min_h(px(0))
        .overflow_scroll_y()
        .child(hero(view))
        .child(render_play_card(view, context))
        .child(Element::box()
                   .flex_row()
                   .flex_none()
                   .bg(0x1C1C1C)
                   .pad_x(rems(1.25))
                   .pad_y(rems(1))
                   .gap_px(rems(0.75))
                   .child(feed_card("feed-install", "icons/smp.png", tr(view, "Instalación", "Installation"),
                                    std::move(install_text), context))
                   .child(feed_card("feed-news", "icons/news.png",
                                    tr(view, "Notas de la actualización", "Patch Notes"), std::move(news_text),
                                    context)));
}

// A page of content above the play card.
Element content_page(Element content, const Launcher& view, const app::ContextPtr& context) {
    return Element::box().flex_col().flex_1().min_h(px(0)).child(std::move(content)).child(
        render_play_card(view, context));
}

// It scrolls what does not fit above the play card (a long changelog, a small window).
Element content_column() {
    return Element::box()
        .flex_col()
        .flex_1()
        .min_h(px(0))
        .overflow_scroll_y()
        .bg(0x1C1C1C)
        .pad(rems(1.25))
        .gap_px(rems(1));
}

std::string instance_folder_text(const Launcher& view, app::Services& services) {
    if (auto kind = app::active_bridge(view))
        if (auto dir = services.bridge_instance_dir(view.launchers, *kind, view.data_dir, view.settings.prism_instance))
            return path_text(*dir);
    return fmt::format("PrismLauncher/instances/{}", records::default_prism_instance());
}

Element label_over_value(std::string_view label, std::string value) {
    return Element::box()
        .flex_col()
        .child(colored_label_str(label, secondary_text))
        .child(colored_label_owned(std::move(value), primary_text));
}

Element installation_page(const Launcher& view, const app::ContextPtr& context) {
    Element content = content_column().child(
        Element::box()
            .flex_row()
            .items_center()
            .justify_between()
            .gap_px(rems(1))
            // The folder path gives way to the buttons: it wraps, their labels do not.
            .child(Element::box()
                       .flex_col()
                       .flex_1()
                       .min_w(px(0))
                       .child(section_title(tr(view, "Instalación", "Installation")))
                       // A long folder path breaks inside its words instead of running out of the page.
                       .child(colored_label(fmt::format("{} · {}", bridge_name(view),
                                                        instance_folder_text(view, *context->services)),
                                            secondary_text)
                                  .wrap_anywhere()))
            .child(repair_and_log_buttons(view, context, "inst-repair", ButtonStyle::Green, "inst-log")));
    if (!view.pack) {
        content.child(panel_box().child(
            panel_body()
                .gap_px(rems(0.5))
                .child(colored_label_owned(
                    fmt::format(fmt::runtime(tr(view,
                                                "Pulsa Actualizar para crear la instancia {} (Minecraft 26.3 + Fabric "
                                                "0.20.0) en {}.",
                                                "Click Update to create the {} instance (Minecraft 26.3 + Fabric "
                                                "0.20.0) in {}.")),
                                records::default_prism_instance(), bridge_name(view)),
                    secondary_text))
                .child(colored_label_str(
                    tr(view,
                       "Tip: guarda una captura real del juego como banner.png junto al .exe o en la carpeta del "
                       "launcher para usarla de fondo.",
                       "Tip: place a real in-game screenshot named banner.png beside the executable or in the "
                       "launcher folder to use it as the hero background."),
                    muted_text))));
        return content_page(std::move(content), view, context);
    }

    const records::Pack& pack = *view.pack;
    std::string resource_pack = std::string(tr(view, "Ninguno", "None"));
    if (pack.resource_pack)
        resource_pack = fmt::format("{} ({} · SHA-1 {}…)", pack.resource_pack->target,
                                    megabytes_text(pack.resource_pack->size), pack.resource_pack->sha1.substr(0, 8));
    content.child(panel_box().child(
        Element::box()
            .flex_row()
            .pad(rems(1))
            .gap_px(rems(1))
            .justify_between()
            .child(label_over_value("Minecraft / Fabric", fmt::format("{} · Fabric {} · Rev. {}", pack.minecraft,
                                                                       pack.fabric, pack.revision)))
            .child(label_over_value("Resource Pack", std::move(resource_pack)))));

    const auto selected = pack::select_mods_to_install(pack.mods, view.settings);
    Element list = Element::box().flex_col().gap_px(rems(0.25));
    for (std::size_t i = 0; i < selected.size() && i < listed_mods; ++i) {
        const records::ModEntry& mod = selected[i];
        list.child(Element::box()
                       .flex_row()
                       .justify_between()
                       .child(colored_label(mod.name, primary_text))
                       .child(colored_label(megabytes_text(mod.size, 0.1), muted_text)));
    }
    Element body = panel_body()
                       .gap_px(rems(0.5))
                       .child(colored_label(
                           fmt::format("{} ({})", tr(view, "Mods activos", "Active mods"), selected.size()),
                           secondary_text))
                       .child(std::move(list));
    if (selected.size() > listed_mods)
        body.child(colored_label(
            fmt::format("+ {} {}", selected.size() - listed_mods, tr(view, "mods más", "more mods")), secondary_text));
    // The panel fills the room left, and never less than its rows: the page scrolls instead.
    content.child(panel_box().flex_1().child(std::move(body)));
    return content_page(std::move(content), view, context);
}

Element patch_notes_page(const Launcher& view, const app::ContextPtr& context) {
    std::string title = view.pack ? fmt::format("Wyvernholme SMP · Rev. {}", view.pack->revision)
                                  : std::string("Wyvernholme SMP");
    std::string body = view.pack && view.pack->changelog
                           ? *view.pack->changelog
                           : fmt::format("{} {} {}", tr(view, "Las notas de cada actualización publicada con",
                                                        "Notes for each pack revision published via"),
                                         publishing_tool, tr(view, "aparecerán aquí.", "will appear here."));
    return content_page(content_column()
                            .child(section_title(tr(view, "Notas de la actualización", "Patch Notes")))
                            .child(panel_box().child(panel_body()
                                                         .gap_px(rems(0.5))
                                                         .child(text(std::move(title), rems(0.875), 700, primary_text))
                                                         .child(colored_label_owned(std::move(body), secondary_text)))),
                        view, context);
}

}  // namespace

Element render_page(const Launcher& view, const app::ContextPtr& context) {
    switch (view.tab) {
    case Tab::Play: return play_page(view, context);
    case Tab::Installation: return installation_page(view, context);
    case Tab::PatchNotes: return patch_notes_page(view, context);
    case Tab::Settings: break;
    }
    return render_settings_tab(view, context);
}

}  // namespace wyvern::ui
