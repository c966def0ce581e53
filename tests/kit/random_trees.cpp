/*
 * Turns a seed into a random element tree and its viewport: every choice comes from one Rng
 * stream, so the order and number of draws fix the tree. Generator::tree() draws the viewport size
 * and a node budget, styles the root, then children() recurses, spending one budget unit per
 * child. Boxes get container() and common() styles, texts get common() only sometimes. Adding,
 * removing or reordering any draw changes the trees that existing seeds give.
 */
#include "random_trees.hpp"

#include <array>
#include <string>

namespace wyvern::kit::random_trees {
namespace {

// splitmix64: fixed arithmetic, so a seed means the same tree everywhere (unlike the
// standard library's distributions).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    // Each call adds a fixed increment to the state and returns a mixed copy of it, so the state
    // alone decides the sequence.
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The remainder of the next draw lies in 0..n-1, so n must be at least 1.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Both ends are included: between(6, 30) is 6 plus below(25), so 6..30.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T, std::size_t N>
    T pick(const std::array<T, N>& from) {
        return from[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }

private:
    std::uint64_t s_;
};

constexpr std::array<float, 7> percents{10, 25, 33, 50, 60, 75, 100};
constexpr std::array<std::uint32_t, 4> colours{0x101010, 0x52CC4B, 0x3A3A3A, 0xD04040};

class Generator {
public:
    Generator(std::uint64_t seed, const char* family) : r_(seed), family_(family) {}

    RandomTree tree() {
        RandomTree t{Element::box().font(family_), static_cast<float>(r_.between(160, 560)),
                     static_cast<float>(r_.between(120, 500))};
        // budget_ limits how many children the whole tree gets, 6 to 30 below the root, shared by
        // every nesting level.
        budget_ = r_.between(6, 30);
        Style& s = t.root.style();
        container(s);
        common(s, true);
        // Root height is drawn after common() and overrides it: 0..24 sets 100 %, 25..34 a
        // min-height of 100 %, 35..39 a px max-height, 40..99 keeps what common() chose.
        int h = r_.below(100);
        if (h < 25) s.height = pct(100);
        else if (h < 35) s.min_height = pct(100);
        else if (h < 40) s.max_height = px(static_cast<float>(r_.between(40, 300)));
        children(t.root, 1);
        return t;
    }

private:
    Rng r_;
    const char* family_;
    int budget_ = 0;

    // 60 % of the time a px length in [px_lo, px_hi], otherwise a percentage taken from percents.
    Length size(int px_lo, int px_hi) {
        if (r_.chance(60)) return px(static_cast<float>(r_.between(px_lo, px_hi)));
        return pct(r_.pick(percents));
    }

    void container(Style& s) {
        if (r_.chance(45)) s.direction = Direction::Column;
        // An unset direction counts as a row; the wrap draw happens only for rows, so a column
        // consumes one number fewer.
        if (s.direction.value_or(Direction::Row) == Direction::Row && r_.chance(20)) s.wrap = true;
        if (r_.chance(20)) s.gap = static_cast<float>(r_.pick(std::array<int, 4>{2, 4, 6, 10}));
        if (r_.chance(30)) s.justify = r_.pick(std::array{Justify::Start, Justify::Center, Justify::SpaceBetween});
        if (r_.chance(40)) s.align_items = r_.pick(std::array{Align::Stretch, Align::Start, Align::Center, Align::End});
        // The second draw happens only when hidden was not chosen: hidden 8 %, scroll-y about 9 %
        // of the other 92 %, near 8.3 %.
        if (r_.chance(8)) s.overflow = Overflow::Hidden;
        else if (r_.chance(9)) s.overflow = Overflow::ScrollY;
    }

    // Sizes, spacing and text properties, for boxes and texts alike.
    void common(Style& s, bool root) {
        int w = r_.below(100);
        if (w < 25) s.width = px(static_cast<float>(r_.between(10, 260)));
        else if (w < 38) s.width = pct(r_.pick(percents));
        int h = r_.below(100);
        if (h < 18) s.height = px(static_cast<float>(r_.between(8, 160)));
        else if (h < 28) s.height = pct(r_.pick(percents));
        if (r_.chance(10)) s.min_width = size(10, 160);
        if (r_.chance(9)) s.max_width = size(20, 260);
        if (r_.chance(10)) s.min_height = size(8, 120);
        if (r_.chance(9)) s.max_height = size(10, 200);
        // Each side independently, with even odds, gets a whole value in [lo, hi]; the other sides
        // stay unset.
        auto edges = [&](Edges<std::optional<float>>& e, int lo, int hi) {
            for (auto* side : {&e.top, &e.right, &e.bottom, &e.left})
                if (r_.chance(50)) *side = static_cast<float>(r_.between(lo, hi));
        };
        if (r_.chance(25)) edges(s.padding, 1, 12);
        if (r_.chance(20)) {
            edges(s.border_width, 1, 4);
            // All four border colours are set whenever borders are chosen, even on sides left
            // without a width.
            for (auto* c : {&s.border_color.top, &s.border_color.right, &s.border_color.bottom, &s.border_color.left})
                *c = rgb(r_.pick(colours));
        }
        if (r_.chance(root ? 5 : 15)) edges(s.margin, 1, 10);
        if (r_.chance(12)) s.font_size = static_cast<float>(r_.pick(std::array<int, 4>{10, 12, 14, 20}));
        if (r_.chance(8)) s.line_height = static_cast<float>(r_.pick(std::array<int, 4>{12, 18, 24, 30}));
        if (r_.chance(4)) s.overflow_wrap = OverflowWrap::Anywhere;
        // Grow, shrink, basis and position are drawn only for children; the root stops here and so
        // draws fewer numbers.
        if (root) return;
        int g = r_.below(100);
        if (g < 25) s.grow = 1;
        else if (g < 31) s.grow = r_.pick(std::array<float, 4>{0.25f, 0.5f, 2, 3});
        int k = r_.below(100);
        if (k < 12) s.shrink = 0;
        else if (k < 17) s.shrink = r_.pick(std::array<float, 3>{0.5f, 2, 0.25f});
        // Basis: 0..11 gives 0 %, 12..17 px, 18..21 25 % or 50 %, 22..24 auto, the rest leaves it
        // unset.
        int b = r_.below(100);
        if (b < 12) s.basis = pct(0);
        else if (b < 18) s.basis = px(static_cast<float>(r_.between(0, 120)));
        else if (b < 22) s.basis = pct(r_.pick(std::array<float, 2>{25, 50}));
        else if (b < 25) s.basis = auto_length;
        int p = r_.below(100);
        if (p < 8) {
            s.position = Position::Relative;
            if (r_.chance(50)) {
                // Bottom is tried only when top was not picked, and right only when left was not,
                // so opposite insets are never both set.
                if (r_.chance(50)) s.inset.top = static_cast<float>(r_.between(-10, 20));
                else if (r_.chance(50)) s.inset.bottom = static_cast<float>(r_.between(-10, 20));
                if (r_.chance(50)) s.inset.left = static_cast<float>(r_.between(-10, 20));
                else if (r_.chance(50)) s.inset.right = static_cast<float>(r_.between(-10, 20));
            }
        } else if (p < 18) {
            s.position = Position::Absolute;
            for (auto* side : {&s.inset.top, &s.inset.right, &s.inset.bottom, &s.inset.left})
                if (r_.chance(40)) *side = static_cast<float>(r_.between(0, 30));
        }
    }

    std::string word(int lo, int hi) {
        std::string w;
        int n = r_.between(lo, hi);
        for (int i = 0; i < n; ++i) w += static_cast<char>('a' + r_.below(26));
        return w;
    }

    std::string text() {
        if (r_.chance(4)) return "";
        std::string t;
        int words = r_.between(1, 8);
        for (int i = 0; i < words; ++i) {
            if (i) t += r_.chance(10) ? "\n" : " ";
            // A path-like token joined by backslashes, a long run with no spaces.
            if (r_.chance(7)) t += "C:\\Users\\" + word(4, 8) + "\\AppData\\" + word(6, 14);
            else t += word(1, 9);
        }
        return t;
    }

    void children(Element& parent, int depth) {
        // The root's children number 0..5 and deeper levels 0..4; from depth 4 every child is a
        // text, so boxes stop nesting there.
        int n = depth >= 5 ? 0 : r_.between(0, depth == 1 ? 5 : 4);
        // Budget is spent before recursing, so an earlier subtree can use all of it and leave
        // later siblings with none.
        for (int i = 0; i < n && budget_ > 0; ++i) {
            --budget_;
            if (r_.chance(35) || depth >= 4) {
                Element t = Element::text(text());
                if (r_.chance(40)) common(t.style(), false);
                parent.child(std::move(t));
            } else {
                Element b = Element::box();
                container(b.style());
                common(b.style(), false);
                children(b, depth + 1);
                parent.child(std::move(b));
            }
        }
    }
};

}  // namespace

RandomTree make(std::uint64_t seed, const char* font_family) { return Generator(seed, font_family).tree(); }

}  // namespace wyvern::kit::random_trees
