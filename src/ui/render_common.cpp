#include "ui/render_common.hpp"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "prism/utf8.hpp"
#include "ui/render.hpp"

namespace wyvern::ui {

std::string megabytes_text(std::uint64_t bytes, double floor) {
    const double mb = std::max(static_cast<double>(bytes) / 1'000'000.0, floor);
    return fmt::format("{:.1f} MB", mb);
}

namespace render {

std::string_view bridge_icon(LauncherKind kind) {
    switch (kind) {
    case LauncherKind::Prism: return "icons/prism.png";
    case LauncherKind::Official: return "icons/official.png";
    case LauncherKind::CurseForge: break;
    }
    return "icons/curseforge.png";
}

std::string path_text(const std::filesystem::path& path) { return prism::utf8_lossy(platform::utf8_of(path)); }

Element text(std::string content, float size, int weight, std::uint32_t colour) {
    return Element::box().text_size(size).weight(weight).text_colour(colour).child_text(std::move(content));
}

Element hline(float height, std::uint32_t colour) { return Element::box().w_full().h(px(height)).bg(colour); }

Element icon_with_dot(std::string_view icon, float box_size, float icon_size, std::uint32_t dot) {
    return Element::box()
        .size(px(box_size))
        .relative()
        .flex_row()
        .items_center()
        .justify_center()
        .child(Element::image(std::string(icon)).size(px(icon_size)).flex_none())
        .child(Element::box().absolute().right(0).bottom(0).child(status_dot(dot)));
}

Element repair_and_log_buttons(const Launcher& view, const app::ContextPtr& context, std::string repair_id,
                               ButtonStyle repair_style, std::string log_id) {
    // Short of room the buttons go one under the other; their labels never wrap.
    return Element::box()
        .flex_row()
        .flex_wrap()
        .gap_px(rems(0.5))
        .child(clickable_unless_busy(styled_button(std::move(repair_id), tr(view, "Verificar y reparar", "Verify & Repair"),
                                                   repair_style, "icons/sync.png"),
                                     view, context))
        .child(clickable(
            styled_button(std::move(log_id), tr(view, "Último log", "Latest Log"), ButtonStyle::Neutral, "icons/news.png"),
            context));
}

Element clickable(Element element, const app::ContextPtr& context) {
    std::string id = element.element_id();
    assert(app::click_handler(id) != nullptr);
    return std::move(element).on_click(app::bind_click(context, id));
}

Element clickable_unless_busy(Element button, const Launcher& view, const app::ContextPtr& context) {
    if (app::is_busy(view)) return std::move(button).with_opacity(0.5f);
    return clickable(std::move(button), context);
}

}  // namespace render
}  // namespace wyvern::ui
