#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/style.hpp"

namespace wyvern::kit {

class Element;

// Something that renders an element tree: the window's root view, a tooltip.
class View {
public:
    virtual ~View() = default;
    virtual Element render() = 0;
};

using ClickHandler = std::function<void()>;
// Made each time the tooltip is shown; shared so rebuilt trees stay cheap to copy.
using TooltipBuilder = std::shared_ptr<const std::function<std::shared_ptr<View>()>>;

// One node of the retained element tree: a box (flex container), a text or an image.
class Element {
public:
    enum class Kind : std::uint8_t { Box, Text, Image };
    enum class ImageOrigin : std::uint8_t { Asset, File };

    Element(const Element&) = default;
    Element(Element&&) = default;
    Element& operator=(const Element&) = default;
    Element& operator=(Element&&) = default;
    // Takes the subtree apart without recursion: a tree of any depth can go.
    ~Element();

    static Element box() { return Element(Kind::Box); }
    static Element text(std::string content) {
        Element e(Kind::Text);
        e.content_ = std::move(content);
        return e;
    }
    // An image served by the installed asset source.
    static Element image(std::string asset_path) {
        Element e(Kind::Image);
        e.content_ = std::move(asset_path);
        return e;
    }
    // An image read from disk.
    static Element image_file(std::string file_path) {
        Element e(Kind::Image);
        e.content_ = std::move(file_path);
        e.origin_ = ImageOrigin::File;
        return e;
    }

    [[nodiscard]] Kind kind() const { return kind_; }
    // The text of a text element, the path of an image element.
    [[nodiscard]] const std::string& content() const { return content_; }
    [[nodiscard]] ImageOrigin image_origin() const { return origin_; }
    [[nodiscard]] const std::string& element_id() const { return id_; }
    [[nodiscard]] const Style& style() const { return style_; }
    [[nodiscard]] Style& style() { return style_; }
    // The hover style; null when none.
    [[nodiscard]] const Style* hover_style() const { return hover_.get(); }
    [[nodiscard]] const ClickHandler& click_handler() const { return on_click_; }
    [[nodiscard]] const std::optional<Cursor>& cursor_style() const { return cursor_; }
    [[nodiscard]] const TooltipBuilder& tooltip_builder() const { return tooltip_; }
    [[nodiscard]] const std::vector<Element>& children() const { return children_; }
    [[nodiscard]] std::vector<Element>& children() { return children_; }

#define WYVERN_KIT_SETTER(name, params, args, body)                    \
    Element& name params& {                                            \
        body;                                                          \
        return *this;                                                  \
    }                                                                  \
    Element&& name params&& {                                          \
        body;                                                          \
        return std::move(*this);                                       \
    }
#define WYVERN_KIT_STYLE(name)                                                        \
    template <class... A>                                                             \
    Element& name(A&&... a)& {                                                        \
        style_.name(std::forward<A>(a)...);                                           \
        return *this;                                                                 \
    }                                                                                 \
    template <class... A>                                                             \
    Element&& name(A&&... a)&& {                                                      \
        style_.name(std::forward<A>(a)...);                                           \
        return std::move(*this);                                                      \
    }

    WYVERN_KIT_SETTER(id, (std::string value), , id_ = std::move(value))
    WYVERN_KIT_SETTER(child, (Element e), , children_.push_back(std::move(e)))
    WYVERN_KIT_SETTER(child_text, (std::string text), , children_.push_back(Element::text(std::move(text))))
    WYVERN_KIT_SETTER(on_click, (ClickHandler handler), , on_click_ = std::move(handler))
    WYVERN_KIT_SETTER(cursor, (Cursor c), , cursor_ = c)
    WYVERN_KIT_SETTER(cursor_pointer, (), , cursor_ = Cursor::Pointer)
    WYVERN_KIT_SETTER(tooltip, (TooltipBuilder builder), , tooltip_ = std::move(builder))
    // Changes the style through a callable taking Style&.
    WYVERN_KIT_SETTER(styled, (const std::function<void(Style&)>& edit), , edit(style_))
    // The style while the pointer is over the element: only what it sets changes.
    WYVERN_KIT_SETTER(hover, (const std::function<void(Style&)>& edit), ,
                      auto style = hover_ ? std::make_shared<Style>(*hover_) : std::make_shared<Style>();
                      edit(*style);
                      hover_ = std::move(style))

    WYVERN_KIT_STYLE(flex_row)
    WYVERN_KIT_STYLE(flex_col)
    WYVERN_KIT_STYLE(flex_wrap)
    WYVERN_KIT_STYLE(gap_px)
    WYVERN_KIT_STYLE(flex_1)
    WYVERN_KIT_STYLE(flex_none)
    WYVERN_KIT_STYLE(justify_center)
    WYVERN_KIT_STYLE(justify_between)
    WYVERN_KIT_STYLE(items_start)
    WYVERN_KIT_STYLE(items_center)
    WYVERN_KIT_STYLE(items_end)
    WYVERN_KIT_STYLE(w)
    WYVERN_KIT_STYLE(h)
    WYVERN_KIT_STYLE(size)
    WYVERN_KIT_STYLE(w_full)
    WYVERN_KIT_STYLE(h_full)
    WYVERN_KIT_STYLE(min_w)
    WYVERN_KIT_STYLE(min_h)
    WYVERN_KIT_STYLE(max_w)
    WYVERN_KIT_STYLE(max_h)
    WYVERN_KIT_STYLE(pad)
    WYVERN_KIT_STYLE(pad_x)
    WYVERN_KIT_STYLE(pad_y)
    WYVERN_KIT_STYLE(pad_top)
    WYVERN_KIT_STYLE(pad_right)
    WYVERN_KIT_STYLE(pad_bottom)
    WYVERN_KIT_STYLE(pad_left)
    WYVERN_KIT_STYLE(margin_top)
    WYVERN_KIT_STYLE(margin_left)
    WYVERN_KIT_STYLE(margin_all)
    WYVERN_KIT_STYLE(border)
    WYVERN_KIT_STYLE(border_top)
    WYVERN_KIT_STYLE(border_right)
    WYVERN_KIT_STYLE(border_bottom)
    WYVERN_KIT_STYLE(border_left)
    WYVERN_KIT_STYLE(border_colour)
    WYVERN_KIT_STYLE(relative)
    WYVERN_KIT_STYLE(absolute)
    WYVERN_KIT_STYLE(inset_all)
    WYVERN_KIT_STYLE(top)
    WYVERN_KIT_STYLE(right)
    WYVERN_KIT_STYLE(bottom)
    WYVERN_KIT_STYLE(left)
    WYVERN_KIT_STYLE(overflow_hidden)
    WYVERN_KIT_STYLE(overflow_scroll_y)
    WYVERN_KIT_STYLE(bg)
    WYVERN_KIT_STYLE(with_opacity)
    WYVERN_KIT_STYLE(fit)
    WYVERN_KIT_STYLE(font)
    WYVERN_KIT_STYLE(text_size)
    WYVERN_KIT_STYLE(weight)
    WYVERN_KIT_STYLE(bold)
    WYVERN_KIT_STYLE(text_colour)
    WYVERN_KIT_STYLE(line_h)
    WYVERN_KIT_STYLE(wrap_anywhere)
    WYVERN_KIT_STYLE(ellipsis)

#undef WYVERN_KIT_STYLE
#undef WYVERN_KIT_SETTER

private:
    explicit Element(Kind kind) : kind_(kind) {}

    // What the layout reads comes first, the handlers last: trees are large, and the layout
    // reads each element once.
    Kind kind_;
    ImageOrigin origin_ = ImageOrigin::Asset;
    std::string content_;
    std::string id_;
    std::vector<Element> children_;
    // Shared by copies, which are common (a view keeps parts of trees), and never changed:
    // a new hover style replaces it.
    std::shared_ptr<const Style> hover_;
    Style style_;
    ClickHandler on_click_;
    std::optional<Cursor> cursor_;
    TooltipBuilder tooltip_;
};

// Finds the first element with this id, depth first; null when none.
const Element* find_element(const Element& root, std::string_view id);

// A view that renders whatever the function returns.
class FunctionView final : public View {
public:
    explicit FunctionView(std::function<Element()> render) : render_(std::move(render)) {}
    Element render() override { return render_(); }

private:
    std::function<Element()> render_;
};

}  // namespace wyvern::kit
