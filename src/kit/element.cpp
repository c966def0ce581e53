#include "kit/element.hpp"

namespace wyvern::kit {

namespace {
template <class T>
void take(std::optional<T>& base, const std::optional<T>& over) {
    if (over) base = over;
}
template <class T>
void take(Edges<std::optional<T>>& base, const Edges<std::optional<T>>& over) {
    take(base.top, over.top);
    take(base.right, over.right);
    take(base.bottom, over.bottom);
    take(base.left, over.left);
}
}  // namespace

void Style::merge(const Style& o) {
    take(direction, o.direction);
    take(wrap, o.wrap);
    take(gap, o.gap);
    take(grow, o.grow);
    take(shrink, o.shrink);
    take(basis, o.basis);
    take(justify, o.justify);
    take(align_items, o.align_items);
    take(width, o.width);
    take(height, o.height);
    take(min_width, o.min_width);
    take(min_height, o.min_height);
    take(max_width, o.max_width);
    take(max_height, o.max_height);
    take(padding, o.padding);
    take(margin, o.margin);
    take(border_width, o.border_width);
    take(border_color, o.border_color);
    take(position, o.position);
    take(inset, o.inset);
    take(overflow, o.overflow);
    take(background, o.background);
    take(opacity, o.opacity);
    take(object_fit, o.object_fit);
    take(font_family, o.font_family);
    take(font_size, o.font_size);
    take(font_weight, o.font_weight);
    take(text_color, o.text_color);
    take(line_height, o.line_height);
    take(overflow_wrap, o.overflow_wrap);
    take(text_overflow, o.text_overflow);
}

Element::~Element() {
    if (children_.empty()) return;
    // Each level's children are moved out before their vector goes, so no destructor below
    // this one has children left to destroy.
    std::vector<std::vector<Element>> pending;
    pending.push_back(std::move(children_));
    while (!pending.empty()) {
        std::vector<Element> level = std::move(pending.back());
        pending.pop_back();
        for (Element& e : level)
            if (!e.children_.empty()) pending.push_back(std::move(e.children_));
    }
}

const Element* find_element(const Element& root, std::string_view id) {
    std::vector<const Element*> stack{&root};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        if (e->element_id() == id) return e;
        const auto& children = e->children();
        for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(&*c);
    }
    return nullptr;
}

}  // namespace wyvern::kit
