#include "ui/tooltip.hpp"

#include <functional>

#include "ui/style_kit.hpp"

namespace wyvern::ui {

kit::Element Tooltip::render() { return render_tooltip(*this); }

kit::Element& attach_tooltip(kit::Element& element, std::string text) {
    return element.tooltip(std::make_shared<const std::function<std::shared_ptr<kit::View>()>>(
        [text = std::move(text)] { return make_tooltip_view(text); }));
}

kit::Element&& attach_tooltip(kit::Element&& element, std::string text) {
    attach_tooltip(element, std::move(text));
    return std::move(element);
}

std::shared_ptr<kit::View> make_tooltip_view(const std::string& text) { return std::make_shared<Tooltip>(text); }

kit::Element render_tooltip(const Tooltip& view) {
    // A path has no spaces to wrap at: it breaks anywhere rather than run out of the panel.
    return panel_box().max_w(kit::px(400)).wrap_anywhere().child(panel_body().child(colored_label_owned(view.text, primary_text)));
}

}  // namespace wyvern::ui
