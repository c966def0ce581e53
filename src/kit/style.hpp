#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wyvern::kit {

// One rem in logical pixels: the window's base font size.
inline constexpr float rem_px = 16.0f;

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

// 0xRRGGBB, opaque.
constexpr Color rgb(std::uint32_t hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
            static_cast<std::uint8_t>(hex), 255};
}
// 0xRRGGBB with an alpha byte.
constexpr Color rgba(std::uint32_t hex, std::uint8_t alpha) {
    Color c = rgb(hex);
    c.a = alpha;
    return c;
}
inline constexpr Color transparent{0, 0, 0, 0};

struct Length {
    enum class Kind : std::uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0;
    friend bool operator==(const Length&, const Length&) = default;
    [[nodiscard]] bool is_auto() const { return kind == Kind::Auto; }
};
constexpr Length px(float v) { return {Length::Kind::Px, v}; }
constexpr Length rem(float v) { return {Length::Kind::Px, v * rem_px}; }
constexpr Length pct(float v) { return {Length::Kind::Percent, v}; }
inline constexpr Length auto_length{};
inline constexpr Length full = pct(100);

// A linear gradient; 0 degrees points up, angles turn clockwise. Only vertical angles
// (0 and 180) are drawn; stops are (position 0..1, colour), in increasing position.
struct Gradient {
    float angle_deg = 180;
    std::vector<std::pair<float, Color>> stops;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};
using Background = std::variant<Color, Gradient>;

enum class Direction : std::uint8_t { Row, Column };
enum class Justify : std::uint8_t { Start, Center, SpaceBetween };
enum class Align : std::uint8_t { Stretch, Start, Center, End };
enum class Position : std::uint8_t { Static, Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden, ScrollY };
enum class ObjectFit : std::uint8_t { Contain, Cover, Stretch };
enum class Cursor : std::uint8_t { Default, Pointer };
// Anywhere: a word too long for its line breaks between any two characters (a path in a tooltip).
enum class OverflowWrap : std::uint8_t { Normal, Anywhere };
// Ellipsis: each text stays on one line, and a line longer than its box ends in "…" where it
// is cut (a status line that must keep its height).
enum class TextOverflow : std::uint8_t { Wrap, Ellipsis };

template <class T>
struct Edges {
    T top{}, right{}, bottom{}, left{};
    friend bool operator==(const Edges&, const Edges&) = default;
};

// Every property is optional: an unset one takes its default (or, for the text properties,
// the parent's value). A hover style is a Style whose set properties replace the base ones.
struct Style {
    std::optional<Direction> direction;
    std::optional<bool> wrap;
    std::optional<float> gap;
    std::optional<float> grow, shrink;
    std::optional<Length> basis;
    std::optional<Justify> justify;
    std::optional<Align> align_items;
    std::optional<Length> width, height, min_width, min_height, max_width, max_height;
    Edges<std::optional<float>> padding, margin, border_width;
    std::optional<Position> position;
    Edges<std::optional<float>> inset;
    std::optional<Overflow> overflow;
    // Inherited text properties.
    std::optional<std::string> font_family;
    std::optional<float> font_size;
    std::optional<int> font_weight;
    std::optional<Color> text_color;
    std::optional<float> line_height;
    std::optional<OverflowWrap> overflow_wrap;
    std::optional<TextOverflow> text_overflow;
    // Painted only: last, as the layout passes over them.
    Edges<std::optional<Color>> border_color;
    std::optional<Background> background;
    std::optional<float> opacity;
    std::optional<ObjectFit> object_fit;

    // Replaces every property that `over` sets.
    void merge(const Style& over);

    // Fluent setters, shared with Element.
    Style& flex_row() { direction = Direction::Row; return *this; }
    Style& flex_col() { direction = Direction::Column; return *this; }
    Style& flex_wrap() { wrap = true; return *this; }
    Style& gap_px(float v) { gap = v; return *this; }
    // grow 1, shrink 1, basis 0 %.
    Style& flex_1() { grow = 1; shrink = 1; basis = pct(0); return *this; }
    // grow 0, shrink 0, basis auto.
    Style& flex_none() { grow = 0; shrink = 0; basis = auto_length; return *this; }
    Style& justify_center() { justify = Justify::Center; return *this; }
    Style& justify_between() { justify = Justify::SpaceBetween; return *this; }
    Style& items_start() { align_items = Align::Start; return *this; }
    Style& items_center() { align_items = Align::Center; return *this; }
    Style& items_end() { align_items = Align::End; return *this; }
    Style& w(Length v) { width = v; return *this; }
    Style& h(Length v) { height = v; return *this; }
    Style& size(Length v) { width = v; height = v; return *this; }
    Style& w_full() { width = full; return *this; }
    Style& h_full() { height = full; return *this; }
    Style& min_w(Length v) { min_width = v; return *this; }
    Style& min_h(Length v) { min_height = v; return *this; }
    Style& max_w(Length v) { max_width = v; return *this; }
    Style& max_h(Length v) { max_height = v; return *this; }
    Style& pad(float v) { padding = {v, v, v, v}; return *this; }
    Style& pad_x(float v) { padding.left = v; padding.right = v; return *this; }
    Style& pad_y(float v) { padding.top = v; padding.bottom = v; return *this; }
    Style& pad_top(float v) { padding.top = v; return *this; }
    Style& pad_right(float v) { padding.right = v; return *this; }
    Style& pad_bottom(float v) { padding.bottom = v; return *this; }
    Style& pad_left(float v) { padding.left = v; return *this; }
    Style& margin_top(float v) { margin.top = v; return *this; }
    Style& margin_left(float v) { margin.left = v; return *this; }
    Style& margin_all(float v) { margin = {v, v, v, v}; return *this; }
    Style& border(float width, Color c) {
        border_width = {width, width, width, width};
        border_color = {c, c, c, c};
        return *this;
    }
    Style& border_top(float width, Color c) { border_width.top = width; border_color.top = c; return *this; }
    Style& border_right(float width, Color c) { border_width.right = width; border_color.right = c; return *this; }
    Style& border_bottom(float width, Color c) { border_width.bottom = width; border_color.bottom = c; return *this; }
    Style& border_left(float width, Color c) { border_width.left = width; border_color.left = c; return *this; }
    // The colour of all four sides; widths untouched.
    Style& border_colour(Color c) { border_color = {c, c, c, c}; return *this; }
    Style& relative() { position = Position::Relative; return *this; }
    Style& absolute() { position = Position::Absolute; return *this; }
    Style& inset_all(float v) { inset = {v, v, v, v}; return *this; }
    Style& top(float v) { inset.top = v; return *this; }
    Style& right(float v) { inset.right = v; return *this; }
    Style& bottom(float v) { inset.bottom = v; return *this; }
    Style& left(float v) { inset.left = v; return *this; }
    Style& overflow_hidden() { overflow = Overflow::Hidden; return *this; }
    Style& overflow_scroll_y() { overflow = Overflow::ScrollY; return *this; }
    Style& bg(Color c) { background = c; return *this; }
    Style& bg(std::uint32_t hex) { background = rgb(hex); return *this; }
    Style& bg(Gradient g) { background = std::move(g); return *this; }
    Style& with_opacity(float v) { opacity = v; return *this; }
    Style& fit(ObjectFit f) { object_fit = f; return *this; }
    Style& font(std::string family) { font_family = std::move(family); return *this; }
    Style& text_size(float v) { font_size = v; return *this; }
    Style& weight(int v) { font_weight = v; return *this; }
    Style& bold() { font_weight = 700; return *this; }
    Style& text_colour(Color c) { text_color = c; return *this; }
    Style& text_colour(std::uint32_t hex) { text_color = rgb(hex); return *this; }
    Style& line_h(float v) { line_height = v; return *this; }
    Style& wrap_anywhere() { overflow_wrap = OverflowWrap::Anywhere; return *this; }
    Style& ellipsis() { text_overflow = TextOverflow::Ellipsis; return *this; }

    friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace wyvern::kit
