#pragma once

#include <memory>
#include <string>

#include "kit/element.hpp"

namespace wyvern::ui {

// The view shown while the pointer rests on an element that carries a tooltip: a small
// dark panel with the text, which wraps beyond 400 px.
class Tooltip final : public kit::View {
public:
    explicit Tooltip(std::string text) : text(std::move(text)) {}
    kit::Element render() override;

    const std::string text;
};

// Gives the element a tooltip builder owning the text; a builder it held before is replaced.
kit::Element& attach_tooltip(kit::Element& element, std::string text);
kit::Element&& attach_tooltip(kit::Element&& element, std::string text);

// The builder's body: a fresh Tooltip holding a copy of the text.
std::shared_ptr<kit::View> make_tooltip_view(const std::string& text);

kit::Element render_tooltip(const Tooltip& view);

}  // namespace wyvern::ui
