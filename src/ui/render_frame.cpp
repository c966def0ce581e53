#include "ui/render.hpp"

#include "ui/style_kit.hpp"

namespace wyvern::ui {

kit::Element render_launcher_view(const app::Launcher& view, const app::ContextPtr&) {
    // A plain frame until the pages are drawn.
    return kit::Element::box()
        .id("launcher")
        .w_full()
        .h_full()
        .flex_col()
        .items_center()
        .justify_center()
        .bg(0x1C1C1C)
        .text_colour(primary_text)
        .child(section_title("Wyvernholme Launcher"))
        .child(colored_label(view.data_dir.string(), 0xA8A8A8));
}

}  // namespace wyvern::ui
