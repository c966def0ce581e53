/*
 * Turns a laid-out tree into a flat list of drawing commands by walking it depth-first from node
 * 0. Each node emits its background, then its borders, then its image or text lines, and then its
 * children. Opacity layers and overflow clips are emitted as push/pop pairs that bracket the
 * node's own drawing and its subtree.
 */
#include <algorithm>

#include "ui/kit/layout.hpp"

namespace wyvern::ui::kit {
namespace {

float side(const std::optional<float>& v) { return v.value_or(0.0f); }

void emit(const LayoutTree& tree, int n, ImageSizes& images, DrawList& out) {
    const LayoutNode& ln = tree.nodes[static_cast<std::size_t>(n)];
    const Style& s = ln.style;
    float opacity = std::clamp(s.opacity.value_or(1.0f), 0.0f, 1.0f);
    // Opacity is clamped to [0, 1] first, and a node at 0 is skipped together with all its
    // children.
    if (opacity <= 0) return;
    bool layer = opacity < 1;
    if (layer) out.push_back(PushLayer{opacity});

    const RectF& b = ln.box;
    if (s.background) {
        if (const auto* c = std::get_if<Color>(&*s.background)) {
            // A colour with alpha 0 draws nothing, so no command is emitted for it.
            if (c->a) out.push_back(FillRect{b, *c});
        } else {
            out.push_back(FillGradient{b, std::get<Gradient>(*s.background)});
        }
    }
    // Top and bottom span the full width; the sides fit between them.
    const auto& bw = s.border_width;
    const auto& bc = s.border_color;
    auto border = [&](float w, const std::optional<Color>& c, RectF r) {
        if (w > 0 && c && c->a) out.push_back(FillRect{r, *c});
    };
    float t = side(bw.top), r = side(bw.right), bo = side(bw.bottom), l = side(bw.left);
    border(t, bc.top, {b.x, b.y, b.w, t});
    border(bo, bc.bottom, {b.x, b.bottom() - bo, b.w, bo});
    // The side borders start below the top border and end above the bottom one. For a 100×50 box
    // with top 2, bottom 2 and left 3, the left rectangle is 3×46 at y + 2.
    border(l, bc.left, {b.x, b.y + t, l, b.h - t - bo});
    border(r, bc.right, {b.right() - r, b.y + t, r, b.h - t - bo});

    const Element& e = *ln.element;
    if (e.kind() == Element::Kind::Image) {
        RectF c = ln.content_box();
        if (auto nat = images.natural_size(e.image_origin(), e.content()); nat && nat->first > 0 && nat->second > 0 && !c.empty()) {
            RectF dest = c;
            ObjectFit fit = s.object_fit.value_or(ObjectFit::Stretch);
            if (fit != ObjectFit::Stretch) {
                // For a 200×100 content box and a 400×400 image, sx is 0.5 and sy is 0.25. Contain
                // uses k = 0.25 and draws 100×100 centred. Cover uses k = 0.5 and draws 200×200
                // reaching 50 above and below the box, which is why the content box is passed
                // along with `dest`.
                float sx = c.w / nat->first, sy = c.h / nat->second;
                float k = fit == ObjectFit::Contain ? std::min(sx, sy) : std::max(sx, sy);
                dest.w = nat->first * k;
                dest.h = nat->second * k;
                dest.x = c.x + (c.w - dest.w) / 2;
                dest.y = c.y + (c.h - dest.h) / 2;
            }
            out.push_back(DrawImage{dest, c, e.image_origin(), e.content()});
        }
    } else if (e.kind() == Element::Kind::Text) {
        // A negative line height means none was set, so the height is derived from the font size.
        float lh = ln.line_height >= 0 ? ln.line_height : ln.font.size * default_line_height_factor;
        for (const TextLine& line : ln.lines)
            if (!line.text.empty()) out.push_back(DrawText{line, ln.font, ln.text_color, lh});
    }

    bool clip = s.overflow.value_or(Overflow::Visible) != Overflow::Visible;
    // The clip is pushed after the layer, so the pops below come in reverse order and keep the
    // list properly nested.
    if (clip) out.push_back(PushClip{ln.padding_box()});
    for (int c : ln.children) emit(tree, c, images, out);
    if (clip) out.push_back(PopClip{});
    if (layer) out.push_back(PopLayer{});
}

}  // namespace

DrawList build_draw_list(const LayoutTree& tree, ImageSizes& images) {
    DrawList out;
    // Node 0 is the root; an empty tree yields an empty list.
    if (!tree.nodes.empty()) emit(tree, 0, images, out);
    return out;
}

}  // namespace wyvern::ui::kit
