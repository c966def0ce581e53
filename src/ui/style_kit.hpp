#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/element.hpp"

// The small element builders every page of the window is made of: flat dark boxes framed
// by a near-black 1 px border, a lighter line along the top of raised surfaces, square
// corners, bold titles, and hover feedback by background (and, on buttons, border) colour.
namespace wyvern::ui {

enum class ButtonStyle : std::uint8_t { Neutral, Green, Red };

// One column of the button colour table; the inline copies of the button use it too.
struct ButtonColours {
    std::uint32_t background;
    std::uint32_t hover_background;
    std::uint32_t hover_border;
    std::uint32_t top_line;
    std::uint32_t bottom_line;
};
ButtonColours button_colours(ButtonStyle style);

inline constexpr std::uint32_t frame_border = 0x101010;
inline constexpr std::uint32_t primary_text = 0xF2F2F2;
inline constexpr std::uint32_t hover_background = 0x343434;

kit::Element status_dot(std::uint32_t fill);
kit::Element badge_pill(std::string_view text, std::uint32_t background);
kit::Element panel_box();
kit::Element panel_body();
kit::Element section_title(std::string_view text);
kit::Element colored_label_owned(std::string text, std::uint32_t colour);
kit::Element colored_label(std::string text, std::uint32_t colour);
kit::Element colored_label_str(std::string_view text, std::uint32_t colour);
kit::Element styled_button(std::string id, std::string_view label, ButtonStyle style,
                           std::optional<std::string_view> icon = std::nullopt);
kit::Element instance_entry_row(std::string id, std::string_view icon, std::string_view name,
                                std::optional<std::string_view> subtitle, bool selected, bool disabled);
kit::Element sidebar_nav_item(std::string id, std::string_view icon, std::string_view label, bool active);
kit::Element tab_button(std::string id, std::string_view label, bool active);

}  // namespace wyvern::ui
