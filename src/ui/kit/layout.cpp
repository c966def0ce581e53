/*
 * Computes the box of every element in an Element tree with a flexbox-style model and stores it in
 * a flat LayoutTree. Engine::build flattens the tree depth first, resolving hover styles and
 * inherited font, colour and line height. A parallel Work vector caches text runs, intrinsic
 * widths and measured heights per node. layout sizes nodes top down, measuring children in
 * uncommitted passes before committing their sizes and parent-relative offsets. place then turns
 * those offsets into window coordinates with clipping and scrolling, and queues absolutely
 * positioned nodes for place_absolute once all in-flow boxes are final. find, index_of and
 * hit_chain query the result.
 */
#include "ui/kit/layout.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace wyvern::ui::kit {

// Overlap of two rectangles. When they do not overlap, the width or height clamps to 0 while x and
// y stay at the larger origins; for example {0,0,10,10} with {5,5,10,10} gives {5,5,5,5}.
RectF RectF::intersected(const RectF& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y);
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
}

namespace {

// An unset edge (margin, padding, border or inset) counts as 0.
float side(const std::optional<float>& v) { return v.value_or(0.0f); }

}  // namespace

// The border box shrunk by the border widths, with its size clamped at 0 so thick borders on a
// small box cannot yield a negative width or height.
RectF LayoutNode::padding_box() const {
    const auto& b = style.border_width;
    return {box.x + side(b.left), box.y + side(b.top), std::max(0.0f, box.w - side(b.left) - side(b.right)),
            std::max(0.0f, box.h - side(b.top) - side(b.bottom))};
}

// The padding box shrunk by the padding, clamped at 0 in the same way.
RectF LayoutNode::content_box() const {
    RectF p = padding_box();
    const auto& q = style.padding;
    return {p.x + side(q.left), p.y + side(q.top), std::max(0.0f, p.w - side(q.left) - side(q.right)),
            std::max(0.0f, p.h - side(q.top) - side(q.bottom))};
}

const LayoutNode* LayoutTree::find(std::string_view id) const {
    int i = index_of(id);
    return i < 0 ? nullptr : &nodes[static_cast<std::size_t>(i)];
}

// A linear scan that returns the first node whose id() matches, or -1 when none does; find wraps
// the result as a pointer or nullptr.
int LayoutTree::index_of(std::string_view id) const {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id() == id) return static_cast<int>(i);
    return -1;
}

// Nodes are in depth-first order, so scanning backwards finds first the latest-built node (deeper,
// or a later sibling) whose box and clip both contain the point. The chain lists that node and
// then each ancestor up to the root; it is empty when nothing is hit.
std::vector<int> LayoutTree::hit_chain(float x, float y) const {
    std::vector<int> chain;
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        const auto& n = nodes[static_cast<std::size_t>(i)];
        if (n.box.contains(x, y) && n.clip.contains(x, y)) {
            // The root's parent index of -1 ends the walk.
            for (int j = i; j >= 0; j = nodes[static_cast<std::size_t>(j)].parent) chain.push_back(j);
            break;
        }
    }
    return chain;
}

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

// Turns a length into pixels. Px is taken as given, and Percent resolves only against a definite
// base (50% of 300 is 150). Auto, an unset length or a missing base give nullopt, and callers then
// fall back to content sizing.
std::optional<float> resolve(const std::optional<Length>& len, std::optional<float> base) {
    if (!len) return std::nullopt;
    switch (len->kind) {
    case Length::Kind::Px: return len->value;
    case Length::Kind::Percent:
        if (base) return len->value / 100.0f * *base;
        return std::nullopt;
    case Length::Kind::Auto: return std::nullopt;
    }
    return std::nullopt;
}

// lo wins over hi when they cross, so a minimum beats a maximum.
float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// Words of one text, split once per layout.
struct TextRun {
    // Holds one entry per '\n'-separated hard line. widths parallels it word for word, and space
    // is the measured width of one space in the node's font.
    std::vector<std::vector<std::string>> lines;  // hard lines of words
    std::vector<std::vector<float>> widths;
    float space = 0;
};

// One memoized uncommitted layout: the height result for width w and, when has_h is set, for the
// given height h.
struct CacheEntry {
    float w;
    float h;
    bool has_h;
    float result;
};

// Per-node scratch kept beside t_.nodes at the same index; -1 in the three width fields means not
// yet computed.
struct Work {
    float min_cw = -1, max_cw = -1;
    float content_min = -1;  // min-content of the contents alone, ignoring the own width
    std::optional<TextRun> text;
    std::vector<CacheEntry> cache;
    // rel_x and rel_y give the border box's offset from the parent's border box, set when the
    // parent commits. absolute marks the children the parent skipped as out of flow.
    float rel_x = 0, rel_y = 0;
    bool absolute = false;
};

// One in-flow flex child. base is the flex base size and hyp is that base clamped to min/max. main
// and cross are the resolved sizes, all border-box sizes along the container's axes.
struct Item {
    int n;
    float base = 0, hyp = 0, min = 0, max = inf;
    float main = 0, cross = 0;
    float m_before = 0, m_after = 0;      // margins along the main axis
    float mc_before = 0, mc_after = 0;    // margins along the cross axis
    float cross_min = 0, cross_max = inf;
    // inner_base is the base without padding and border, and it weights shrinking. violation and
    // frozen drive the freezing loop in resolve_flexible, and target is the size tried in the
    // current round.
    float grow = 0, shrink = 1, inner_base = 0, violation = 0;
    bool cross_auto = true;
    bool frozen = false;
    float target = 0;
    [[nodiscard]] float outer_hyp() const { return hyp + m_before + m_after; }
    [[nodiscard]] float outer_main() const { return main + m_before + m_after; }
    [[nodiscard]] float outer_cross() const { return cross + mc_before + mc_after; }
};

class Engine {
public:
    Engine(LayoutTree& tree, const LayoutInput& input, TextMeasurer& text, ImageSizes& images)
        : t_(tree), in_(input), text_(text), images_(images) {}

    // build must run first, because work_ is sized from the node count. An absolute root shrinks
    // to fit as min(max-content, max(min-content, viewport)): with min 80, max 400 and a viewport
    // 300 wide it gets 300. The height is auto unless the style resolves it against the viewport.
    // After the committing layout, place puts the root at its margin, plus its insets when
    // absolute. The queue of absolute nodes is then drained; placing one can queue its own
    // absolute descendants, so the loop runs until none remain.
    void run(const Element& root) {
        build(root, -1, "", 0);
        work_.resize(t_.nodes.size());
        const Style& rs = t_.nodes[0].style;
        // An absolute root (a tooltip, a popup) shrinks to fit; any other fills the viewport.
        const bool abs = rs.position.value_or(Position::Static) == Position::Absolute;
        const float ml = side(rs.margin.left), mt = side(rs.margin.top);
        float w;
        if (auto spec = resolve(rs.width, in_.width)) w = *spec;
        else if (abs) w = std::min(intrinsic(0, true), std::max(intrinsic(0, false), in_.width));
        else w = in_.width - ml - side(rs.margin.right);
        w = clamp_w(0, w, in_.width);
        std::optional<float> h = resolve(rs.height, in_.height);
        if (h) h = clamp_h(0, *h, in_.height);
        float hh = layout(0, w, h, true);
        // An auto height is clamped only after layout, starting from the height the contents
        // produced.
        if (!h) hh = clamp_h(0, hh, in_.height);
        // Overwrites the size committed by layout with the possibly clamped height; place fills in
        // x and y.
        t_.nodes[0].box = {0, 0, w, hh};
        float x = ml, y = mt;
        if (abs) {
            x += side(rs.inset.left);
            y += side(rs.inset.top);
        }
        place(0, x, y, no_clip);
        while (!pending_.empty()) {
            int a = pending_.front();
            pending_.pop_front();
            place_absolute(a);
        }
    }

private:
    LayoutTree& t_;
    const LayoutInput& in_;
    TextMeasurer& text_;
    ImageSizes& images_;
    std::vector<Work> work_;
    std::deque<int> pending_;

    const Style& st(int n) const { return t_.nodes[static_cast<std::size_t>(n)].style; }
    LayoutNode& node(int n) { return t_.nodes[static_cast<std::size_t>(n)]; }
    Work& wk(int n) { return work_[static_cast<std::size_t>(n)]; }

    // Padding plus border on one side; the pad_* helpers measure the distance between the border
    // box and the content box.
    float pad_l(int n) const { return side(st(n).padding.left) + side(st(n).border_width.left); }
    float pad_r(int n) const { return side(st(n).padding.right) + side(st(n).border_width.right); }
    float pad_t(int n) const { return side(st(n).padding.top) + side(st(n).border_width.top); }
    float pad_b(int n) const { return side(st(n).padding.bottom) + side(st(n).border_width.bottom); }
    float pad_h(int n) const { return pad_l(n) + pad_r(n); }
    float pad_v(int n) const { return pad_t(n) + pad_b(n); }
    // Any position other than Absolute, including an unset one, keeps the node in flex flow.
    bool in_flow(int n) const { return st(n).position.value_or(Position::Static) != Position::Absolute; }

    // Resolves min/max width against base, where nullopt drops percentages. The result is never
    // less than padding plus border, so the content box never goes negative, and this floor wins
    // even over max-width.
    float clamp_w(int n, float v, std::optional<float> base) const {
        float lo = resolve(st(n).min_width, base).value_or(0.0f);
        float hi = resolve(st(n).max_width, base).value_or(inf);
        return std::max(pad_h(n), clampf(v, lo, hi));
    }
    // Same as clamp_w, but for height, using the vertical padding and border.
    float clamp_h(int n, float v, std::optional<float> base) const {
        float lo = resolve(st(n).min_height, base).value_or(0.0f);
        float hi = resolve(st(n).max_height, base).value_or(inf);
        return std::max(pad_v(n), clampf(v, lo, hi));
    }

    // Resolves the styles into the flat node list, depth first.
    void build(const Element& e, int parent, const std::string& parent_key, std::size_t index) {
        // The index is taken before recursing, which gives pre-order: a node precedes all its
        // descendants, and its subtree fills a contiguous range right after it.
        int n = static_cast<int>(t_.nodes.size());
        t_.nodes.emplace_back();
        LayoutNode& ln = t_.nodes.back();
        ln.element = &e;
        ln.parent = parent;
        // An element without an id gets a path key built from its parent's key and its child
        // position. An unnamed root becomes "/0" and its third child "/0/2". Keys feed the hover
        // and scroll lookups.
        ln.key = !e.element_id().empty() ? e.element_id() : parent_key + "/" + std::to_string(index);
        ln.style = e.style();
        // The hover style applies only when the caller's hovered set contains this key, and it is
        // merged over the base style.
        if (e.hover_style() && in_.hovered && in_.hovered->contains(ln.key)) {
            ln.hovered = true;
            ln.style.merge(*e.hover_style());
        }
        // Font, colour and line height are inherited from the parent before this node's own style
        // overrides them.
        if (parent >= 0) {
            const LayoutNode& p = t_.nodes[static_cast<std::size_t>(parent)];
            ln.font = p.font;
            ln.text_color = p.text_color;
            ln.line_height = p.line_height;
        } else {
            ln.font = {"", rem_px, 400};
            ln.text_color = rgb(0x000000);
            ln.line_height = -1;  // a factor of the font size until a length is set
        }
        const Style& s = ln.style;
        if (s.font_family) ln.font.family = *s.font_family;
        if (s.font_size) ln.font.size = *s.font_size;
        if (s.font_weight) ln.font.weight = *s.font_weight;
        if (s.text_color) ln.text_color = *s.text_color;
        if (s.line_height) ln.line_height = *s.line_height;
        // ln can dangle once the child builds grow t_.nodes, so the key is copied here and the
        // node is indexed again by n when recording each child.
        std::string key = ln.key;
        std::size_t i = 0;
        for (const Element& c : e.children()) {
            int child = static_cast<int>(t_.nodes.size());
            build(c, n, key, i++);
            t_.nodes[static_cast<std::size_t>(n)].children.push_back(child);
        }
    }

    float line_height(int n) {
        const LayoutNode& ln = node(n);
        return ln.line_height >= 0 ? ln.line_height : ln.font.size * default_line_height_factor;
    }

    // Splits the content once per layout and caches it. '\n' separates hard lines, runs of spaces,
    // tabs and CRs separate words, and each word is measured once. "a b\n\nc" becomes
    // [[a,b],[],[c]], and a trailing newline adds an empty last line.
    TextRun& text_run(int n) {
        Work& w = wk(n);
        if (!w.text) {
            TextRun run;
            const FontSpec& f = node(n).font;
            run.space = text_.width(f, " ");
            const std::string& s = node(n).element->content();
            std::size_t start = 0;
            while (true) {
                std::size_t nl = s.find('\n', start);
                std::string_view line(s.data() + start, (nl == std::string::npos ? s.size() : nl) - start);
                std::vector<std::string> words;
                std::vector<float> widths;
                std::size_t p = 0;
                while (p < line.size()) {
                    while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
                    std::size_t q = p;
                    while (q < line.size() && line[q] != ' ' && line[q] != '\t' && line[q] != '\r') ++q;
                    if (q > p) {
                        words.emplace_back(line.substr(p, q - p));
                        widths.push_back(text_.width(f, words.back()));
                    }
                    p = q;
                }
                run.lines.push_back(std::move(words));
                run.widths.push_back(std::move(widths));
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
            w.text = std::move(run);
        }
        return *w.text;
    }

    // Greedy word wrap; returns the number of lines and, when asked, the lines themselves.
    int wrap_text(int n, float avail, std::vector<std::pair<std::string, float>>* out) {
        TextRun& run = text_run(n);
        int count = 0;
        for (std::size_t l = 0; l < run.lines.size(); ++l) {
            const auto& words = run.lines[l];
            const auto& widths = run.widths[l];
            if (words.empty()) {
                // An empty hard line still takes a line, except an entirely empty text.
                if (run.lines.size() > 1) {
                    ++count;
                    if (out) out->emplace_back("", 0.0f);
                }
                continue;
            }
            std::string cur;
            float cur_w = -1;
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (cur_w < 0) {
                    cur = words[i];
                    cur_w = widths[i];
                } else if (cur_w + run.space + widths[i] <= avail + 0.01f) {
                    cur += ' ';
                    cur += words[i];
                    cur_w += run.space + widths[i];
                } else {
                    ++count;
                    if (out) out->emplace_back(std::move(cur), cur_w);
                    cur = words[i];
                    cur_w = widths[i];
                }
            }
            ++count;
            if (out) out->emplace_back(std::move(cur), cur_w);
        }
        return count;
    }

    // Natural image size as (width, height) from the ImageSizes service, or nullopt, which callers
    // treat as having no natural size.
    std::optional<std::pair<float, float>> natural(int n) {
        const Element& e = *node(n).element;
        return images_.natural_size(e.image_origin(), e.content());
    }

    // What the contents alone need at the least: the base of the automatic minimum width.
    // An image's picture does not count, as if it were an empty box of its size.
    float content_min(int n) {
        Work& w = wk(n);
        // Memoized; -1 marks a value not yet computed.
        if (w.content_min >= 0) return w.content_min;
        const Style& s = st(n);
        float v = pad_h(n);
        if (node(n).element->kind() == Element::Kind::Image) {
            v = pad_h(n);
        } else if (!(s.width && s.width->kind == Length::Kind::Px)) {
            v = intrinsic(n, false);
        } else {
            Style saved = s;
            node(n).style.width.reset();
            float keep_min = w.min_cw, keep_max = w.max_cw;
            w.min_cw = w.max_cw = -1;
            v = intrinsic(n, false);
            node(n).style = saved;
            w.min_cw = keep_min;
            w.max_cw = keep_max;
        }
        w.content_min = v;
        return v;
    }

    // Intrinsic border-box widths.
    float intrinsic(int n, bool max) {
        Work& w = wk(n);
        float& slot = max ? w.max_cw : w.min_cw;
        if (slot >= 0) return slot;
        const LayoutNode& ln = node(n);
        const Style& s = ln.style;
        float v = 0;
        if (s.width && s.width->kind == Length::Kind::Px) {
            v = s.width->value;
        } else if (ln.element->kind() == Element::Kind::Text) {
            TextRun& run = text_run(n);
            float best = 0;
            for (std::size_t l = 0; l < run.lines.size(); ++l) {
                float line = 0;
                for (std::size_t i = 0; i < run.widths[l].size(); ++i) {
                    float wd = run.widths[l][i];
                    if (max) line += (i ? run.space : 0.0f) + wd;
                    else best = std::max(best, wd);
                }
                if (max) best = std::max(best, line);
            }
            v = best + pad_h(n);
        } else if (ln.element->kind() == Element::Kind::Image) {
            auto nat = natural(n);
            std::optional<float> hh = s.height && s.height->kind == Length::Kind::Px ? std::optional(s.height->value) : std::nullopt;
            // An image with a px height keeps its natural aspect ratio from the content height. A
            // natural size of 200x100 with height 60 and vertical padding 10 gives 50*200/100 =
            // 100, plus the horizontal padding.
            if (nat && hh && nat->second > 0) v = (*hh - pad_v(n)) * nat->first / nat->second + pad_h(n);
            else v = (nat ? nat->first : 0.0f) + pad_h(n);
        } else {
            bool row = s.direction.value_or(Direction::Row) == Direction::Row;
            bool wrap = row && s.wrap.value_or(false);
            float gap = s.gap.value_or(0);
            float sum = 0, best = 0;
            int count = 0;
            for (int c : ln.children) {
                if (!in_flow(c)) continue;
                const Style& cs = st(c);
                float contrib = intrinsic(c, max);
                // Each in-flow child contributes its intrinsic width clamped by its px min/max
                // width (percentages are dropped for lack of a base), plus its horizontal margins.
                contrib = clamp_w(c, contrib, std::nullopt) + side(cs.margin.left) + side(cs.margin.right);
                sum += contrib;
                best = std::max(best, contrib);
                ++count;
            }
            float gaps = count > 1 ? gap * static_cast<float>(count - 1) : 0.0f;
            // A row places children side by side, so it sums the contributions and gaps. The
            // exception is a wrapping row's min-content: it can put each child on its own line, so
            // it takes the widest contribution, as columns do.
            if (row && !(wrap && !max)) v = sum + gaps;
            else v = best;
            v += pad_h(n);
        }
        v = std::max(v, pad_h(n));
        slot = v;
        return v;
    }

    // Lays node n out at border-box width w (and height h when definite); returns the height.
    // With commit, children get their final sizes and positions relative to n.
    float layout(int n, float w, std::optional<float> h, bool commit) {
        Work& wkn = wk(n);
        if (!commit) {
            for (const auto& e : wkn.cache)
                if (e.w == w && e.has_h == h.has_value() && (!h || e.h == *h)) return e.result;
        }
        float result;
        const Element& e = *node(n).element;
        if (e.kind() == Element::Kind::Text) result = layout_text(n, w, h, commit);
        else if (e.kind() == Element::Kind::Image) result = layout_image(n, w, h);
        else result = layout_flex(n, w, h, commit);
        if (commit) {
            node(n).box.w = w;
            node(n).box.h = result;
        }
        auto& cache = wk(n).cache;
        // Keeps only the 6 most recent sizes, evicting the oldest.
        if (cache.size() >= 6) cache.erase(cache.begin());
        cache.push_back({w, h.value_or(0), h.has_value(), result});
        return result;
    }

    // Text lines get positions relative to the content box, one line height apart, and place
    // shifts them later. A definite h wins over the wrapped height.
    float layout_text(int n, float w, std::optional<float> h, bool commit) {
        float avail = std::max(0.0f, w - pad_h(n));
        float lh = line_height(n);
        std::vector<std::pair<std::string, float>> lines;
        int count = wrap_text(n, avail, commit ? &lines : nullptr);
        if (commit) {
            auto& out = node(n).lines;
            out.clear();
            float y = 0;
            for (auto& [text, width] : lines) {
                out.push_back({std::move(text), 0, y, width});
                y += lh;
            }
        }
        return h ? *h : static_cast<float>(count) * lh + pad_v(n);
    }

    // An auto height follows the natural aspect ratio at the content width. A natural size of
    // 200x100 at width 220 with 20 of horizontal padding gives 100, plus the vertical padding.
    // Without a usable natural size, only padding and border remain.
    float layout_image(int n, float w, std::optional<float> h) {
        if (h) return *h;
        auto nat = natural(n);
        if (nat && nat->first > 0) return (w - pad_h(n)) * nat->second / nat->first + pad_v(n);
        return pad_v(n);
    }

    // Serves two uses. A measuring call (commit false) only returns the height. A commit also lays
    // every in-flow child out at its final size, records its offset, and flags absolute children
    // so that place queues them.
    float layout_flex(int n, float w, std::optional<float> h, bool commit) {
        const Style& s = st(n);
        const bool row = s.direction.value_or(Direction::Row) == Direction::Row;
        const bool wrap = row && s.wrap.value_or(false);
        const float gap = s.gap.value_or(0);
        const Align align = s.align_items.value_or(Align::Stretch);
        const Justify justify = s.justify.value_or(Justify::Start);
        const float iw = std::max(0.0f, w - pad_h(n));
        const std::optional<float> ih = h ? std::optional(std::max(0.0f, *h - pad_v(n))) : std::nullopt;

        std::vector<Item> items;
        for (int c : node(n).children) {
            if (!in_flow(c)) {
                if (commit) wk(c).absolute = true;
                continue;
            }
            const Style& cs = st(c);
            Item it{c};
            // An unset basis behaves as auto.
            const Length basis = cs.basis.value_or(auto_length);
            if (row) {
                it.m_before = side(cs.margin.left);
                it.m_after = side(cs.margin.right);
                it.mc_before = side(cs.margin.top);
                it.mc_after = side(cs.margin.bottom);
                std::optional<float> spec = resolve(cs.width, iw);
                if (basis.kind == Length::Kind::Px) it.base = basis.value;
                else if (basis.kind == Length::Kind::Percent) it.base = basis.value / 100.0f * iw;
                else it.base = spec ? *spec : intrinsic(c, true);
                it.base = std::max(it.base, pad_h(c));
                it.max = resolve(cs.max_width, iw).value_or(inf);
                if (auto mn = resolve(cs.min_width, iw)) {
                    it.min = *mn;
                } else if (cs.overflow.value_or(Overflow::Visible) == Overflow::Visible) {
                    float content = content_min(c);
                    if (spec) content = std::min(content, *spec);
                    it.min = std::min(content, it.max);
                }
                it.min = std::max(it.min, pad_h(c));
                it.cross_min = resolve(cs.min_height, ih).value_or(0.0f);
                it.cross_max = resolve(cs.max_height, ih).value_or(inf);
            } else {
                it.m_before = side(cs.margin.top);
                it.m_after = side(cs.margin.bottom);
                it.mc_before = side(cs.margin.left);
                it.mc_after = side(cs.margin.right);
                // The cross size (width) comes first: the height depends on it.
                float cw;
                // The width is specified, stretched to the content width minus the cross margins,
                // or shrink-to-fit. cross_auto is false because a column item's width is final
                // here, and the stretch pass below runs only for rows.
                if (auto spec = resolve(cs.width, iw)) cw = *spec;
                else if (align == Align::Stretch) cw = iw - it.mc_before - it.mc_after;
                else cw = std::min(intrinsic(c, true), std::max(intrinsic(c, false), iw - it.mc_before - it.mc_after));
                it.cross = clamp_w(c, cw, iw);
                it.cross_auto = false;
                std::optional<float> content;
                // Measures the auto height at that width lazily, at most once, and reuses it for
                // both the base and the automatic minimum.
                auto content_h = [&] {
                    if (!content) content = layout(c, it.cross, std::nullopt, false);
                    return *content;
                };
                std::optional<float> spec = resolve(cs.height, ih);
                if (basis.kind == Length::Kind::Px) it.base = basis.value;
                else if (basis.kind == Length::Kind::Percent && ih) it.base = basis.value / 100.0f * *ih;
                else if (basis.kind == Length::Kind::Auto && spec) it.base = *spec;
                else it.base = content_h();
                it.base = std::max(it.base, pad_v(c));
                it.max = resolve(cs.max_height, ih).value_or(inf);
                if (auto mn = resolve(cs.min_height, ih)) {
                    it.min = *mn;
                } else if (cs.overflow.value_or(Overflow::Visible) == Overflow::Visible) {
                    float cmin = content_h();
                    if (spec) cmin = std::min(cmin, *spec);
                    it.min = std::min(cmin, it.max);
                }
                it.min = std::max(it.min, pad_v(c));
            }
            // hyp is the base clamped to min/max. inner_base strips padding and border on the main
            // axis, for weighting the shrink.
            it.hyp = clampf(it.base, it.min, it.max);
            it.grow = cs.grow.value_or(0.0f);
            it.shrink = cs.shrink.value_or(1.0f);
            it.inner_base = std::max(0.0f, it.base - (row ? pad_h(c) : pad_v(c)));
            items.push_back(it);
        }

        // Lines (several only for wrapping rows).
        std::vector<std::pair<std::size_t, std::size_t>> lines;
        {
            // Lines break greedily on outer hypothetical sizes plus gaps, and each line takes at
            // least one item. With iw 300, gap 10 and items of 120, 120, 120, used goes 120, 250,
            // then 380 > 300, so the lines are [0,2) and [2,3). Without wrap all items form one
            // line, and with no items an empty line [0,0) still exists, so the per-line arrays are
            // never empty.
            std::size_t start = 0;
            float used = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                float add = items[i].outer_hyp() + (i > start ? gap : 0.0f);
                if (wrap && i > start && used + add > iw + 0.01f) {
                    lines.emplace_back(start, i);
                    start = i;
                    used = items[i].outer_hyp();
                } else {
                    used += add;
                }
            }
            if (start < items.size() || lines.empty()) lines.emplace_back(start, items.size());
        }

        // The main size of the container's content box.
        float main_size;
        // An auto column height is the sum of the outer hypothetical sizes and gaps, which leaves
        // no free space to grow into.
        if (row) {
            main_size = iw;
        } else if (ih) {
            main_size = *ih;
        } else {
            float sum = 0;
            for (std::size_t i = 0; i < items.size(); ++i) sum += items[i].outer_hyp() + (i ? gap : 0.0f);
            main_size = sum;
        }

        for (auto [a, b] : lines) resolve_flexible(items, a, b, main_size, gap);

        // Cross sizes.
        if (row) {
            for (auto& it : items) {
                const Style& cs = st(it.n);
                // A row item's cross size is its height, either specified or measured at its
                // resolved main width. Measured heights keep cross_auto set, so stretching can
                // replace them.
                if (auto spec = resolve(cs.height, ih)) {
                    it.cross = clampf(*spec, it.cross_min, it.cross_max);
                    it.cross_auto = false;
                } else {
                    it.cross = clampf(layout(it.n, it.main, std::nullopt, false), it.cross_min, it.cross_max);
                }
                it.cross = std::max(it.cross, pad_v(it.n));
            }
        }
        std::vector<float> line_cross;
        for (auto [a, b] : lines) {
            float m = 0;
            for (std::size_t i = a; i < b; ++i) m = std::max(m, items[i].outer_cross());
            line_cross.push_back(m);
        }
        float cross_size;
        // Columns never wrap, so they have a single line spanning the content width.
        if (!row) {
            cross_size = iw;
            line_cross[0] = iw;
        } else if (ih) {
            cross_size = *ih;
            // With a definite row height, a single line gets all of it, and several lines share
            // any leftover equally: 20 left over two lines adds 10 to each. An auto height sums
            // the lines and gaps.
            if (lines.size() == 1) {
                line_cross[0] = *ih;
            } else {
                float used = gap * static_cast<float>(lines.size() - 1);
                for (float lc : line_cross) used += lc;
                float extra = *ih - used;
                if (extra > 0)
                    for (float& lc : line_cross) lc += extra / static_cast<float>(lines.size());
            }
        } else {
            cross_size = gap * static_cast<float>(lines.size() - 1);
            for (float lc : line_cross) cross_size += lc;
        }
        if (row) {
            for (std::size_t l = 0; l < lines.size(); ++l)
                for (std::size_t i = lines[l].first; i < lines[l].second; ++i) {
                    Item& it = items[i];
                    // Stretch fills the line's cross size less the item's margins, still clamped
                    // and floored by padding and border. Items with a specified height keep it.
                    if (align == Align::Stretch && it.cross_auto)
                        it.cross = std::max(pad_v(it.n), clampf(line_cross[l] - it.mc_before - it.mc_after, it.cross_min, it.cross_max));
                }
        }

        // A definite h wins; otherwise the height is the content size on the vertical axis plus
        // vertical padding and border.
        float height = h ? *h : (row ? cross_size : main_size) + pad_v(n);

        if (commit) {
            float line_pos = 0;
            float extent = 0;
            for (std::size_t l = 0; l < lines.size(); ++l) {
                auto [a, b] = lines[l];
                float used = 0;
                for (std::size_t i = a; i < b; ++i) used += items[i].outer_main() + (i > a ? gap : 0.0f);
                // free can be negative when items overflow, and Center then shifts items before
                // the start. SpaceBetween spreads only positive free space and needs at least two
                // items; in every other case items pack from the start.
                float free = main_size - used;
                float pos = 0, between = gap;
                std::size_t count = b - a;
                if (justify == Justify::Center) pos = free / 2;
                else if (justify == Justify::SpaceBetween && count > 1 && free > 0) between = gap + free / static_cast<float>(count - 1);
                for (std::size_t i = a; i < b; ++i) {
                    Item& it = items[i];
                    float cpos = 0;
                    float room = line_cross[l] - it.outer_cross();
                    // Items align within their own line's cross size; Start and Stretch leave cpos
                    // at 0.
                    if (align == Align::Center) cpos = room / 2;
                    else if (align == Align::End) cpos = room;
                    float mx = pos + it.m_before, cx = line_pos + cpos + it.mc_before;
                    float cw = row ? it.main : it.cross, chh = row ? it.cross : it.main;
                    layout(it.n, cw, chh, true);
                    Work& cwk = wk(it.n);
                    // Offsets are measured from n's border box, so n's left or top padding and
                    // border are added.
                    cwk.rel_x = pad_l(n) + (row ? mx : cx);
                    cwk.rel_y = pad_t(n) + (row ? cx : mx);
                    // extent tracks the lowest bottom margin edge of any child, measured from n's
                    // border-box top, to derive the scroll range.
                    extent = std::max(extent, cwk.rel_y + chh + side(st(it.n).margin.bottom));
                    pos += it.outer_main() + between;
                }
                line_pos += line_cross[l] + gap;
            }
            LayoutNode& self = node(n);
            if (s.overflow.value_or(Overflow::Visible) == Overflow::ScrollY) {
                float bt = side(s.border_width.top), bb = side(s.border_width.bottom);
                // The content height is measured from the padding-box top, and scroll_max is how
                // far it exceeds the padding box. With borders of 1 and 1, bottom padding 4,
                // extent 301 and height 102, the content is 304, the visible part 100, and
                // scroll_max 204.
                float content = extent - bt + side(s.padding.bottom);
                self.scroll_max = std::max(0.0f, content - (height - bt - bb));
            }
        }
        return height;
    }

    // Distributes free space along the main axis of one line (grow or shrink, with freezing).
    static void resolve_flexible(std::vector<Item>& items, std::size_t a, std::size_t b, float main_size, float gap) {
        // Chooses growing when the outer hypothetical sizes plus gaps leave room, and shrinking
        // otherwise.
        float gaps = b > a ? gap * static_cast<float>(b - a - 1) : 0.0f;
        float sum_hyp = gaps;
        for (std::size_t i = a; i < b; ++i) sum_hyp += items[i].outer_hyp();
        bool grow = sum_hyp < main_size;
        for (std::size_t i = a; i < b; ++i) {
            Item& it = items[i];
            const float factor = grow ? it.grow : it.shrink;
            it.target = it.hyp;
            // Items that cannot flex are frozen at their hypothetical size up front. That covers a
            // zero factor, and a base already clamped against the flex direction: lowered by max
            // while growing, or raised by min while shrinking.
            it.frozen = factor == 0 || (grow && it.base > it.hyp) || (!grow && it.base < it.hyp);
        }
        for (int round = 0; round < 64; ++round) {
            bool open = false;
            // Each round recomputes free space from the frozen targets and the unfrozen bases. The
            // shrink weight is the shrink factor times the inner base, so items with more content
            // give up more. With main 200, bases 150 (inner 150) and 150 (inner 50) and shrink 1,
            // free is -100 and factors 200, so the targets are 75 and 125.
            float used = gaps, factors = 0;
            for (std::size_t i = a; i < b; ++i) {
                Item& it = items[i];
                used += (it.frozen ? it.target : it.base) + it.m_before + it.m_after;
                if (!it.frozen) {
                    open = true;
                    factors += grow ? it.grow : it.shrink * it.inner_base;
                }
            }
            if (!open) break;
            float free = main_size - used;
            float total_violation = 0;
            for (std::size_t i = a; i < b; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                float t = it.base;
                if (factors > 0) {
                    // Growth example: with main 300, bases 100 and 100 and grow 1 and 2, free
                    // space of 100 gives 133.3 and 166.7.
                    if (grow) t = it.base + free * it.grow / factors;
                    else t = it.base + free * (it.shrink * it.inner_base) / factors;
                }
                float c = clampf(t, it.min, it.max);
                it.violation = c - t;
                total_violation += it.violation;
                it.target = c;
            }
            // A positive total violation means min clamps dominate, so the min-clamped items
            // freeze. A negative total freezes the max-clamped items, and a total near zero
            // freezes every item. The 64-round cap bounds the loop.
            for (std::size_t i = a; i < b; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                if (std::abs(total_violation) < 1e-4f) it.frozen = true;
                else if (total_violation > 0 && it.violation > 0) it.frozen = true;
                else if (total_violation < 0 && it.violation < 0) it.frozen = true;
            }
            if (std::abs(total_violation) < 1e-4f) break;
        }
        // The last target becomes the main size, whether or not the item froze.
        for (std::size_t i = a; i < b; ++i) items[i].main = items[i].target;
    }

    // Window coordinates for n and its in-flow subtree; absolute children are queued.
    void place(int n, float x, float y, RectF clip) {
        // Coordinates here are window coordinates; the offsets from layout are relative to the
        // parent's border box.
        LayoutNode& ln = node(n);
        ln.box.x = x;
        ln.box.y = y;
        ln.clip = clip;
        RectF child_clip = clip;
        float dy = 0;
        Overflow of = ln.style.overflow.value_or(Overflow::Visible);
        // Any overflow other than Visible clips descendants to this node's padding box,
        // intersected with the inherited clip.
        if (of != Overflow::Visible) child_clip = clip.intersected(ln.padding_box());
        if (of == Overflow::ScrollY) {
            float off = 0;
            if (in_.scroll_offsets) {
                auto found = in_.scroll_offsets->find(ln.key);
                if (found != in_.scroll_offsets->end()) off = found->second;
            }
            // The stored offset is clamped to [0, scroll_max]. It is written back when non-zero or
            // already present, so the caller's map is corrected when the content shrinks, while
            // nodes that were never scrolled stay out of the map.
            off = clampf(off, 0, ln.scroll_max);
            if (in_.scroll_offsets && (off != 0 || in_.scroll_offsets->contains(ln.key))) (*in_.scroll_offsets)[ln.key] = off;
            ln.scroll_offset = off;
            // Children move up by the offset; the node itself and its clip stay put.
            dy = -off;
        }
        for (int c : std::vector<int>(ln.children)) {
            // Absolute children get the same clip as in-flow children, then wait in the queue
            // until the in-flow tree is placed, so that their containing block's box is already
            // final.
            if (wk(c).absolute) {
                node(c).clip = child_clip;
                pending_.push_back(c);
                continue;
            }
            place(c, x + wk(c).rel_x, y + wk(c).rel_y + dy, child_clip);
        }
        // Text lines from layout_text are relative to the content box; this loop converts them
        // once to window coordinates.
        for (auto& line : node(n).lines) {
            RectF cb = node(n).content_box();
            line.x += cb.x;
            line.y += cb.y;
        }
    }

    // The containing block is the nearest ancestor whose position is not Static, checked up to the
    // root. When there is none, the viewport rectangle at the origin is used.
    void place_absolute(int a) {
        const LayoutNode& parent = node(node(a).parent);
        int cb_node = node(a).parent;
        while (cb_node > 0 && st(cb_node).position.value_or(Position::Static) == Position::Static) cb_node = node(cb_node).parent;
        RectF cb = cb_node >= 0 && st(cb_node).position.value_or(Position::Static) != Position::Static
                       ? node(cb_node).padding_box()
                       : RectF{0, 0, in_.width, in_.height};
        const Style& s = st(a);
        const auto& in = s.inset;
        float ml = side(s.margin.left), mr = side(s.margin.right), mt = side(s.margin.top), mb = side(s.margin.bottom);
        float w;
        // The width is specified, stretched between the left and right insets, or shrink-to-fit in
        // the space that whichever insets exist leave.
        if (auto spec = resolve(s.width, cb.w)) w = *spec;
        else if (in.left && in.right) w = cb.w - *in.left - *in.right - ml - mr;
        else {
            float avail = cb.w - side(in.left) - side(in.right) - ml - mr;
            w = std::min(intrinsic(a, true), std::max(intrinsic(a, false), avail));
        }
        w = clamp_w(a, w, cb.w);
        float h;
        std::optional<float> spec_h = resolve(s.height, cb.h);
        if (spec_h) h = *spec_h;
        else if (in.top && in.bottom) h = cb.h - *in.top - *in.bottom - mt - mb;
        else h = layout(a, w, std::nullopt, false);
        h = clamp_h(a, h, cb.h);
        layout(a, w, h, true);

        // Static position: where the box would sit as the parent's only flex item.
        RectF pc = parent.content_box();
        const Style& ps = parent.style;
        bool row = ps.direction.value_or(Direction::Row) == Direction::Row;
        Justify j = ps.justify.value_or(Justify::Start);
        Align al = ps.align_items.value_or(Align::Stretch);
        float ow = w + ml + mr, oh = h + mt + mb;
        // Offset within the free room: start, centre or end. For a row parent, justify picks x and
        // align_items picks y; a column swaps them. SpaceBetween with one item stays at the start,
        // and so does Stretch.
        auto along = [](float room, bool centre, bool end) { return centre ? room / 2 : end ? room : 0.0f; };
        float sx = pc.x + (row ? along(pc.w - ow, j == Justify::Center, false) : along(pc.w - ow, al == Align::Center, al == Align::End));
        float sy = pc.y + (row ? along(pc.h - oh, al == Align::Center, al == Align::End) : along(pc.h - oh, j == Justify::Center, false));

        // An inset wins over the static position, with left preferred over right and top over
        // bottom. For a containing block at x 0 and 400 wide, a right inset of 10 and a width of
        // 100 give x 290.
        float x = in.left ? cb.x + *in.left + ml : in.right ? cb.right() - *in.right - mr - w : sx + ml;
        float y = in.top ? cb.y + *in.top + mt : in.bottom ? cb.bottom() - *in.bottom - mb - h : sy + mt;
        // place sets the position, recurses into in-flow children and may queue further absolute
        // descendants.
        place(a, x, y, node(a).clip);
    }
};

}  // namespace

// Each call builds a fresh Engine and tree, so nothing carries over between layouts except the
// scroll offsets that place writes back through input.
LayoutTree layout_tree(const Element& root, const LayoutInput& input, TextMeasurer& text, ImageSizes& images) {
    LayoutTree tree;
    Engine(tree, input, text, images).run(root);
    return tree;
}

}  // namespace wyvern::ui::kit
