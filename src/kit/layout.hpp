#pragma once

#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/element.hpp"

namespace wyvern::kit {

struct RectF {
    float x = 0, y = 0, w = 0, h = 0;
    [[nodiscard]] float right() const { return x + w; }
    [[nodiscard]] float bottom() const { return y + h; }
    [[nodiscard]] bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    [[nodiscard]] RectF intersected(const RectF& o) const;
    [[nodiscard]] bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const RectF&, const RectF&) = default;
};
inline constexpr float unbounded = 1e9f;
inline constexpr RectF no_clip{-unbounded, -unbounded, 2 * unbounded, 2 * unbounded};

struct FontSpec {
    std::string family;  // empty: the application's default family
    float size = rem_px;
    int weight = 400;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
    friend auto operator<=>(const FontSpec&, const FontSpec&) = default;
};

// Unset line heights resolve to this multiple of the font size.
inline constexpr float default_line_height_factor = 1.25f;

// Text widths in logical pixels; the layout wraps text itself, word by word.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual float width(const FontSpec& font, std::string_view text) = 0;
    // Ascent plus descent: glyphs taller than the line height overflow their line box.
    virtual float content_height(const FontSpec& font) { return font.size; }
};

// Natural pixel sizes of images; none when the image cannot be loaded.
class ImageSizes {
public:
    virtual ~ImageSizes() = default;
    virtual std::optional<std::pair<float, float>> natural_size(Element::ImageOrigin origin, const std::string& path) = 0;
};

struct TextLine {
    std::string text;
    float x = 0, y = 0;  // window coordinates of the line box's top left
    float width = 0;
};

inline const Style no_style{};
inline const FontSpec no_font{};

// One laid-out element. Trees are large and rebuilt often, so a node holds no memory of its
// own: what it refers to (styles with hover applied, fonts, keys, child lists, text lines) is
// kept by its tree, shared by the tree's copies.
struct LayoutNode {
    LayoutNode() = default;
    LayoutNode(const Element& e, const Style& s, const FontSpec& f) : element(&e), style(s), font(f) {}

    const Element* element = nullptr;
    // The element's style, or the style with the hover style applied when hovered.
    const Style& style = no_style;
    const FontSpec& font = no_font;  // resolved, inherited
    std::string_view key;            // the id, or a path of child indices under the nearest id
    std::span<const int> children;
    std::span<const TextLine> lines;
    int parent = -1;
    bool hovered = false;
    Color text_color;
    float line_height = 0;
    RectF box;           // border box in window coordinates, after scrolling
    RectF clip = no_clip;  // what the ancestors' clips leave visible
    float scroll_offset = 0, scroll_max = 0;

    [[nodiscard]] const std::string& id() const { return element->element_id(); }
    [[nodiscard]] RectF padding_box() const;
    [[nodiscard]] RectF content_box() const;
};

struct LayoutInput {
    float width = 0, height = 0;                         // the viewport
    const std::set<std::string>* hovered = nullptr;      // keys under the pointer
    std::map<std::string, float>* scroll_offsets = nullptr;  // by key; clamped values written back
};

struct LayoutStore;

class LayoutTree {
public:
    std::vector<LayoutNode> nodes;  // depth-first, so index order is paint order
    float width = 0, height = 0;    // the viewport
    // What the nodes refer to.
    std::shared_ptr<const LayoutStore> store;

    [[nodiscard]] const LayoutNode* find(std::string_view id) const;
    [[nodiscard]] int index_of(std::string_view id) const;
    // The topmost node at the point within its clip, then its ancestors; empty when none.
    [[nodiscard]] std::vector<int> hit_chain(float x, float y) const;
};

// Lays the tree out in the viewport. The element tree must outlive the result.
LayoutTree layout_tree(const Element& root, const LayoutInput& input, TextMeasurer& text, ImageSizes& images);

// Flat paint commands, in paint order.
struct FillRect {
    RectF rect;
    Color color;
};
struct FillGradient {
    RectF rect;       // the area painted: the border box
    Gradient gradient;
    RectF origin;     // the gradient runs over this (the padding box) and repeats beyond it
};
// 180 degrees runs top to bottom, 0 degrees bottom to top.
bool runs_down(const Gradient& g);
// Each side a trapezoid: neighbouring sides meet on the diagonal of their corner.
struct DrawBorder {
    RectF box;
    Edges<float> widths;
    Edges<Color> colors;
};
struct PointF {
    float x = 0, y = 0;
};
struct BorderTrapezoid {
    Color color;
    std::array<PointF, 4> corners;  // outer start, outer end, inner end, inner start
};
// The sides that show (a width and a colour), clockwise from the top; returns how many.
std::size_t border_trapezoids(const DrawBorder& d, std::array<BorderTrapezoid, 4>& out);
struct DrawImage {
    RectF dest;   // where the whole image lands after contain/cover/stretch
    RectF clip;   // the content box
    Element::ImageOrigin origin;
    std::string path;
};
struct DrawText {
    TextLine line;
    FontSpec font;
    Color color;
    float line_height;
};
// Sets the clip to this rectangle (already cut by every clip it lies in) until the matching PopClip.
struct PushClip {
    RectF rect;
};
struct PopClip {};
// What follows until the matching PopLayer is blended once, at this opacity; it paints
// nothing outside `bounds`.
struct PushLayer {
    float opacity;
    RectF bounds;
};
struct PopLayer {};
using DrawCommand = std::variant<FillRect, FillGradient, DrawBorder, DrawImage, DrawText, PushClip, PopClip, PushLayer, PopLayer>;
using DrawList = std::vector<DrawCommand>;

// The commands for what the viewport shows: subtrees wholly out of view or clipped away are left out.
DrawList build_draw_list(const LayoutTree& tree, ImageSizes& images);

// One laid-out frame: the tree it was built from, its layout and its commands.
struct Frame {
    std::unique_ptr<Element> root;
    LayoutTree layout;
    DrawList commands;
};

// Lays the tree out and builds its commands; the frame keeps the tree.
Frame build_frame(Element root, const LayoutInput& input, TextMeasurer& text, ImageSizes& images);

}  // namespace wyvern::kit
