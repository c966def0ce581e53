/*
 * Builds the launcher's shared pieces of UI as chained kit::Element trees: labels, badges, panels,
 * buttons, list rows, sidebar items and tabs. Each builder returns a new element by value, which
 * the caller places and can extend with more children. Panels, buttons, list rows and sidebar
 * items are flex columns whose first child is a 1 px line in a lighter colour, and buttons also
 * end with one. List rows and sidebar items reserve a 3 px accent slot on the left and add hover
 * styling only to entries that are not highlighted.
 */
#include "ui/style_kit.hpp"

namespace wyvern::ui {

using kit::Element;
using kit::px;
using kit::rem;
using kit::rgb;
using kit::Style;

// Maps a style to its five colours, in field order: background, hover background, hover border,
// top line, bottom line. Neutral breaks out of the switch, so Neutral and any value outside the
// listed cases get the final set.
ButtonColours button_colours(ButtonStyle style) {
    switch (style) {
    case ButtonStyle::Green: return {0x3C8527, 0x489E30, 0x86E06E, 0x62C249, 0x215215};
    case ButtonStyle::Red: return {0x6B2525, 0x852D2D, 0xD96666, 0x9C3C3C, 0x381212};
    case ButtonStyle::Neutral: break;
    }
    return {0x2C2C2C, 0x393939, 0x565656, 0x3E3E3E, 0x161616};
}

namespace {

// A full-width horizontal line of the given height.
Element line(float height, kit::Color colour) { return Element::box().w_full().h(px(height)).bg(colour); }

Element text_box(std::string text, float size, float line_height, std::uint32_t colour) {
    return Element::box().text_size(size).line_h(line_height).text_colour(colour).child_text(std::move(text));
}

// The 3 px bar at the left of sidebar rows; transparent rows keep its width.
Element accent_bar(bool on) { return Element::box().w(px(3)).h_full().bg(on ? rgb(0x52CC4B) : kit::transparent); }

}  // namespace

Element status_dot(std::uint32_t fill) { return Element::box().size(px(9)).border(1, rgb(frame_border)).bg(fill); }

// Small bold 10-size text on a filled pill. The string_view is copied into a std::string because
// child_text takes one.
Element badge_pill(std::string_view text, std::uint32_t background) {
    return Element::box()
        .pad_x(rem(0.5).value)
        .pad_y(1)
        .border(1, rgb(frame_border))
        .bg(background)
        .text_size(10)
        .bold()
        .text_colour(primary_text)
        .child_text(std::string(text));
}

// Callers append their content after the lighter top line, and flex_col keeps that line above it.
// The tooltip, for example, adds panel_body as the second child.
Element panel_box() {
    return Element::box().border(1, rgb(frame_border)).bg(0x292929).flex_col().child(line(1, rgb(0x3A3A3A)));
}

Element panel_body() { return Element::box().pad(rem(1).value).flex_col(); }

Element section_title(std::string_view text) {
    return text_box(std::string(text), 18, 24, primary_text).bold();
}

// This is the larger label: 0.875 rem text on 20-unit lines, against 0.75 rem on 16 for
// colored_label.
Element colored_label_owned(std::string text, std::uint32_t colour) {
    return text_box(std::move(text), rem(0.875).value, 20, colour);
}

Element colored_label(std::string text, std::uint32_t colour) { return text_box(std::move(text), rem(0.75).value, 16, colour); }

Element colored_label_str(std::string_view text, std::uint32_t colour) { return colored_label(std::string(text), colour); }

// The outer column stacks the top line, the padded body and the bottom line, all in the style's
// colours. Hover swaps the background and the border colour.
Element styled_button(std::string id, std::string_view label, ButtonStyle style, std::optional<std::string_view> icon) {
    const ButtonColours c = button_colours(style);
    Element body = Element::box()
                       .pad_y(rem(0.25).value)
                       .pad_x(rem(0.75).value)
                       .min_h(px(28))
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .gap_px(rem(0.5).value);
    // The optional icon, 15 px and not flexing, comes before the label.
    if (icon) body.child(Element::image(std::string(*icon)).size(px(15)).flex_none());
    body.child(Element::box().text_size(rem(0.75).value).bold().text_colour(primary_text).child_text(std::string(label)));
    // c is captured by value, so the hover closure keeps its own colours after this function
    // returns.
    return Element::box()
        .id(std::move(id))
        .cursor_pointer()
        .border(1, rgb(frame_border))
        .bg(c.background)
        .flex_col()
        .hover([c](Style& s) { s.bg(c.hover_background).border_colour(rgb(c.hover_border)); })
        .child(line(1, rgb(c.top_line)))
        .child(std::move(body))
        .child(line(1, rgb(c.bottom_line)));
}

// Disabled wins over selected: a disabled row shows the dim name colour even when selected, and
// gets neither a pointer cursor nor hover. Hover goes only on rows that are neither selected nor
// disabled, so the selected background stays fixed under the pointer.
Element instance_entry_row(std::string id, std::string_view icon, std::string_view name,
                           std::optional<std::string_view> subtitle, bool selected, bool disabled) {
    Element icon_holder = Element::box().child(Element::image(std::string(icon)).size(px(26)).flex_none());
    if (disabled) icon_holder.with_opacity(0.45f);
    const std::uint32_t name_colour = disabled ? 0x737373 : selected ? primary_text : 0xDADADA;
    // A zero minimum width lets this flex_1 column shrink below the width of its text.
    Element text_column = Element::box().flex_1().min_w(px(0)).flex_col().child(
        Element::box().text_size(rem(0.75).value).bold().text_colour(name_colour).child_text(std::string(name)));
    if (subtitle) text_column.child(colored_label(std::string(*subtitle), 0x737373));

    Element row = Element::box()
                      .id(std::move(id))
                      .w_full()
                      .bg(selected ? 0x313131 : 0x242424)
                      .border_bottom(1, rgb(frame_border))
                      .flex_col();
    if (!disabled) row.cursor_pointer();
    if (!selected && !disabled) row.hover([](Style& s) { s.bg(hover_background); });
    // A selected row gets the lighter top line. The 50 px body always holds the accent slot, so
    // icons line up across rows.
    return std::move(row)
        .child(line(1, rgb(selected ? 0x565656 : 0x3A3A3A)))
        .child(Element::box()
                   .h(px(50))
                   .pad_right(rem(0.75).value)
                   .flex_row()
                   .items_center()
                   .gap_px(rem(0.75).value)
                   .child(accent_bar(selected))
                   .child(std::move(icon_holder))
                   .child(std::move(text_column)));
}

// Laid out like an instance row, but 40 px tall, framed on top instead of the bottom, with an 18
// px icon and no disabled state.
Element sidebar_nav_item(std::string id, std::string_view icon, std::string_view label, bool active) {
    Element item = Element::box()
                       .id(std::move(id))
                       .cursor_pointer()
                       .w_full()
                       .bg(active ? 0x313131 : 0x242424)
                       .border_top(1, rgb(frame_border))
                       .flex_col();
    if (!active) item.hover([](Style& s) { s.bg(hover_background); });
    return std::move(item)
        .child(line(1, rgb(active ? 0x565656 : 0x3A3A3A)))
        .child(Element::box()
                   .h(px(40))
                   .pad_right(rem(0.75).value)
                   .flex_row()
                   .items_center()
                   .gap_px(rem(0.75).value)
                   .child(accent_bar(active))
                   .child(Element::image(std::string(icon)).size(px(18)).flex_none())
                   .child(Element::box()
                              .text_size(rem(0.75).value)
                              .bold()
                              .text_colour(active ? primary_text : 0xD8D8D8)
                              .child_text(std::string(label))));
}

// justify_between spreads the 34 px column. The empty 3 px box at the top balances the 3 px
// underline at the bottom, so the label sits centred. The underline is transparent on inactive
// tabs, which keeps every tab the same height. Unlike list rows, every tab gets hover, the active
// one included.
Element tab_button(std::string id, std::string_view label, bool active) {
    return Element::box()
        .id(std::move(id))
        .cursor_pointer()
        .h(px(34))
        .pad_x(rem(0.5).value)
        .flex_col()
        .justify_between()
        .items_center()
        .hover([](Style& s) { s.bg(hover_background); })
        .child(Element::box().h(px(3)))
        .child(Element::box()
                   .text_size(rem(0.875).value)
                   .weight(active ? 700 : 400)
                   .text_colour(active ? primary_text : 0xA8A8A8)
                   .child_text(std::string(label)))
        .child(Element::box().w_full().h(px(3)).bg(active ? rgb(0x52CC4B) : kit::transparent));
}

}  // namespace wyvern::ui
