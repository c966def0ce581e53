#include <algorithm>
#include <cmath>

#include "kit/layout.hpp"

namespace wyvern::kit {
namespace {

float side(const std::optional<float>& v) { return v.value_or(0.0f); }

RectF unite(const RectF& a, const RectF& b) {
    if (b.empty()) return a;
    if (a.empty()) return b;
    float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    return {l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
}

float line_height_of(const LayoutNode& ln) { return ln.line_height >= 0 ? ln.line_height : ln.font.size * default_line_height_factor; }

// What each subtree can paint: every node's box and text lines within its own clip.
std::vector<RectF> visible_extents(const LayoutTree& tree) {
    const auto& nodes = tree.nodes;
    std::vector<RectF> ink(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const LayoutNode& ln = nodes[i];
        RectF own = ln.box;
        const float lh = line_height_of(ln);
        for (const TextLine& line : ln.lines) own = unite(own, {line.x, line.y, std::max(line.width, 1.0f), lh});
        ink[i] = own.intersected(ln.clip);
    }
    // Children come after their parent: one backward sweep gathers every subtree.
    for (std::size_t i = nodes.size(); i-- > 1;) {
        auto p = static_cast<std::size_t>(nodes[i].parent);
        ink[p] = unite(ink[p], ink[i]);
    }
    return ink;
}

void emit_own(const LayoutNode& ln, const RectF& view, ImageSizes& images, DrawList& out) {
    const Style& s = ln.style;
    const RectF& b = ln.box;
    if (s.background) {
        if (const auto* c = std::get_if<Color>(&*s.background)) {
            if (c->a) out.push_back(FillRect{b, *c});
        } else {
            out.push_back(FillGradient{b, std::get<Gradient>(*s.background), ln.padding_box()});
        }
    }
    const auto& bw = s.border_width;
    const auto& bc = s.border_color;
    DrawBorder border{b,
                      {std::max(0.0f, side(bw.top)), std::max(0.0f, side(bw.right)), std::max(0.0f, side(bw.bottom)),
                       std::max(0.0f, side(bw.left))},
                      {bc.top.value_or(transparent), bc.right.value_or(transparent), bc.bottom.value_or(transparent),
                       bc.left.value_or(transparent)}};
    auto shows = [](float w, Color c) { return w > 0 && c.a > 0; };
    if (shows(border.widths.top, border.colors.top) || shows(border.widths.right, border.colors.right) ||
        shows(border.widths.bottom, border.colors.bottom) || shows(border.widths.left, border.colors.left))
        out.push_back(border);

    const Element& e = *ln.element;
    if (e.kind() == Element::Kind::Image) {
        RectF c = ln.content_box();
        if (auto nat = images.natural_size(e.image_origin(), e.content()); nat && nat->first > 0 && nat->second > 0 && !c.empty()) {
            RectF dest = c;
            ObjectFit fit = s.object_fit.value_or(ObjectFit::Stretch);
            if (fit != ObjectFit::Stretch) {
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
        const float lh = line_height_of(ln);
        const RectF seen = ln.clip.intersected(view);
        for (const TextLine& line : ln.lines)
            if (!line.text.empty() && !RectF{line.x, line.y, std::max(line.width, 1.0f), lh}.intersected(seen).empty())
                out.push_back(DrawText{line, ln.font, ln.text_color, lh});
    }
}

}  // namespace

DrawList build_draw_list(const LayoutTree& tree, ImageSizes& images) {
    DrawList out;
    const auto& nodes = tree.nodes;
    if (nodes.empty()) return out;
    const RectF view = tree.width > 0 && tree.height > 0 ? RectF{0, 0, tree.width, tree.height} : no_clip;
    const std::vector<RectF> ink = visible_extents(tree);

    // Depth first without recursion: an entry opens a node, its exit closes what the node opened.
    struct Step {
        int n;
        bool exit;
        std::uint8_t clips;
        bool layer;
    };
    std::vector<Step> stack{{0, false, 0, false}};
    std::vector<RectF> clips{no_clip};
    while (!stack.empty()) {
        Step step = stack.back();
        stack.pop_back();
        if (step.exit) {
            for (int i = 0; i < step.clips; ++i) {
                out.emplace_back(std::in_place_type<PopClip>);
                clips.pop_back();
            }
            if (step.layer) out.emplace_back(std::in_place_type<PopLayer>);
            continue;
        }
        const LayoutNode& ln = nodes[static_cast<std::size_t>(step.n)];
        const float opacity = std::clamp(ln.style.opacity.value_or(1.0f), 0.0f, 1.0f);
        const RectF seen = ink[static_cast<std::size_t>(step.n)].intersected(view);
        if (opacity <= 0 || seen.empty()) continue;
        Step exit{step.n, true, 0, opacity < 1};
        if (exit.layer) out.push_back(PushLayer{opacity, seen});
        // An absolute box may escape clips between it and its containing block.
        if (!(ln.clip == clips.back())) {
            out.push_back(PushClip{ln.clip});
            clips.push_back(ln.clip);
            ++exit.clips;
        }
        emit_own(ln, view, images, out);
        if (ln.style.overflow.value_or(Overflow::Visible) != Overflow::Visible) {
            RectF inner = ln.clip.intersected(ln.padding_box());
            out.push_back(PushClip{inner});
            clips.push_back(inner);
            ++exit.clips;
        }
        stack.push_back(exit);
        for (std::size_t i = ln.children.size(); i-- > 0;) stack.push_back({ln.children[i], false, 0, false});
    }
    return out;
}

Frame build_frame(Element root, const LayoutInput& input, TextMeasurer& text, ImageSizes& images) {
    Frame f;
    f.root = std::make_unique<Element>(std::move(root));
    f.layout = layout_tree(*f.root, input, text, images);
    f.commands = build_draw_list(f.layout, images);
    return f;
}

bool runs_down(const Gradient& g) {
    const float a = std::fmod(std::fmod(g.angle_deg, 360.0f) + 360.0f, 360.0f);
    return a > 90.0f && a < 270.0f;
}

std::size_t border_trapezoids(const DrawBorder& d, std::array<BorderTrapezoid, 4>& out) {
    const RectF& b = d.box;
    const float x0 = b.x, y0 = b.y, x1 = b.right(), y1 = b.bottom();
    const float t = d.widths.top, r = d.widths.right, bo = d.widths.bottom, l = d.widths.left;
    // Outer corners, then inner corners, clockwise from the top left.
    const PointF o[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const PointF i[4] = {{x0 + l, y0 + t}, {x1 - r, y0 + t}, {x1 - r, y1 - bo}, {x0 + l, y1 - bo}};
    const std::pair<float, Color> sides[4] = {{t, d.colors.top}, {r, d.colors.right}, {bo, d.colors.bottom}, {l, d.colors.left}};
    std::size_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        if (sides[k].first <= 0 || sides[k].second.a == 0) continue;
        out[n++] = {sides[k].second, {o[k], o[(k + 1) % 4], i[(k + 1) % 4], i[k]}};
    }
    return n;
}

}  // namespace wyvern::kit
