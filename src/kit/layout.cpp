#include "kit/layout.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>

// The layout runs as a few depth-first walks over the flat node list, never by recursion,
// so a tree of any depth costs time in proportion to its size and no stack:
//   1. the node list, each node's intrinsic widths (min- and max-content) once its
//      children have theirs;
//   2. final widths on the way down (a width never depends on a height), content heights
//      at those widths on the way up;
//   3. final heights and positions relative to the parent on the way down, scrollable
//      overflow on the way up;
//   4. window coordinates, clips, scroll ranges and offsets, parents before children.
// Walks 2 and 3 run for the in-flow tree and then for each absolute box, whose containing
// block is laid out by then; its overflow then spreads up from its containing block.
// A walk finishes each subtree while its nodes are still in the cache. Large trees outgrow the
// cache all the same, so the values each walk reads are packed apart from the few that some
// nodes need, and nodes hold no memory of their own.
namespace wyvern::kit {

// What the nodes of a tree refer to.
struct LayoutStore {
    std::deque<Style> hover_styles;  // the styles of hovered nodes, their hover styles applied
    std::deque<FontSpec> fonts;      // each distinct font once
    std::string keys;
    std::vector<int> children;
    std::vector<TextLine> lines;
};

RectF RectF::intersected(const RectF& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y);
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
}

namespace {

float side(const std::optional<float>& v) { return v.value_or(0.0f); }

}  // namespace

RectF LayoutNode::padding_box() const {
    const auto& b = style.border_width;
    return {box.x + side(b.left), box.y + side(b.top), std::max(0.0f, box.w - side(b.left) - side(b.right)),
            std::max(0.0f, box.h - side(b.top) - side(b.bottom))};
}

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

int LayoutTree::index_of(std::string_view id) const {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id() == id) return static_cast<int>(i);
    return -1;
}

std::vector<int> LayoutTree::hit_chain(float x, float y) const {
    std::vector<int> chain;
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        const auto& n = nodes[static_cast<std::size_t>(i)];
        if (n.box.contains(x, y) && n.clip.contains(x, y)) {
            for (int j = i; j >= 0; j = nodes[static_cast<std::size_t>(j)].parent) chain.push_back(j);
            break;
        }
    }
    return chain;
}

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
// Widths that differ by less than this fit: float sums of exact widths round.
constexpr float fit_slack = 0.01f;
// A line of text may overrun its box by one layout unit of the browser (1/64 px), whose
// widths are themselves rounded to such units.
constexpr float text_fit_slack = 1.5f / 64;

// A percentage base that is not definite.
constexpr float indefinite = -1;

// A length against a base that may be indefinite; none when it does not resolve. Inlined by
// force, like the two below: they run for every item in every walk, and out of line their
// result makes a round trip through memory that stalls each call.
[[gnu::always_inline]] inline std::optional<float> resolve(Length len, float base) {
    switch (len.kind) {
    case Length::Kind::Px: return len.value;
    case Length::Kind::Percent:
        if (base >= 0) return len.value / 100.0f * base;
        return std::nullopt;
    case Length::Kind::Auto: return std::nullopt;
    }
    return std::nullopt;
}

// A minimum size: none when auto (the automatic minimum applies), 0 when it does not resolve.
[[gnu::always_inline]] inline std::optional<float> resolve_min(Length len, float base) {
    if (len.is_auto()) return std::nullopt;
    return resolve(len, base).value_or(0.0f);
}

[[gnu::always_inline]] inline float resolve_max(Length len, float base) { return resolve(len, base).value_or(inf); }

// CSS clamping: the minimum wins over the maximum.
float clamp_size(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

std::size_t utf8_length(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return std::min(n, s.size() - i);
}

// A union of rectangles, as a browser gathers overflow: `add` passes over empty ones,
// `add_even_if_empty` does not.
struct Extent {
    float x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
    [[nodiscard]] bool none() const { return x1 < x0; }
    [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
    void add_even_if_empty(float x, float y, float w, float h) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + std::max(0.0f, w));
        y1 = std::max(y1, y + std::max(0.0f, h));
    }
    void add(float x, float y, float w, float h) {
        if (w > 0 && h > 0) add_even_if_empty(x, y, w, h);
    }
};

struct Word {
    std::uint32_t start = 0, size = 0;  // bytes of the element's text
    float width = 0;
    bool glued = false;  // follows the word before it without a space: a break inside a word
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Where a word made of no spaces may still break, as the browser's line breaker allows it in
// the texts of the window: after a hyphen (except one that starts the word before a digit,
// a minus sign), before and after an em dash, and after an ellipsis followed by a letter or
// a digit. Returns the byte offsets at which pieces end, the last being the word's end.
std::vector<std::size_t> word_pieces(std::string_view w) {
    constexpr std::string_view em_dash = "\xE2\x80\x94", ellipsis = "\xE2\x80\xA6";
    std::vector<std::size_t> ends;
    for (std::size_t k = 0; k < w.size(); ++k) {
        const std::string_view rest = w.substr(k);
        if (w[k] == '-') {
            if (k + 1 < w.size() && !(k == 0 && is_ascii_digit(w[k + 1]))) ends.push_back(k + 1);
        } else if (rest.starts_with(em_dash)) {
            if (k > 0 && (ends.empty() || ends.back() != k)) ends.push_back(k);
            if (k + em_dash.size() < w.size()) ends.push_back(k + em_dash.size());
        } else if (rest.starts_with(ellipsis) && k + ellipsis.size() < w.size()) {
            const auto next = static_cast<unsigned char>(w[k + ellipsis.size()]);
            if (std::isalnum(next) || next >= 0xC0) ends.push_back(k + ellipsis.size());
        }
    }
    ends.push_back(w.size());
    return ends;
}

// Per node working values, filled as the layout goes (the comments say when). The walks
// read only these (not the styles, nor the nodes' child lists), packed so that a large tree
// streams through as little memory as can be; what few nodes need is kept apart in `Rare`.
struct Work {
    int parent = -1, first_child = -1, next_sibling = -1;
    // The parent, or an absolute box's containing block; -1 is the viewport.
    int offset_parent = -1;
    int rare = -1;  // the node's `Rare`, if it has one
    // Border box: the width from the widths, the height and the position relative to the
    // offset parent from the heights.
    float w = 0, h = 0, x = 0, y = 0;
    bool text : 1 = false, image : 1 = false, row : 1 = true, wrap : 1 = false, absolute : 1 = false;
    bool positioned : 1 = false, clips : 1 = false, scroll : 1 = false, anywhere : 1 = false;
    bool ellipsis : 1 = false;
    // Whether percentages inside resolve against the height.
    bool definite : 1 = false;
    Align align = Align::Stretch;
    Justify justify = Justify::Start;
    // For an item of a wrapping row, its flex line; for the row, how many.
    std::uint32_t line = 0, lines = 1;
    // The border-box height of the contents at the width, the own height left open.
    float measure = 0;
    // Intrinsic border-box widths of the contents alone (the own width ignored).
    float content_min = 0, content_max = 0;

    // From the style. An unset length is auto.
    float pl = 0, pr = 0, pt = 0, pb = 0;  // padding and border per side
    float ml = 0, mr = 0, mt = 0, mb = 0;
    float gap = 0, grow = 0, shrink = 1;
    Length width, height, min_width, min_height, max_width, max_height, basis;
};

// Working values that only texts, images, positioned and clipping boxes need.
struct Rare {
    float bl = 0, br = 0, bt = 0, bb = 0;  // the border alone
    float pad_l = 0, pad_t = 0;            // the padding alone, where a text's lines start
    // A text's font and line height, its content in the engine's copy of the texts, its hard
    // lines as ranges of words and its laid-out lines in the store: the walks need nothing
    // else of the node or its element.
    const FontSpec* font = nullptr;
    float line_height = 0;
    std::uint32_t text_at = 0, text_size = 0;
    std::uint32_t first_line = 0, line_count = 0;
    std::uint32_t lines_at = 0, lines_size = 0;
    std::optional<std::pair<float, float>> natural;  // an image's picture size
    Edges<std::optional<float>> inset;
    float static_x = 0, static_y = 0;  // a relative box's position before its offset
    // For a scroll box, the margin boxes of its in-flow children, in the own border-box
    // coordinates.
    Extent inflow;
};

struct Item {
    int n = 0;
    float base = 0, hyp = 0, min = 0, max = inf, margins = 0;
    float grow = 0, shrink = 1, inner_base = 0;
    float target = 0, violation = 0;
    bool frozen = false;
    [[nodiscard]] float outer(float v) const { return v + margins; }
};

// Distributes free space along the main axis of one line (CSS flex "resolve flexible lengths").
void resolve_flexible(std::vector<Item>& items, std::size_t a, std::size_t b, float main_size, float gap) {
    if (a >= b) return;
    const float gaps = gap * static_cast<float>(b - a - 1);
    float sum_hyp = gaps;
    for (std::size_t i = a; i < b; ++i) sum_hyp += items[i].outer(items[i].hyp);
    const bool grow = sum_hyp < main_size;
    float initial_free = main_size - gaps;
    for (std::size_t i = a; i < b; ++i) {
        Item& it = items[i];
        const float factor = grow ? it.grow : it.shrink;
        it.target = it.hyp;
        it.frozen = factor == 0 || (grow && it.base > it.hyp) || (!grow && it.base < it.hyp);
        initial_free -= it.outer(it.frozen ? it.target : it.base);
    }
    for (std::size_t round = 0; round <= b - a; ++round) {
        float used = gaps, factors = 0, scaled = 0;
        bool open = false;
        for (std::size_t i = a; i < b; ++i) {
            const Item& it = items[i];
            used += it.outer(it.frozen ? it.target : it.base);
            if (it.frozen) continue;
            open = true;
            factors += grow ? it.grow : it.shrink;
            scaled += it.shrink * it.inner_base;
        }
        if (!open) break;
        float free = main_size - used;
        // Factors summing below 1 hand out only that share of the free space.
        if (factors < 1) {
            float share = initial_free * factors;
            if (std::abs(share) < std::abs(free)) free = share;
        }
        float total_violation = 0;
        for (std::size_t i = a; i < b; ++i) {
            Item& it = items[i];
            if (it.frozen) continue;
            float t = it.base;
            if (grow && factors > 0) t += free * it.grow / factors;
            else if (!grow && scaled > 0) t += free * it.shrink * it.inner_base / scaled;
            float c = clamp_size(t, it.min, it.max);
            it.violation = c - t;
            total_violation += it.violation;
            it.target = c;
        }
        for (std::size_t i = a; i < b; ++i) {
            Item& it = items[i];
            if (it.frozen) continue;
            if (std::abs(total_violation) < 1e-4f || (total_violation > 0 && it.violation > 0) ||
                (total_violation < 0 && it.violation < 0))
                it.frozen = true;
        }
    }
}

// Where justify-content puts the first item and how far apart the items are.
std::pair<float, float> justify_line(Justify j, float free, std::size_t count, float gap) {
    if (j == Justify::Center) return {free / 2, gap};
    if (j == Justify::SpaceBetween && count > 1 && free > 0) return {0, gap + free / static_cast<float>(count - 1)};
    return {0, gap};
}

float align_offset(Align a, float room) {
    if (a == Align::Center) return room / 2;
    if (a == Align::End) return room;
    return 0;
}

// The engine's working arrays (members of the engine). A thread keeps them from one layout to
// the next, so a large tree's layout allocates little more than its result: large blocks
// taken and given back each time cost page faults.
struct Arrays {
    std::vector<Work> work_;
    std::vector<Rare> rare_;
    // The scrollable overflow of what each node holds, in its own border-box coordinates.
    std::vector<Extent> overflow_;
    // Each node's key in the store's keys and its child list in the store's, until the nodes
    // refer to them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys_, child_lists_;
    std::string texts_;  // the contents of the texts, one after the other
    std::vector<Word> words_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hard_lines_;  // word ranges
    std::vector<int> absolutes_;  // absolute boxes in the order they are found
    std::vector<const Element*> order_;  // the elements in node order
    // Reused by every container.
    std::vector<Item> items_;
    std::vector<float> line_cross_;
    std::vector<int> flow_;
};

class Engine : Arrays {
public:
    // Works in the arrays `kept` holds, and gives them back when done.
    Engine(LayoutTree& tree, LayoutStore& store, Arrays& kept, const LayoutInput& input, TextMeasurer& text,
           ImageSizes& images)
        : t_(tree), in_(input), text_(text), images_(images), st_(store), kept_(kept) {
        std::swap<Arrays>(*this, kept_);
        work_.clear();
        rare_.clear();
        keys_.clear();
        child_lists_.clear();
        overflow_.clear();
        texts_.clear();
        words_.clear();
        hard_lines_.clear();
        absolutes_.clear();
    }
    ~Engine() { std::swap<Arrays>(*this, kept_); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void run(const Element& root) {
        build(root);
        lay_out_root();
        while (next_absolute_ < absolutes_.size()) lay_out_absolute(absolutes_[next_absolute_++]);
        place();
    }

private:
    LayoutTree& t_;
    const LayoutInput& in_;
    TextMeasurer& text_;
    ImageSizes& images_;
    LayoutStore& st_;
    Arrays& kept_;
    std::size_t next_absolute_ = 0;
    std::map<FontSpec, const FontSpec*> fonts_;

    LayoutNode& node(int n) { return t_.nodes[static_cast<std::size_t>(n)]; }
    Work& wk(int n) { return work_[static_cast<std::size_t>(n)]; }
    Rare& rare(int n) { return rare_[static_cast<std::size_t>(wk(n).rare)]; }
    Extent& overflow(int n) { return overflow_[static_cast<std::size_t>(n)]; }
    // A text's laid-out lines.
    std::span<TextLine> text_lines(int n) { return std::span<TextLine>(st_.lines).subspan(rare(n).lines_at, rare(n).lines_size); }
    // The children of n in order, by their sibling links.
    struct Children {
        const std::vector<Work>* work;
        int first;
        struct It {
            const std::vector<Work>* work;
            int n;
            int operator*() const { return n; }
            It& operator++() {
                n = (*work)[static_cast<std::size_t>(n)].next_sibling;
                return *this;
            }
            bool operator!=(const It& o) const { return n != o.n; }
        };
        [[nodiscard]] It begin() const { return {work, first}; }
        [[nodiscard]] It end() const { return {work, -1}; }
    };
    Children kids(int n) { return {&work_, wk(n).first_child}; }
    float pad_h(int n) { return wk(n).pl + wk(n).pr; }
    float pad_v(int n) { return wk(n).pt + wk(n).pb; }

    // ---- The node list: styles with hover, inherited text properties, keys.

    std::string_view key(int n) {
        const auto [at, size] = keys_[static_cast<std::size_t>(n)];
        return std::string_view(st_.keys).substr(at, size);
    }

    // Appends the key of the next node to the store's keys.
    void add_key(const Element& e, int parent, std::size_t index) {
        std::string& keys = st_.keys;
        const auto at = static_cast<std::uint32_t>(keys.size());
        char number[24];
        const auto index_end = std::to_chars(number, number + sizeof number, index).ptr;
        if (!e.element_id().empty()) {
            keys += e.element_id();
        } else if (parent < 0) {
            keys.append("/").append(number, index_end);
        } else {
            const auto [parent_at, parent_size] = keys_[static_cast<std::size_t>(parent)];
            // A deep chain without ids would make keys as long as the chain: past a length the
            // parent's key is replaced by its hash, which keeps keys short and as stable.
            if (parent_size <= 96) {
                keys.append(keys, parent_at, parent_size);
            } else {
                std::uint64_t h = 0xcbf29ce484222325ull;
                for (unsigned char c : key(parent)) h = (h ^ c) * 0x100000001b3ull;
                char hash[24];
                std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(h));
                keys += hash;
            }
            keys.append("/").append(number, index_end);
        }
        keys_.emplace_back(at, static_cast<std::uint32_t>(keys.size() - at));
    }

    // The inherited font with what the style sets; each distinct font is kept once.
    const FontSpec& font_for(const FontSpec& inherited, const Style& s) {
        if (!s.font_family && !s.font_size && !s.font_weight) return inherited;
        FontSpec f = inherited;
        if (s.font_family) f.family = *s.font_family;
        if (s.font_size) f.size = *s.font_size;
        if (s.font_weight) f.weight = *s.font_weight;
        return intern(f);
    }

    const FontSpec& intern(const FontSpec& f) {
        auto [found, added] = fonts_.try_emplace(f, nullptr);
        if (added) found->second = &st_.fonts.emplace_back(f);
        return *found->second;
    }

    void build(const Element& root) {
        // An entry makes a node; the node's exit, once its subtree is made, sizes it.
        struct Pending {
            const Element* e;
            int parent;
            std::size_t index;  // among the parent's children
            std::size_t slot;   // in the store's child lists
            int exit = -1;
        };
        // Listed first, in node order: the node list is large, and growing it would copy every
        // node; and a large tree's elements are far apart in memory and out of the cache, so
        // each is fetched a few nodes ahead of its turn. Each element's children are fetched
        // at once, not one after the other.
        order_.clear();
        std::vector<const Element*> walk{&root};
        while (!walk.empty()) {
            const Element* e = walk.back();
            walk.pop_back();
            order_.push_back(e);
            const auto& children = e->children();
            for (auto c = children.rbegin(); c != children.rend(); ++c) {
                __builtin_prefetch(&c->children());
                walk.push_back(&*c);
            }
        }
        const std::size_t count = order_.size();
        for (std::size_t i = 0; i < std::min(count, prefetch_ahead); ++i) prefetch_element(*order_[i]);
        t_.nodes.reserve(count);
        work_.reserve(count);
        keys_.reserve(count);
        child_lists_.reserve(count);
        overflow_.reserve(count);
        st_.children.reserve(count - 1);
        // Nodes refer to their child lists once the lists are whole.
        const FontSpec& default_font = intern({"", rem_px, 400});
        std::vector<Pending> stack{{&root, -1, 0, 0}};
        while (!stack.empty()) {
            Pending p = stack.back();
            stack.pop_back();
            if (p.exit >= 0) {
                intrinsic_width(p.exit);
                continue;
            }
            const int n = static_cast<int>(t_.nodes.size());
            const Element& e = *p.e;
            if (n + prefetch_ahead < count) prefetch_element(*order_[n + prefetch_ahead]);
            add_key(e, p.parent, p.index);
            const bool hovered = e.hover_style() && in_.hovered && in_.hovered->contains(std::string(key(n)));
            if (hovered) {
                st_.hover_styles.push_back(e.style());
                st_.hover_styles.back().merge(*e.hover_style());
            }
            const Style& s = hovered ? st_.hover_styles.back() : e.style();
            const FontSpec& font = font_for(p.parent >= 0 ? node(p.parent).font : default_font, s);
            LayoutNode& ln = t_.nodes.emplace_back(e, s, font);
            // Taken after the list has grown, which may move it.
            const LayoutNode* parent = p.parent >= 0 ? &node(p.parent) : nullptr;
            work_.emplace_back();
            ln.parent = p.parent;
            ln.hovered = hovered;
            const auto& children = e.children();
            const std::size_t first_slot = st_.children.size();
            st_.children.resize(first_slot + children.size());
            child_lists_.emplace_back(first_slot, children.size());
            overflow_.emplace_back();
            bool anywhere = false, ellipsis = false;
            if (parent) {
                st_.children[p.slot] = n;
                if (p.index == 0) wk(p.parent).first_child = n;
                else wk(st_.children[p.slot - 1]).next_sibling = n;
                ln.text_color = parent->text_color;
                ln.line_height = parent->line_height;
                anywhere = wk(p.parent).anywhere;
                ellipsis = wk(p.parent).ellipsis;
            } else {
                ln.text_color = rgb(0x000000);
                ln.line_height = -1;  // a factor of the font size until a length is set
            }
            if (s.text_color) ln.text_color = *s.text_color;
            if (s.line_height) ln.line_height = *s.line_height;
            if (s.overflow_wrap) anywhere = *s.overflow_wrap == OverflowWrap::Anywhere;
            if (s.text_overflow) ellipsis = *s.text_overflow == TextOverflow::Ellipsis;

            Work& w = work_.back();
            w.parent = w.offset_parent = p.parent;
            w.anywhere = anywhere;
            w.ellipsis = ellipsis;
            w.text = e.kind() == Element::Kind::Text;
            w.image = e.kind() == Element::Kind::Image;
            w.row = s.direction.value_or(Direction::Row) == Direction::Row;
            w.wrap = w.row && s.wrap.value_or(false);
            const Position pos = s.position.value_or(Position::Static);
            w.positioned = pos != Position::Static;
            w.absolute = pos == Position::Absolute;
            if (w.absolute && n > 0) absolutes_.push_back(n);
            const Overflow of = s.overflow.value_or(Overflow::Visible);
            // A text cut with an ellipsis clips its one line, and may shrink to nothing.
            w.clips = of != Overflow::Visible || (w.text && w.ellipsis);
            w.scroll = of == Overflow::ScrollY;
            w.align = s.align_items.value_or(Align::Stretch);
            w.justify = s.justify.value_or(Justify::Start);
            const float bl = std::max(0.0f, side(s.border_width.left)), br = std::max(0.0f, side(s.border_width.right));
            const float bt = std::max(0.0f, side(s.border_width.top)), bb = std::max(0.0f, side(s.border_width.bottom));
            w.pl = std::max(0.0f, side(s.padding.left)) + bl;
            w.pr = std::max(0.0f, side(s.padding.right)) + br;
            w.pt = std::max(0.0f, side(s.padding.top)) + bt;
            w.pb = std::max(0.0f, side(s.padding.bottom)) + bb;
            w.width = s.width.value_or(auto_length);
            w.height = s.height.value_or(auto_length);
            w.min_width = s.min_width.value_or(auto_length);
            w.min_height = s.min_height.value_or(auto_length);
            w.max_width = s.max_width.value_or(auto_length);
            w.max_height = s.max_height.value_or(auto_length);
            w.basis = s.basis.value_or(auto_length);
            w.ml = side(s.margin.left);
            w.mr = side(s.margin.right);
            w.mt = side(s.margin.top);
            w.mb = side(s.margin.bottom);
            w.gap = std::max(0.0f, s.gap.value_or(0.0f));
            w.grow = std::max(0.0f, s.grow.value_or(0.0f));
            w.shrink = std::max(0.0f, s.shrink.value_or(1.0f));
            if (w.text || w.image || w.positioned || w.clips) {
                w.rare = static_cast<int>(rare_.size());
                Rare& r = rare_.emplace_back();
                r.bl = bl;
                r.br = br;
                r.bt = bt;
                r.bb = bb;
                r.pad_l = std::max(0.0f, side(s.padding.left));
                r.pad_t = std::max(0.0f, side(s.padding.top));
                r.inset = s.inset;
                if (w.image) r.natural = images_.natural_size(e.image_origin(), e.content());
                if (w.text) {
                    r.font = &ln.font;
                    r.line_height = ln.line_height >= 0 ? ln.line_height : ln.font.size * default_line_height_factor;
                    r.text_at = static_cast<std::uint32_t>(texts_.size());
                    r.text_size = static_cast<std::uint32_t>(e.content().size());
                    texts_ += e.content();
                    split_words(n);
                }
            }

            stack.push_back({nullptr, -1, 0, 0, n});
            for (std::size_t i = children.size(); i-- > 0;) stack.push_back({&children[i], n, i, first_slot + i});
        }
    }

    static constexpr std::size_t prefetch_ahead = 4;

    // What the node list reads of an element: its head and its style up to the painted part.
    static void prefetch_element(const Element& e) {
        const char* at = reinterpret_cast<const char*>(&e);
        const char* end = reinterpret_cast<const char*>(&e.style().text_overflow + 1);
        for (; at < end; at += 64) __builtin_prefetch(at);
        __builtin_prefetch(end - 1);
    }

    // ---- Text: words of hard lines, widths, wrapping.

    std::string_view text_of(int n) { return std::string_view(texts_).substr(rare(n).text_at, rare(n).text_size); }
    const FontSpec& font_of(int n) { return *rare(n).font; }
    float line_height(int n) { return rare(n).line_height; }

    void split_words(int n) {
        Rare& w = rare(n);
        const std::string_view s = text_of(n);
        const FontSpec& f = *w.font;
        w.first_line = static_cast<std::uint32_t>(hard_lines_.size());
        std::size_t start = 0;
        while (true) {
            std::size_t nl = s.find('\n', start);
            std::size_t end = nl == std::string::npos ? s.size() : nl;
            auto first = static_cast<std::uint32_t>(words_.size());
            std::size_t p = start;
            while (p < end) {
                while (p < end && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r')) ++p;
                std::size_t q = p;
                while (q < end && s[q] != ' ' && s[q] != '\t' && s[q] != '\r') ++q;
                if (q > p) {
                    std::size_t piece = p;
                    for (std::size_t end : word_pieces(std::string_view(s).substr(p, q - p))) {
                        words_.push_back({static_cast<std::uint32_t>(piece), static_cast<std::uint32_t>(p + end - piece),
                                          text_.width(f, std::string_view(s).substr(piece, p + end - piece)), piece > p});
                        piece = p + end;
                    }
                }
                p = q;
            }
            hard_lines_.emplace_back(first, static_cast<std::uint32_t>(words_.size()));
            ++w.line_count;
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }

    float space_width(int n) { return text_.width(font_of(n), " "); }

    // The widest single character: where a text may break anywhere, its min-content.
    float widest_character(int n) {
        const std::string_view s = text_of(n);
        float best = 0;
        for (std::size_t i = 0; i < s.size();) {
            std::size_t len = utf8_length(s, i);
            if (s[i] != ' ' && s[i] != '\n' && s[i] != '\t' && s[i] != '\r')
                best = std::max(best, text_.width(font_of(n), s.substr(i, len)));
            i += len;
        }
        return best;
    }

    // Greedy wrap at spaces and inside words where they may break; a word wider than the line
    // breaks between characters where the style allows it. Fills the node's lines (relative to the content box); returns their count.
    std::size_t wrap_text(int n, float avail) {
        if (wk(n).ellipsis) return cut_text(n, avail);
        const bool anywhere = wk(n).anywhere;
        const Rare& w = rare(n);
        const std::string_view s = text_of(n);
        const FontSpec& font = font_of(n);
        const float space = space_width(n), lh = line_height(n);
        std::vector<TextLine>& lines = st_.lines;
        const std::size_t first = lines.size();
        auto emit = [&](std::string text, float width) {
            float y = static_cast<float>(lines.size() - first) * lh;
            lines.push_back({std::move(text), 0, y, width});
        };
        for (std::uint32_t l = w.first_line; l < w.first_line + w.line_count; ++l) {
            auto [a, b] = hard_lines_[l];
            if (a == b) {
                // An empty hard line still takes a line, except an entirely empty text.
                if (w.line_count > 1) emit("", 0);
                continue;
            }
            std::string cur;
            float cur_w = -1;
            for (std::uint32_t i = a; i < b; ++i) {
                const Word& word = words_[i];
                std::string_view text(s.data() + word.start, word.size);
                const float join = word.glued ? 0.0f : space;
                if (cur_w >= 0 && cur_w + join + word.width <= avail + text_fit_slack) {
                    if (!word.glued) cur += ' ';
                    cur += text;
                    cur_w += join + word.width;
                    continue;
                }
                if (cur_w >= 0) emit(std::move(cur), cur_w);
                cur.assign(text);
                cur_w = word.width;
                if (anywhere && word.width > avail + text_fit_slack) {
                    // Whole lines of characters, then what is left starts the next line.
                    std::size_t p = 0;
                    while (p < text.size()) {
                        std::size_t q = p;
                        float piece = 0;
                        while (q < text.size()) {
                            std::size_t len = utf8_length(text, q);
                            float cw = text_.width(font, text.substr(q, len));
                            if (q > p && piece + cw > avail + text_fit_slack) break;
                            piece += cw;
                            q += len;
                        }
                        if (q >= text.size()) {
                            cur.assign(text.substr(p));
                            cur_w = text_.width(font, cur);
                            break;
                        }
                        emit(std::string(text.substr(p, q - p)), piece);
                        p = q;
                    }
                }
            }
            emit(std::move(cur), cur_w);
        }
        Rare& r = rare(n);
        r.lines_at = static_cast<std::uint32_t>(first);
        r.lines_size = static_cast<std::uint32_t>(lines.size() - first);
        return r.lines_size;
    }

    // The text on one line, its hard breaks taken as spaces.
    std::string one_line(int n) {
        const Rare& r = rare(n);
        const std::string_view s = text_of(n);
        std::string out;
        for (std::uint32_t l = r.first_line; l < r.first_line + r.line_count; ++l) {
            auto [a, b] = hard_lines_[l];
            for (std::uint32_t i = a; i < b; ++i) {
                if (!out.empty() && !words_[i].glued) out += ' ';
                out.append(s.substr(words_[i].start, words_[i].size));
            }
        }
        return out;
    }

    float one_line_width(int n) {
        const Rare& r = rare(n);
        const float space = space_width(n);
        float width = 0;
        bool first = true;
        for (std::uint32_t l = r.first_line; l < r.first_line + r.line_count; ++l) {
            auto [a, b] = hard_lines_[l];
            for (std::uint32_t i = a; i < b; ++i) {
                width += (!first && !words_[i].glued ? space : 0.0f) + words_[i].width;
                first = false;
            }
        }
        return width;
    }

    // One line; when it is wider than `avail`, the longest start of it that fits with "…" after it.
    std::size_t cut_text(int n, float avail) {
        std::vector<TextLine>& lines = st_.lines;
        const std::size_t first = lines.size();
        std::string line = one_line(n);
        float width = one_line_width(n);
        if (width > avail + text_fit_slack) {
            static constexpr std::string_view mark = "…";
            const FontSpec& font = font_of(n);
            // Character boundaries, then the longest start that fits, by halving.
            std::vector<std::size_t> ends{0};
            for (std::size_t i = 0; i < line.size(); i += utf8_length(line, i)) ends.push_back(i + utf8_length(line, i));
            auto fits = [&](std::size_t k) {
                std::string piece = line.substr(0, ends[k]);
                piece += mark;
                return text_.width(font, piece) <= avail + text_fit_slack;
            };
            std::size_t lo = 0, hi = ends.size() - 1;
            while (lo < hi) {
                const std::size_t mid = (lo + hi + 1) / 2;
                if (fits(mid)) lo = mid;
                else hi = mid - 1;
            }
            line.resize(ends[lo]);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            line += mark;
            width = text_.width(font, line);
        }
        if (!line.empty()) lines.push_back({std::move(line), 0, 0, width});
        Rare& r = rare(n);
        r.lines_at = static_cast<std::uint32_t>(first);
        r.lines_size = static_cast<std::uint32_t>(lines.size() - first);
        return r.lines_size;
    }

    // ---- 1: intrinsic widths.

    float auto_min_base(int c) {
        // An image counts as an empty box of its size: its picture sets no minimum.
        return wk(c).image ? pad_h(c) : wk(c).content_min;
    }

    // What a child adds to its parent's min- or max-content width (margins included).
    float contribution(int c, bool max, bool parent_row) {
        const Work& k = wk(c);
        const bool fixed = k.width.kind == Length::Kind::Px;
        const float given = fixed ? k.width.value : 0.0f;
        float size = fixed ? given : max ? k.content_max : k.content_min;
        // Percentages have nothing to resolve against here: a minimum counts as 0, a maximum as none.
        float lo = resolve_min(k.min_width, indefinite).value_or(0.0f);
        const float hi = resolve_max(k.max_width, indefinite);
        if (parent_row) {
            // With a fixed flex base size, an item never grows past it unless it may grow,
            // nor falls below it unless it may shrink.
            const Length basis = k.basis;
            if (basis.kind == Length::Kind::Px || (basis.is_auto() && fixed)) {
                const float base = std::max(basis.kind == Length::Kind::Px ? basis.value : given, pad_h(c));
                if (k.grow == 0) size = std::min(size, base);
                if (k.shrink == 0) size = std::max(size, base);
            }
            if (k.min_width.is_auto() && !k.clips) {
                float m = auto_min_base(c);
                if (fixed) m = std::min(m, given);
                lo = std::min(m, hi);
            }
        }
        size = std::max(clamp_size(size, lo, hi), pad_h(c));
        return size + k.ml + k.mr;
    }

    // Sizes n once its children are sized.
    void intrinsic_width(int n) {
        Work& w = wk(n);
        float lo = 0, hi = 0;
        if (w.text) {
            const float space = space_width(n);
            const Rare& r = rare(n);
            for (std::uint32_t l = r.first_line; l < r.first_line + r.line_count; ++l) {
                auto [a, b] = hard_lines_[l];
                float line = 0;
                for (std::uint32_t i = a; i < b; ++i) {
                    line += (i > a && !words_[i].glued ? space : 0.0f) + words_[i].width;
                    if (!w.anywhere) lo = std::max(lo, words_[i].width);
                }
                hi = std::max(hi, line);
            }
            if (w.anywhere) lo = widest_character(n);
            if (w.ellipsis) lo = hi = one_line_width(n);
        } else if (w.image) {
            const auto& nat = rare(n).natural;
            const bool px_h = w.height.kind == Length::Kind::Px;
            if (nat && px_h && nat->second > 0) lo = (w.height.value - pad_v(n)) * nat->first / nat->second;
            else lo = nat ? nat->first : 0.0f;
            hi = lo;
        } else {
            std::size_t count = 0;
            float sum_lo = 0, sum_hi = 0;
            for (int c : kids(n)) {
                if (wk(c).absolute) continue;
                // A wrapping row's min-content is its widest item, flexing aside.
                float cl = contribution(c, false, w.row && !w.wrap), ch = contribution(c, true, w.row);
                sum_lo += cl;
                sum_hi += ch;
                lo = std::max(lo, cl);
                hi = std::max(hi, ch);
                ++count;
            }
            const float gaps = count > 1 ? w.gap * static_cast<float>(count - 1) : 0.0f;
            if (w.row) {
                hi = sum_hi + gaps;
                if (!w.wrap) lo = sum_lo + gaps;
            }
        }
        w.content_min = lo + pad_h(n);
        w.content_max = std::max(hi, lo) + pad_h(n);
    }

    // ---- Layout of one in-flow tree: the root or an absolute box, given its width.

    // Visits r's in-flow tree depth first (absolute boxes are laid out later, each with its
    // own tree): `enter` before a node's children, `leave` after them. A subtree is done
    // while it is still in the cache.
    template <class Enter, class Leave>
    void walk(int r, Enter enter, Leave leave) {
        auto in_flow = [&](int c) {
            while (c >= 0 && wk(c).absolute) c = wk(c).next_sibling;
            return c;
        };
        int n = r;
        while (true) {
            enter(n);
            if (int c = in_flow(wk(n).first_child); c >= 0) {
                n = c;
                continue;
            }
            while (true) {
                leave(n);
                if (n == r) return;
                if (int next = in_flow(wk(n).next_sibling); next >= 0) {
                    n = next;
                    break;
                }
                n = wk(n).parent;
            }
        }
    }

    // `height` gives r's height and whether it is definite, once r's contents are measured.
    template <class Height>
    void lay_out_tree(int r, Height height) {
        walk(r, [this](int n) { child_widths(n); }, [this](int n) { measure(n); });
        auto [h, definite] = height();
        wk(r).h = h;
        wk(r).definite = definite;
        walk(r, [this](int n) { child_heights(n); }, [this](int n) { gather_overflow(n); });
    }

    // ---- 2: widths on the way down.

    void child_widths(int n) {
        Work& p = wk(n);
        const Children ch = kids(n);
        if (p.text || p.image) {
            for (int c : ch) wk(c).w = 0;
            return;
        }
        const float iw = std::max(0.0f, p.w - p.pl - p.pr);
        if (!p.row) {
            for (int c : ch)
                if (!wk(c).absolute) wk(c).w = cross_width(c, iw, p.align);
            return;
        }
        items_.clear();
        for (int c : ch)
            if (!wk(c).absolute) items_.push_back(flex_item(c, true, iw));
        // Lines: a wrapping row starts a new one where the next item would not fit.
        std::size_t start = 0;
        std::uint32_t line = 0;
        float used = 0;
        for (std::size_t i = 0; i <= items_.size(); ++i) {
            bool end = i == items_.size();
            if (!end) {
                float add = items_[i].outer(items_[i].hyp) + (i > start ? p.gap : 0.0f);
                if (!(p.wrap && i > start && used + add > iw + fit_slack)) {
                    used += add;
                    wk(items_[i].n).line = line;
                    continue;
                }
            }
            resolve_flexible(items_, start, i, iw, p.gap);
            if (end) break;
            start = i;
            ++line;
            used = items_[i].outer(items_[i].hyp);
            wk(items_[i].n).line = line;
        }
        p.lines = line + 1;
        for (const Item& it : items_) wk(it.n).w = it.target;
    }

    // The width of a column's item: its own, stretched, or fit to its contents.
    float cross_width(int c, float iw, Align align) {
        const Work& k = wk(c);
        float w;
        if (auto given = resolve(k.width, iw)) w = *given;
        else if (align == Align::Stretch) w = iw - k.ml - k.mr;
        else w = std::min(k.content_max, std::max(k.content_min, iw - k.ml - k.mr));
        w = clamp_size(w, resolve_min(k.min_width, iw).value_or(0.0f), resolve_max(k.max_width, iw));
        return std::max(w, pad_h(c));
    }

    // ---- 2: content heights on the way up.

    // An item's height across a row before stretching.
    float hypothetical_cross(int c, float pct_base) {
        const Work& k = wk(c);
        float v = resolve(k.height, pct_base).value_or(k.measure);
        v = clamp_size(v, resolve_min(k.min_height, pct_base).value_or(0.0f), resolve_max(k.max_height, pct_base));
        return std::max(v, pad_v(c));
    }

    // An item along its container's main axis: flex base size, minimum (from its contents
    // where none is set), maximum and hypothetical size. `base` is what percentages resolve
    // against: a row's inner width, a column's inner height or `indefinite`.
    Item flex_item(int c, bool row, float base) {
        const Work& k = wk(c);
        Item it;
        it.n = c;
        it.margins = row ? k.ml + k.mr : k.mt + k.mb;
        const float pad = row ? pad_h(c) : pad_v(c);
        const float content = row ? k.content_max : k.measure;
        const std::optional<float> given = resolve(row ? k.width : k.height, base);
        const Length basis = k.basis;
        // A percentage basis with nothing to resolve against is the content's size.
        if (basis.kind == Length::Kind::Px) it.base = basis.value;
        else if (basis.kind == Length::Kind::Percent && base >= 0) it.base = basis.value / 100.0f * base;
        else if (basis.is_auto() && given) it.base = *given;
        else it.base = content;
        it.base = std::max(it.base, pad);
        it.max = resolve_max(row ? k.max_width : k.max_height, base);
        if (auto m = resolve_min(row ? k.min_width : k.min_height, base)) {
            it.min = *m;
        } else if (!k.clips) {
            it.min = row ? auto_min_base(c) : k.measure;
            if (given) it.min = std::min(it.min, *given);
            it.min = std::min(it.min, it.max);
        }
        it.min = std::max(it.min, pad);
        it.hyp = clamp_size(it.base, it.min, it.max);
        it.grow = k.grow;
        it.shrink = k.shrink;
        it.inner_base = std::max(0.0f, it.base - pad);
        return it;
    }

    void measure(int n) {
        Work& p = wk(n);
        if (p.text) {
            std::size_t count = wrap_text(n, std::max(0.0f, p.w - pad_h(n)));
            p.measure = static_cast<float>(count) * line_height(n) + pad_v(n);
            return;
        }
        if (p.image) {
            const auto& nat = rare(n).natural;
            p.measure = (nat && nat->first > 0 ? (p.w - pad_h(n)) * nat->second / nat->first : 0.0f) + pad_v(n);
            return;
        }
        // The contents alone: percentage heights inside have nothing to resolve against,
        // even where the own height is fixed (what a flex base size from content sees).
        const float pct_base = indefinite;
        std::size_t count = 0;
        float content = 0;
        if (p.row) {
            line_cross_.assign(p.lines, 0.0f);
            for (int c : kids(n)) {
                if (wk(c).absolute) continue;
                float& lc = line_cross_[wk(c).line];
                lc = std::max(lc, hypothetical_cross(c, pct_base) + wk(c).mt + wk(c).mb);
            }
            for (float lc : line_cross_) content += lc;
            count = p.lines;
        } else {
            for (int c : kids(n)) {
                if (wk(c).absolute) continue;
                Item it = flex_item(c, false, pct_base);
                content += it.outer(it.hyp);
                ++count;
            }
        }
        if (count > 1) content += p.gap * static_cast<float>(count - 1);
        p.measure = content + pad_v(n);
    }

    // ---- 3: heights and positions on the way down.

    void shift_relative(int c) {
        Work& k = wk(c);
        if (!k.positioned || k.absolute) return;
        Rare& r = rare(c);
        r.static_x = k.x;
        r.static_y = k.y;
        const auto& in = r.inset;
        if (in.left) k.x += *in.left;
        else if (in.right) k.x -= *in.right;
        if (in.top) k.y += *in.top;
        else if (in.bottom) k.y -= *in.bottom;
    }

    void child_heights(int n) {
        Work& p = wk(n);
        const Children ch = kids(n);
        if (p.text || p.image) {
            for (int c : ch) {
                wk(c).h = 0;
                wk(c).x = p.pl;
                wk(c).y = p.pt;
            }
            return;
        }
        const float iw = std::max(0.0f, p.w - pad_h(n)), ih = std::max(0.0f, p.h - pad_v(n));
        const float pct_base = p.definite ? ih : indefinite;
        if (!p.row) {
            items_.clear();
            for (int c : ch)
                if (!wk(c).absolute) items_.push_back(flex_item(c, false, pct_base));
            resolve_flexible(items_, 0, items_.size(), ih, p.gap);
            float used = items_.empty() ? 0.0f : p.gap * static_cast<float>(items_.size() - 1);
            for (const Item& it : items_) used += it.outer(it.target);
            auto [pos, between] = justify_line(p.justify, ih - used, items_.size(), p.gap);
            for (const Item& it : items_) {
                Work& k = wk(it.n);
                k.h = it.target;
                // In a column of open height, an item's height is definite only where its flex
                // basis is (a length, or auto with a height that resolves).
                k.definite = p.definite || k.basis.kind == Length::Kind::Px || (k.basis.is_auto() && resolve(k.height, pct_base));
                k.y = p.pt + pos + k.mt;
                k.x = p.pl + align_offset(p.align, iw - (k.w + k.ml + k.mr)) + k.ml;
                shift_relative(it.n);
                pos += it.outer(it.target) + between;
            }
            return;
        }
        line_cross_.assign(p.lines, 0.0f);
        flow_.clear();
        for (int c : ch) {
            if (wk(c).absolute) continue;
            flow_.push_back(c);
            Work& k = wk(c);
            k.h = hypothetical_cross(c, pct_base);
            float& lc = line_cross_[k.line];
            lc = std::max(lc, k.h + k.mt + k.mb);
        }
        if (!p.wrap) {
            line_cross_[0] = ih;
        } else {
            // Lines share out extra room; lines taller than the box overflow it instead.
            float used = p.gap * static_cast<float>(p.lines - 1);
            for (float lc : line_cross_) used += lc;
            if (ih > used)
                for (float& lc : line_cross_) lc += (ih - used) / static_cast<float>(p.lines);
        }
        // Main positions line by line, then cross positions within each line.
        std::size_t i = 0;
        float line_pos = p.pt;
        while (i < flow_.size()) {
            const std::uint32_t line = wk(flow_[i]).line;
            std::size_t j = i;
            float used = 0;
            for (; j < flow_.size() && wk(flow_[j]).line == line; ++j) {
                const Work& k = wk(flow_[j]);
                used += k.w + k.ml + k.mr + (j > i ? p.gap : 0.0f);
            }
            auto [pos, between] = justify_line(p.justify, iw - used, j - i, p.gap);
            const float lc = line_cross_[line];
            for (std::size_t m = i; m < j; ++m) {
                const int c = flow_[m];
                Work& k = wk(c);
                if (p.align == Align::Stretch && k.height.is_auto()) {
                    k.h = std::max(pad_v(c), clamp_size(lc - k.mt - k.mb, resolve_min(k.min_height, pct_base).value_or(0.0f),
                                                        resolve_max(k.max_height, pct_base)));
                    k.definite = true;
                } else {
                    k.definite = resolve(k.height, pct_base).has_value();
                }
                k.x = p.pl + pos + k.ml;
                k.y = line_pos + align_offset(p.align, lc - (k.h + k.mt + k.mb)) + k.mt;
                shift_relative(c);
                pos += k.w + k.ml + k.mr + between;
            }
            line_pos += lc + p.gap;
            i = j;
        }
    }

    // ---- The root and absolute boxes.

    void lay_out_root() {
        const Work& r = wk(0);
        if (r.absolute) {
            lay_out_absolute(0);
            return;
        }
        const Work& s = wk(0);
        const float vw = in_.width, vh = in_.height;
        float w = resolve(s.width, vw).value_or(vw - r.ml - r.mr);
        w = std::max(pad_h(0), clamp_size(w, resolve_min(s.min_width, vw).value_or(0.0f), resolve_max(s.max_width, vw)));
        wk(0).w = w;
        lay_out_tree(0, [&] {
            const std::optional<float> given = resolve(s.height, vh);
            float h = clamp_size(given.value_or(wk(0).measure), resolve_min(s.min_height, vh).value_or(0.0f), resolve_max(s.max_height, vh));
            return std::make_pair(std::max(h, pad_v(0)), given.has_value());
        });
        wk(0).offset_parent = -1;
        wk(0).x = r.ml;
        wk(0).y = r.mt;
        shift_relative(0);
    }

    // Position of n's border box relative to the border box of `to`, an ancestor (-1: the viewport).
    std::pair<float, float> offset_to(int n, int to) {
        float x = 0, y = 0;
        while (n != to && n >= 0) {
            x += wk(n).x;
            y += wk(n).y;
            n = wk(n).offset_parent;
        }
        return {x, y};
    }

    void lay_out_absolute(int a) {
        Work& k = wk(a);
        const Work& s = k;
        const int parent = k.parent;
        int cb = parent;
        while (cb >= 0 && !wk(cb).positioned) cb = wk(cb).parent;
        k.offset_parent = cb;
        // The containing block (a padding box) and the static-position rectangle (the parent's
        // content box), both relative to the containing block's border box.
        RectF block{0, 0, in_.width, in_.height}, stat = block;
        if (cb >= 0) {
            const Work& c = wk(cb);
            const Rare& b = rare(cb);
            block = {b.bl, b.bt, std::max(0.0f, c.w - b.bl - b.br), std::max(0.0f, c.h - b.bt - b.bb)};
        }
        Align across = Align::Start, along = Align::Start;  // alignment of the static position in x and y
        if (parent >= 0) {
            auto [px_, py_] = offset_to(parent, cb);
            const Work& p = wk(parent);
            stat = {px_ + p.pl, py_ + p.pt, std::max(0.0f, p.w - pad_h(parent)), std::max(0.0f, p.h - pad_v(parent))};
            const Align main = p.justify == Justify::Center ? Align::Center : Align::Start;
            const Align cross = p.align == Align::Stretch ? Align::Start : p.align;
            across = p.row ? main : cross;
            along = p.row ? cross : main;
        }
        const auto& in = rare(a).inset;

        float w;
        if (auto given = resolve(s.width, block.w)) {
            w = *given;
        } else if (in.left && in.right) {
            w = block.w - *in.left - *in.right - k.ml - k.mr;
        } else {
            // Shrink to fit the room the insets leave, or with none, the room from the static
            // position to the containing block's far edge.
            float room;
            if (in.left) room = block.w - *in.left;
            else if (in.right) room = block.w - *in.right;
            else if (across == Align::Center) room = 2 * std::min(stat.x + stat.w / 2 - block.x, block.right() - stat.x - stat.w / 2);
            else if (across == Align::End) room = stat.right() - block.x;
            else room = block.right() - stat.x;
            w = std::min(k.content_max, std::max(k.content_min, room - k.ml - k.mr));
        }
        w = std::max(pad_h(a), clamp_size(w, resolve_min(s.min_width, block.w).value_or(0.0f), resolve_max(s.max_width, block.w)));
        k.w = w;
        lay_out_tree(a, [&] {
            float h;
            bool definite = true;
            if (auto given = resolve(s.height, block.h)) h = *given;
            else if (in.top && in.bottom) h = block.h - *in.top - *in.bottom - k.mt - k.mb;
            else {
                h = k.measure;
                definite = false;
            }
            h = std::max(pad_v(a), clamp_size(h, resolve_min(s.min_height, block.h).value_or(0.0f), resolve_max(s.max_height, block.h)));
            return std::make_pair(h, definite);
        });
        const float ow = k.w + k.ml + k.mr, oh = k.h + k.mt + k.mb;
        if (in.left) k.x = block.x + *in.left + k.ml;
        else if (in.right) k.x = block.right() - *in.right - k.mr - k.w;
        else k.x = stat.x + align_offset(across, stat.w - ow) + k.ml;
        if (in.top) k.y = block.y + *in.top + k.mt;
        else if (in.bottom) k.y = block.bottom() - *in.bottom - k.mb - k.h;
        else k.y = stat.y + align_offset(along, stat.h - oh) + k.mt;
        count_overflow(a);
        spread_overflow(cb);
    }

    // ---- 3: scrollable overflow on the way up.

    // Adds to a node's overflow; a scroll box cannot scroll to what lies before the start
    // edges of its padding box, so that part is cut off first.
    void add_overflow(int p, Extent& to, float x, float y, float w, float h, bool even_if_empty) {
        if (wk(p).scroll) {
            const float left = rare(p).bl, top = rare(p).bt;
            if (x < left) {
                w -= left - x;
                x = left;
            }
            if (y < top) {
                h -= top - y;
                y = top;
            }
        }
        if (even_if_empty) to.add_even_if_empty(x, y, w, h);
        else to.add(x, y, w, h);
    }

    // Once n's subtree has its boxes: its text lines count, and it counts to its offset parent.
    void gather_overflow(int n) {
        Work& k = wk(n);
        if (k.text) {
            // Line boxes, and glyphs taller than their line.
            const float lh = line_height(n), glyphs = text_.content_height(font_of(n));
            for (const TextLine& line : text_lines(n)) {
                overflow(n).add(k.pl + line.x, k.pt + line.y, line.width, lh);
                overflow(n).add(k.pl + line.x, k.pt + line.y + (lh - glyphs) / 2, line.width, glyphs);
            }
        }
        // An absolute box counts once it has its place.
        if (!k.absolute) count_overflow(n);
    }

    // Adds n's box with what overflows it to its offset parent's overflow.
    void count_overflow(int n) {
        const Work& k = wk(n);
        const int p = k.offset_parent;
        if (p < 0) return;
        Work& pk = wk(p);
        // One rectangle, unless n clips what it holds; an empty box counts only with overflow
        // around it.
        Extent own;
        if (!k.clips && !overflow(n).empty()) {
            own = overflow(n);
            own.x0 += k.x;
            own.x1 += k.x;
            own.y0 += k.y;
            own.y1 += k.y;
            own.add_even_if_empty(k.x, k.y, k.w, k.h);
        } else {
            own.add(k.x, k.y, k.w, k.h);
        }
        if (!own.empty()) add_overflow(p, overflow(p), own.x0, own.y0, own.x1 - own.x0, own.y1 - own.y0, false);
        if (!k.absolute && pk.scroll) {
            const bool shifted = k.positioned;  // relative: it counts where it would be unshifted
            const float sx = shifted ? rare(n).static_x : k.x, sy = shifted ? rare(n).static_y : k.y;
            add_overflow(p, rare(p).inflow, sx - k.ml, sy - k.mt, k.w + k.ml + k.mr, k.h + k.mt + k.mb, true);
        }
    }

    // An absolute box laid out after its containing block has grown that block's overflow:
    // the growth goes up to the first box that clips it.
    void spread_overflow(int cb) {
        for (int n = cb; n >= 0 && !wk(n).clips && wk(n).offset_parent >= 0; n = wk(n).offset_parent) count_overflow(n);
    }

    // The padding box, with what overflows into it, then the in-flow content with the box's
    // padding after it, even where that is empty (a row of nothing still has its place).
    // Nothing scrolls where all of it together has no area.
    float scroll_range(int n) {
        const Work& k = wk(n);
        const Rare& r = rare(n);
        const Extent& over = overflow(n);
        Extent content;
        content.add_even_if_empty(r.bl, r.bt, k.w - r.bl - r.br, k.h - r.bt - r.bb);
        if (!over.empty()) {
            if (content.empty()) content = over;
            else content.add(over.x0, over.y0, over.x1 - over.x0, over.y1 - over.y0);
        }
        const Extent& in = r.inflow;
        if (!in.none()) content.add_even_if_empty(in.x0, in.y0, in.x1 - in.x0 + k.pr - r.br, in.y1 - in.y0 + k.pb - r.bb);
        return content.empty() ? 0.0f : std::max(0.0f, content.y1 - (k.h - r.bb));
    }

    // ---- 4: window coordinates.

    void place() {
        for (std::size_t i = 0; i < t_.nodes.size(); ++i) {
            const int n = static_cast<int>(i);
            Work& k = wk(n);
            LayoutNode& ln = node(n);
            const int p = k.offset_parent;
            float ox = 0, oy = 0;
            if (p >= 0) {
                const LayoutNode& pn = node(p);
                ox = pn.box.x;
                oy = pn.box.y - pn.scroll_offset;
                // What the offset parent leaves visible to what it holds.
                if (wk(p).clips) {
                    const Rare& b = rare(p);
                    const RectF& pb = pn.box;
                    ln.clip = pn.clip.intersected(
                        {pb.x + b.bl, pb.y + b.bt, std::max(0.0f, pb.w - b.bl - b.br), std::max(0.0f, pb.h - b.bt - b.bb)});
                } else {
                    ln.clip = pn.clip;
                }
            }
            ln.box = {ox + k.x, oy + k.y, k.w, k.h};
            ln.key = key(n);
            const auto [first_child, children] = child_lists_[i];
            ln.children = std::span<const int>(st_.children).subspan(first_child, children);
            if (k.scroll) {
                ln.scroll_max = scroll_range(n);
                float off = 0;
                if (auto* offsets = in_.scroll_offsets) {
                    const std::string key_text(ln.key);
                    auto found = offsets->find(key_text);
                    off = std::clamp(found != offsets->end() ? found->second : 0.0f, 0.0f, ln.scroll_max);
                    if (off != 0 || found != offsets->end()) (*offsets)[key_text] = off;
                }
                ln.scroll_offset = off;
            }
            if (k.text) {
                const Rare& r = rare(n);
                const auto lines = text_lines(n);
                const float cx = ln.box.x + r.bl + r.pad_l, cy = ln.box.y + r.bt + r.pad_t;
                for (auto& line : lines) {
                    line.x += cx;
                    line.y += cy;
                }
                ln.lines = lines;
            }
        }
    }
};

}  // namespace

LayoutTree layout_tree(const Element& root, const LayoutInput& input, TextMeasurer& text, ImageSizes& images) {
    LayoutTree tree;
    tree.width = input.width;
    tree.height = input.height;
    auto store = std::make_shared<LayoutStore>();
    // A layout started while another runs (by a text measurer, say) finds the arrays out on
    // loan, and so empty: it works in arrays of its own.
    thread_local Arrays kept;
    Engine(tree, *store, kept, input, text, images).run(root);
    tree.store = std::move(store);
    return tree;
}

}  // namespace wyvern::kit
