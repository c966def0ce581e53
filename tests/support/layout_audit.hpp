#pragma once

// What a player must be able to see of a laid-out window: every text and every clickable
// element whole, inside the window and the boxes that clip it, under nothing painted later,
// and no text running out of the box drawn around it. What lies beyond a scrolling box is
// fine: it scrolls into view. Header only, so that the sandbox build's frame probe can run
// it on the real window too.
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "kit/layout.hpp"

namespace wyvern::test {

namespace audit_detail {

using kit::LayoutNode;
using kit::LayoutTree;
using kit::RectF;

// Less than this does not count: boxes meet on fractional pixels.
inline constexpr float slack = 0.5f;

inline bool inside(const RectF& r, const RectF& outer) {
    return r.x >= outer.x - slack && r.y >= outer.y - slack && r.right() <= outer.right() + slack &&
           r.bottom() <= outer.bottom() + slack;
}

inline bool meets(const RectF& a, const RectF& b) {
    const RectF c = a.intersected(b);
    return c.w > slack && c.h > slack;
}

inline bool visible_colour(const kit::Color& c) { return c.a > 0; }

// Whether a box paints over what lies before it: a background, a border, a picture.
inline bool paints_box(const LayoutNode& n) {
    const kit::Style& s = n.style;
    if (s.opacity && *s.opacity <= 0) return false;
    if (n.element->kind() == kit::Element::Kind::Image) return true;
    if (s.background) {
        if (const auto* c = std::get_if<kit::Color>(&*s.background); !c || visible_colour(*c)) return true;
    }
    const auto& w = s.border_width;
    const auto& c = s.border_color;
    auto side = [](const std::optional<float>& width, const std::optional<kit::Color>& colour) {
        return width.value_or(0) > 0 && colour && visible_colour(*colour);
    };
    return side(w.top, c.top) || side(w.right, c.right) || side(w.bottom, c.bottom) || side(w.left, c.left);
}

inline std::vector<RectF> line_rects(const LayoutNode& n) {
    std::vector<RectF> out;
    const float height = n.line_height >= 0 ? n.line_height : n.font.size * kit::default_line_height_factor;
    for (const auto& line : n.lines)
        if (!line.text.empty()) out.push_back({line.x, line.y, line.width, height});
    return out;
}

inline std::string name_of(const LayoutTree& t, int i) {
    const LayoutNode& n = t.nodes[static_cast<std::size_t>(i)];
    if (n.element->kind() == kit::Element::Kind::Text) {
        std::string text = n.element->content().substr(0, 40);
        std::replace(text.begin(), text.end(), '\n', ' ');
        return "\"" + text + "\"";
    }
    return std::string(n.key);
}

inline std::string rect_text(const RectF& r) {
    auto f = [](float v) { return std::to_string(static_cast<int>(v)); };
    return f(r.x) + "," + f(r.y) + " " + f(r.w) + "x" + f(r.h);
}

}  // namespace audit_detail

// The faults found, one line each; none when the window is whole.
inline std::vector<std::string> audit_layout(const kit::LayoutTree& t) {
    using namespace audit_detail;
    using kit::Element;
    using kit::Overflow;
    const RectF window{0, 0, t.width, t.height};
    const int count = static_cast<int>(t.nodes.size());
    std::vector<std::string> faults;

    // Where each subtree ends, for "is a descendant of".
    std::vector<int> end(static_cast<std::size_t>(count));
    for (int i = count - 1; i >= 0; --i) {
        int e = i + 1;
        for (int c : t.nodes[static_cast<std::size_t>(i)].children) e = std::max(e, end[static_cast<std::size_t>(c)]);
        end[static_cast<std::size_t>(i)] = e;
    }
    // What each node paints, in window coordinates.
    std::vector<std::vector<RectF>> painted(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const LayoutNode& n = t.nodes[static_cast<std::size_t>(i)];
        auto& out = painted[static_cast<std::size_t>(i)];
        if (n.element->kind() == Element::Kind::Text) {
            for (const RectF& r : line_rects(n)) out.push_back(r.intersected(n.clip));
        } else if (paints_box(n)) {
            out.push_back(n.box.intersected(n.clip));
        }
    }

    auto check = [&](int i, const RectF& r, bool text) {
        const LayoutNode& n = t.nodes[static_cast<std::size_t>(i)];
        const std::string who = name_of(t, i) + " at " + rect_text(r);
        // Cut: by a box that clips without scrolling, by the window unless a scroll box holds it.
        bool scrolls = false;
        for (int a = n.parent; a >= 0; a = t.nodes[static_cast<std::size_t>(a)].parent) {
            const LayoutNode& p = t.nodes[static_cast<std::size_t>(a)];
            const Overflow of = p.style.overflow.value_or(Overflow::Visible);
            if (of == Overflow::ScrollY) scrolls = true;
            if (of == Overflow::Hidden && !inside(r, p.padding_box()))
                faults.push_back(who + " is cut by " + name_of(t, a));
            // Whatever a control holds lies on it: its label, its lines.
            if (p.element->click_handler() && !inside(r, p.box))
                faults.push_back(who + " sticks out of " + name_of(t, a) + " at " + rect_text(p.box));
            // A text runs out of the box drawn around it.
            if (text && !scrolls && paints_box(p) && p.element->kind() != Element::Kind::Image && !inside(r, p.box))
                faults.push_back(who + " runs out of " + name_of(t, a) + " at " + rect_text(p.box));
        }
        if (!scrolls && !inside(r, window)) faults.push_back(who + " is cut by the window");
        // Covered by whatever is painted later, outside its own subtree.
        const RectF seen = r.intersected(n.clip);
        if (seen.empty()) return;
        for (int j = end[static_cast<std::size_t>(i)]; j < count; ++j) {
            const LayoutNode& m = t.nodes[static_cast<std::size_t>(j)];
            for (const RectF& p : painted[static_cast<std::size_t>(j)]) {
                if (!meets(seen, p)) continue;
                // A text's drop shadow: the same words a pixel away.
                if (text && m.element->kind() == Element::Kind::Text && m.element->content() == n.element->content() &&
                    std::abs(p.x - r.x) <= 1.5f && std::abs(p.y - r.y) <= 1.5f)
                    continue;
                faults.push_back(who + " is covered by " + name_of(t, j) + " at " + rect_text(p));
                break;
            }
        }
    };

    for (int i = 0; i < count; ++i) {
        const LayoutNode& n = t.nodes[static_cast<std::size_t>(i)];
        if (n.element->kind() == Element::Kind::Text) {
            for (const RectF& r : line_rects(n)) check(i, r, true);
        } else if (paints_box(n)) {
            for (int a = n.parent; a >= 0; a = t.nodes[static_cast<std::size_t>(a)].parent)
                if (const LayoutNode& p = t.nodes[static_cast<std::size_t>(a)];
                    p.element->click_handler() && !inside(n.box, p.box))
                    faults.push_back(name_of(t, i) + " at " + rect_text(n.box) + " sticks out of " + name_of(t, a));
        }
        if (n.element->click_handler()) {
            // A control with one label (a button, a tab) shows it on one line.
            std::vector<int> texts;
            for (int j = i + 1; j < end[static_cast<std::size_t>(i)]; ++j)
                if (t.nodes[static_cast<std::size_t>(j)].element->kind() == Element::Kind::Text) texts.push_back(j);
            const auto& content = [&](int j) -> const std::string& {
                return t.nodes[static_cast<std::size_t>(j)].element->content();
            };
            const bool one_label = !texts.empty() && content(texts[0]).find('\n') == std::string::npos &&
                                   std::all_of(texts.begin(), texts.end(),
                                               [&](int j) { return content(j) == content(texts[0]); });
            if (one_label)
                for (int j : texts)
                    if (t.nodes[static_cast<std::size_t>(j)].lines.size() > 1)
                        faults.push_back("the label " + name_of(t, j) + " of " + name_of(t, i) + " wraps");
        }
        if (n.element->kind() == Element::Kind::Text) {
        } else if (n.element->click_handler() ||
                   n.style.overflow.value_or(Overflow::Visible) == Overflow::ScrollY) {
            check(i, n.box, false);
        }
    }
    return faults;
}

}  // namespace wyvern::test
