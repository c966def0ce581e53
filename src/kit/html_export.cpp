#include "kit/html_export.hpp"

#include <cstdio>

namespace wyvern::kit {
namespace {

std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

std::string len(const Length& l) {
    switch (l.kind) {
    case Length::Kind::Px: return num(l.value) + "px";
    case Length::Kind::Percent: return num(l.value) + "%";
    case Length::Kind::Auto: return "auto";
    }
    return "auto";
}

std::string colour(const Color& c) {
    std::string out = "rgba(";
    out.append(std::to_string(c.r)).append(",").append(std::to_string(c.g)).append(",").append(std::to_string(c.b));
    out.append(",").append(num(static_cast<float>(c.a) / 255.0f)).append(")");
    return out;
}

std::string escape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

void css(std::string& o, std::string_view prop, std::string_view value, std::string_view prop_tail = {},
         std::string_view value_tail = {}) {
    o.append(prop).append(prop_tail).append(":").append(value).append(value_tail).append(";");
}

void style_css(std::string& o, const Element& e, bool ellipsis) {
    const Style& s = e.style();
    if (e.kind() == Element::Kind::Box) {
        css(o, "display", "flex");
        css(o, "flex-direction", s.direction.value_or(Direction::Row) == Direction::Row ? "row" : "column");
        if (s.wrap.value_or(false)) css(o, "flex-wrap", "wrap");
        if (s.gap) css(o, "gap", num(*s.gap) + "px");
        if (s.justify) {
            const char* j[] = {"flex-start", "center", "space-between"};
            css(o, "justify-content", j[static_cast<int>(*s.justify)]);
        }
        if (s.align_items) {
            const char* a[] = {"stretch", "flex-start", "center", "flex-end"};
            css(o, "align-items", a[static_cast<int>(*s.align_items)]);
        }
    } else if (e.kind() == Element::Kind::Text && ellipsis) {
        css(o, "white-space", "nowrap");
        css(o, "overflow", "hidden");
        css(o, "text-overflow", "ellipsis");
    } else if (e.kind() == Element::Kind::Text) {
        css(o, "white-space", "pre-line");
    }
    if (s.grow) css(o, "flex-grow", num(*s.grow));
    if (s.shrink) css(o, "flex-shrink", num(*s.shrink));
    if (s.basis) css(o, "flex-basis", s.basis->kind == Length::Kind::Auto ? "auto" : len(*s.basis));
    auto opt_len = [&](const char* p, const std::optional<Length>& l) {
        if (l) css(o, p, len(*l));
    };
    opt_len("width", s.width);
    opt_len("height", s.height);
    opt_len("min-width", s.min_width);
    opt_len("min-height", s.min_height);
    opt_len("max-width", s.max_width);
    opt_len("max-height", s.max_height);
    auto edges = [&](const char* prefix, const Edges<std::optional<float>>& v) {
        const std::pair<const char*, const std::optional<float>*> sides[] = {
            {"top", &v.top}, {"right", &v.right}, {"bottom", &v.bottom}, {"left", &v.left}};
        for (auto [name, val] : sides)
            if (*val) css(o, prefix, num(**val), name, "px");
    };
    edges("padding-", s.padding);
    edges("margin-", s.margin);
    {
        const std::pair<const char*, std::pair<const std::optional<float>*, const std::optional<Color>*>> sides[] = {
            {"top", {&s.border_width.top, &s.border_color.top}},
            {"right", {&s.border_width.right, &s.border_color.right}},
            {"bottom", {&s.border_width.bottom, &s.border_color.bottom}},
            {"left", {&s.border_width.left, &s.border_color.left}}};
        for (auto [name, wc] : sides)
            if (*wc.first) {
                std::string value = num(**wc.first);
                value.append("px solid ").append(colour(wc.second->value_or(transparent)));
                css(o, "border-", value, name);
            }
    }
    if (s.position && *s.position != Position::Static)
        css(o, "position", *s.position == Position::Relative ? "relative" : "absolute");
    edges("", s.inset);
    if (s.overflow == Overflow::Hidden) css(o, "overflow", "hidden");
    if (s.overflow == Overflow::ScrollY) {
        css(o, "overflow-x", "hidden");
        css(o, "overflow-y", "scroll");
    }
    if (s.background) {
        if (const auto* c = std::get_if<Color>(&*s.background)) {
            css(o, "background-color", colour(*c));
        } else {
            const auto& g = std::get<Gradient>(*s.background);
            std::string v = "linear-gradient(";
            v.append(num(g.angle_deg)).append("deg");
            for (const auto& [pos, c] : g.stops) v.append(",").append(colour(c)).append(" ").append(num(pos * 100)).append("%");
            v.append(")");
            css(o, "background-image", v);
        }
    }
    if (s.opacity) css(o, "opacity", num(*s.opacity));
    if (s.font_family) {
        std::string family = "'";
        family.append(escape(*s.font_family)).append("'");
        css(o, "font-family", family);
    }
    if (s.font_size) css(o, "font-size", num(*s.font_size) + "px");
    if (s.font_weight) css(o, "font-weight", std::to_string(*s.font_weight));
    if (s.text_color) css(o, "color", colour(*s.text_color));
    if (s.line_height) css(o, "line-height", num(*s.line_height) + "px");
    if (s.overflow_wrap) css(o, "overflow-wrap", *s.overflow_wrap == OverflowWrap::Anywhere ? "anywhere" : "normal");
}

// `ellipsis`: the text overflow the element inherits.
void element_html(std::string& o, const Element& e, int& index, int depth, bool ellipsis) {
    if (e.style().text_overflow) ellipsis = *e.style().text_overflow == TextOverflow::Ellipsis;
    o.append(static_cast<std::size_t>(depth) * 1, ' ');
    o.append("<div data-i=\"").append(std::to_string(index++)).append("\"");
    if (!e.element_id().empty()) o.append(" id=\"").append(escape(e.element_id())).append("\"");
    o += " style=\"";
    style_css(o, e, ellipsis);
    o += "\">";
    if (e.kind() == Element::Kind::Text) {
        o += escape(e.content());
    } else if (!e.children().empty()) {
        o += "\n";
        for (const Element& c : e.children()) element_html(o, c, index, depth + 1, ellipsis);
        o.append(static_cast<std::size_t>(depth) * 1, ' ');
    }
    o += "</div>\n";
}

const char* const page_head =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<style>\n"
    "@font-face{font-family:'WyvernBox';src:url(WYVERN_FONT_URL);}\n"
    "*{box-sizing:border-box;}\n*::-webkit-scrollbar{display:none;}\n*{scrollbar-width:none;}\n"
    "body{margin:0;}\n";

}  // namespace

std::string export_markup(const Element& root) {
    std::string o;
    int index = 0;
    element_html(o, root, index, 0, false);
    return o;
}

std::string export_html(const Element& root, float w, float h) {
    std::string o = page_head;
    o.append("#viewport{position:relative;display:block;overflow:hidden;width:").append(num(w)).append("px;height:");
    o.append(num(h)).append("px;font-size:16px;line-height:1.25;font-weight:400;color:#000;}\n");
    o += "</style></head><body>\n<div id=\"viewport\">\n";
    o += export_markup(root);
    o += "</div>\n<pre id=\"boxes\"></pre>\n<script>\n";
    o += "document.fonts.load('16px WyvernBox').then(function(){return document.fonts.ready;}).then(function(){\n"
         "  var v=document.getElementById('viewport').getBoundingClientRect();\n"
         "  var out=['font '+document.fonts.check('16px WyvernBox')];\n"
         "  document.querySelectorAll('[data-i]').forEach(function(el){\n"
         "    var r=el.getBoundingClientRect();\n"
         "    var line=el.dataset.i+' '+(r.x-v.x)+' '+(r.y-v.y)+' '+r.width+' '+r.height;\n"
         "    if(getComputedStyle(el).overflowY=='scroll')line+=' s'+(el.scrollHeight-el.clientHeight);\n"
         "    out.push(line);\n"
         "  });\n"
         "  document.getElementById('boxes').textContent=out.join('\\n');\n"
         "});\n</script>\n</body></html>\n";
    return o;
}

std::string export_html_batch(const std::vector<ExportedTree>& trees) {
    std::string o = page_head;
    o += ".viewport{position:relative;display:block;overflow:hidden;font-size:16px;line-height:1.25;font-weight:400;"
         "color:#000;}\n</style></head><body>\n";
    for (const ExportedTree& t : trees) {
        o.append("<div class=\"viewport\" style=\"width:").append(num(t.width)).append("px;height:").append(num(t.height));
        o.append("px\">\n").append(t.markup).append("</div>\n");
    }
    o += "<pre id=\"boxes\"></pre>\n<script>\n";
    o += "document.fonts.load('16px WyvernBox').then(function(){return document.fonts.ready;}).then(function(){\n"
         "  var out=['font '+document.fonts.check('16px WyvernBox')];\n"
         "  document.querySelectorAll('.viewport').forEach(function(vp,k){\n"
         "    var v=vp.getBoundingClientRect();\n"
         "    out.push('= '+k);\n"
         "    vp.querySelectorAll('[data-i]').forEach(function(el){\n"
         "      var r=el.getBoundingClientRect();\n"
         "      var line=(r.x-v.x)+' '+(r.y-v.y)+' '+r.width+' '+r.height;\n"
         "      if(getComputedStyle(el).overflowY=='scroll')line+=' s'+(el.scrollHeight-el.clientHeight);\n"
         "      out.push(line);\n"
         "    });\n"
         "  });\n"
         "  document.getElementById('boxes').textContent=out.join('\\n');\n"
         "});\n</script>\n</body></html>\n";
    return o;
}

}  // namespace wyvern::kit
