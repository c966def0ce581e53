// Layout boxes compared with the boxes a browser computed for the same trees (see
// tools/layout/regen.py): hand-made trees, each exported and compared with its committed page
// (so a changed tree without regenerated boxes fails here instead of comparing stale data),
// and random trees from fixed seeds, each checked against the hash of its page.
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <QFontDatabase>
#include <gtest/gtest.h>

#include "golden_boxes.hpp"
#include "random_trees.hpp"
#include "sample_window.hpp"
#include "support/temp_dir.hpp"
#include "kit/qt/harness.hpp"
#include "kit/html_export.hpp"
#include "kit/qt/render.hpp"

namespace wyvern::kit::qt {
namespace {

namespace fs = std::filesystem;

// WYVERN_SOURCE_ROOT comes from the build, so test data is read from the source tree.
const fs::path data_dir = fs::path(WYVERN_SOURCE_ROOT) / "tests" / "kit" / "data";
// The same family name goes into the exported pages and the laid-out trees, so the browser and
// this layout measure text in one font.
constexpr const char* font = "WyvernBox";

// Registers wyvern-box.ttf once per process. The static's initialiser runs on the first call only,
// and later calls just recheck its result. A failed load, which gives a negative id, fails the
// calling test.
void load_test_font() {
    testing::ensure_application();
    static bool loaded = [] {
        int id = QFontDatabase::addApplicationFont(QString::fromStdString((data_dir / "wyvern-box.ttf").string()));
        return id >= 0;
    }();
    ASSERT_TRUE(loaded);
}

// Every tree starts from a box with the test font, so all text below it inherits that font.
Element root() { return Element::box().font(font); }
// A fixed-size grey box that many cases use as plain content.
Element block(float w, float h) { return Element::box().w(px(w)).h(px(h)).bg(0x808080); }
Element txt(std::string s) { return Element::text(std::move(s)); }

// One hand-made case. The name is the stem of its .html and .boxes files and also the test name.
// width and height give the viewport, and make builds a fresh tree on every call.
struct GoldenCase {
    const char* name;
    float width, height;
    std::function<Element()> make;
};

// Built once and indexed by GetParam. The test names come from the case names, so each name must
// be unique and valid as a test name.
const std::vector<GoldenCase>& cases() {
    static const std::vector<GoldenCase> all = {
        {"row_fixed", 400, 200, [] { return root().child(block(50, 20)).child(block(70, 40)).child(block(30, 10)); }},
        {"column_stretch", 300, 200,
         [] { return root().flex_col().child(Element::box().h(px(20))).child(block(50, 30)).child(Element::box().pad(5).child(txt("ab"))); }},
        {"gap_both_axes", 300, 200,
         [] {
             // Gaps on both axes: 7 px between the column's two children and 5 px between the two
             // blocks in the inner row.
             return root().flex_col().gap_px(7).child(Element::box().flex_row().gap_px(5).child(block(10, 10)).child(block(10, 10)))
                 .child(block(20, 20));
         }},
        {"grow_shrink_basis", 500, 100,
         [] {
             // The first child keeps 60 px. The third sets only grow, so its basis and shrink keep
             // their defaults, while its two neighbours use flex_1.
             return root()
                 .child(block(60, 20).flex_none())
                 .child(Element::box().flex_1().h(px(20)))
                 .child(Element::box().styled([](Style& s) { s.grow = 1; }).child(txt("wide content")))
                 .child(Element::box().flex_1().h(px(20)));
         }},
        {"shrink_to_min_content", 200, 100,
         [] {
             // A 200 px row holds two text boxes and a 40 px block, exercising how text boxes
             // shrink next to fixed content.
             return root()
                 .child(Element::box().child(txt("alpha beta gamma delta")))
                 .child(Element::box().child(txt("epsilon zeta eta")))
                 .child(block(40, 10));
         }},
        {"auto_min_vs_zero_min", 120, 200,
         [] {
             // The same row three times in 120 px, differing only in the flex_1 box that holds the
             // unbroken word: a default minimum, an explicit zero minimum, and overflow hidden.
             return root()
                 .flex_col()
                 .child(Element::box().child(Element::box().flex_1().child(txt("unbreakableword"))).child(block(30, 10)))
                 .child(Element::box().child(Element::box().flex_1().min_w(px(0)).child(txt("unbreakableword"))).child(block(30, 10)))
                 .child(Element::box().child(Element::box().flex_1().overflow_hidden().child(txt("unbreakableword"))).child(block(30, 10)));
         }},
        {"justify", 300, 200,
         [] {
             auto row = [](Justify j) {
                 Element r = Element::box().h(px(20)).child(block(40, 10)).child(block(60, 10)).child(block(20, 10));
                 // Only justify differs between the rows. Each row is 20 px high and holds blocks
                 // of 40, 60 and 20 px.
                 r.style().justify = j;
                 return r;
             };
             // The last row uses the justify_between helper with a single child.
             return root().flex_col().gap_px(4).child(row(Justify::Start)).child(row(Justify::Center)).child(row(Justify::SpaceBetween))
                 .child(Element::box().justify_between().child(block(40, 10)));
         }},
        {"align_items", 300, 200,
         [] {
             // Each row is 40 px high with a block and a 30 px text box, so stretch, start, centre
             // and end place them differently on the cross axis.
             auto row = [](Align a) {
                 Element r = Element::box().h(px(40)).child(block(40, 10)).child(Element::box().w(px(30)).child(txt("x")));
                 r.style().align_items = a;
                 return r;
             };
             return root().flex_col().child(row(Align::Stretch)).child(row(Align::Start)).child(row(Align::Center)).child(row(Align::End));
         }},
        {"column_cross_align", 300, 200,
         [] {
             // A centred column holding a text, a block, and a box whose text is longer than the
             // 300 px viewport.
             return root().flex_col().items_center().child(txt("centred text")).child(block(50, 10))
                 .child(Element::box().child(txt("a box with words that wrap past the width of the viewport")));
         }},
        {"percent_sizes", 400, 300,
         [] {
             // The root fills the 400 × 300 viewport, so the first box's percentages resolve to
             // 200 × 75 px and its child's to 100 × 37.5 px.
             return root().h(pct(100)).flex_col()
                 .child(Element::box().w(pct(50)).h(pct(25)).bg(0x808080).child(Element::box().w(pct(50)).h(pct(50)).bg(0x404040)))
                 .child(Element::box().child(Element::box().w(px(10)).h(pct(100)).bg(0x404040)).child(block(10, 30)));
         }},
        {"min_max", 400, 200,
         [] {
             // A 400 px row: two flexing boxes held by a maximum and a minimum width, a 10 px box
             // kept between 50 and 60 px high, and one more flexing box.
             return root()
                 .child(Element::box().flex_1().max_w(px(80)).h(px(10)))
                 .child(Element::box().flex_1().min_w(px(150)).h(px(10)))
                 .child(Element::box().w(px(10)).min_h(px(50)).max_h(px(60)))
                 .child(Element::box().flex_1().h(px(10)));
         }},
        {"padding_border_margin", 300, 200,
         [] {
             return root().flex_col().child(
                 Element::box()
                     .styled([](Style& s) {
                         // Each side gets a different value, in top, right, bottom, left order, so
                         // swapping two sides moves some box.
                         s.padding = {3, 5, 7, 11};
                         s.border_width = {1, 2, 3, 4};
                         s.border_color = {rgb(0x101010), rgb(0x101010), rgb(0x101010), rgb(0x101010)};
                         s.margin = {2, 4, 6, 8};
                     })
                     .child(block(20, 20))
                     .child(Element::box().margin_all(3).child(txt("m"))));
         }},
        {"text_wrap", 300, 200,
         [] {
             // Three wraps: words in 100 px; explicit newlines with runs of spaces and an empty
             // line at 12 px on a 20 px line height; and a word longer than its 40 px box.
             return root().flex_col().gap_px(2)
                 .child(Element::box().w(px(100)).child(txt("one two three four five six")))
                 .child(Element::box().w(px(100)).text_size(12).line_h(20).child(txt("first line\nsecond  line   here\n\nafter blank")))
                 .child(Element::box().w(px(40)).child(txt("longerthanbox word")));
         }},
        {"text_inherit", 400, 200,
         [] {
             // Text settings pass down the tree: 10 px at the root, overridden to 14 px, a 24 px
             // line height kept through an 18 px child, and a bold 12 px text.
             return root().text_size(10).flex_col()
                 .child(txt("ten px"))
                 .child(Element::box().text_size(14).child(txt("fourteen")))
                 .child(Element::box().line_h(24).child(Element::box().text_size(18).child(txt("line height kept"))))
                 .child(Element::box().text_size(12).bold().child(txt("bold")));
         }},
        {"absolute_insets", 300, 200,
         [] {
             // A 30 px relative box centres a 26 px image and holds an absolute box pinned to its
             // bottom-right corner.
             return root().child(
                 Element::box().relative().size(px(30)).flex_row().items_center().justify_center()
                     .child(Element::image("none.png").size(px(26)).flex_none())
                     .child(Element::box().absolute().right(0).bottom(0).child(block(9, 9))));
         }},
        {"absolute_fill_and_static", 300, 200,
         [] {
             // Three absolute children in one relative box: one filling it through insets and full
             // size, a centred column over it, and one with no insets, left at its static
             // position.
             return root().child(
                 Element::box().relative().w(px(200)).h(px(100)).flex_col().items_center().justify_center().overflow_hidden()
                     .child(Element::box().absolute().inset_all(0).w_full().h_full())
                     .child(Element::box().absolute().inset_all(0).flex_col().items_center().justify_center().gap_px(4)
                                .child(block(50, 20)).child(txt("sub")))
                     .child(Element::box().absolute().child(txt("static"))));
         }},
        {"shadow_label", 300, 100,
         [] {
             // The same label appears twice: once pushed by 1 px margins, and once absolute at the
             // top left of the same relative box.
             return root().child(Element::box().h(px(38)).pad_x(24).flex_row().items_center().justify_center().child(
                 Element::box().relative()
                     .child(Element::box().text_size(16).margin_top(1).margin_left(1).child(txt("PLAY")))
                     .child(Element::box().absolute().top(0).left(0).text_size(16).child(txt("PLAY")))));
         }},
        {"wrap_rows", 200, 200,
         [] {
             Element chips = Element::box().flex_wrap().gap_px(8);
             // Labels 0GB to 24GB in steps of 4 wrap across 200 px with 8 px gaps.
             for (int i = 0; i < 7; ++i) chips.child(Element::box().pad_x(6).child(txt(std::to_string(i * 4) + "GB")));
             return root().flex_col().child(std::move(chips))
                 .child(Element::box().flex_wrap().items_center().justify_between().gap_px(16)
                            .child(txt("left text")).child(Element::box().gap_px(8).child(block(60, 30)).child(block(60, 30))));
         }},
        {"scroll_y", 300, 200,
         [] {
             // Twelve 20 px blocks with 4 px gaps make 12 × 20 + 11 × 4 = 284 px. That is more
             // than the scroll box gets from 200 px once the 30 px footer is taken.
             Element list = Element::box().flex_col().gap_px(4);
             for (int i = 0; i < 12; ++i) list.child(block(100, 20));
             return root().h(pct(100)).flex_col()
                 .child(Element::box().id("scroll").flex_1().min_h(px(0)).overflow_scroll_y().pad(10).items_start()
                            .child(std::move(list)))
                 .child(block(50, 30).flex_none());
         }},
        {"column_indefinite_flex", 300, 200,
         [] {
             // Two columns with no set height. One has a flex_1 child with a zero minimum; the
             // other has a flex_1 child with the default minimum.
             return root().flex_col()
                 .child(Element::box().flex_col().child(Element::box().flex_1().min_h(px(0)).child(txt("collapses"))))
                 .child(Element::box().flex_col().child(Element::box().flex_1().child(txt("keeps content"))))
                 .child(block(10, 10));
         }},
        {"column_definite_flex", 300, 240,
         [] {
             // A 240 px column: a 40 px block and a fixed text box, with the rest shared by two
             // flex_1 boxes, one of which may shrink to zero.
             return root().h(pct(100)).flex_col()
                 .child(block(10, 40).flex_none())
                 .child(Element::box().flex_1().min_h(px(0)).bg(0x404040))
                 .child(Element::box().flex_1().child(txt("second")))
                 .child(Element::box().flex_none().child(txt("fixed")));
         }},
        {"tooltip_panel", 800, 300,
         [] {
             // Two panels capped at 400 px, each with a 1 px full-width rule; one holds text that
             // must wrap and the other an empty text.
             return root().flex_col().items_start()
                 .child(Element::box().max_w(px(400)).border(1, rgb(0x101010)).flex_col()
                            .child(Element::box().w_full().h(px(1)))
                            .child(Element::box().pad(16).flex_col().child(Element::box().text_size(14).line_h(20).child(
                                txt("a tooltip text that is far too long to fit in four hundred pixels and wraps")))))
                 .child(Element::box().max_w(px(400)).border(1, rgb(0x101010)).flex_col()
                            .child(Element::box().w_full().h(px(1)))
                            .child(Element::box().pad(16).flex_col().child(Element::box().text_size(14).line_h(20).child(txt("")))));
         }},
        {"empty_and_nested", 300, 200,
         [] {
             // Empty boxes, nested boxes with only padding, and an empty text beside a 5 px block.
             return root().child(Element::box()).child(Element::box().child(Element::box().child(Element::box().pad(3))))
                 .child(Element::box().flex_col().child(txt("")).child(block(5, 5)));
         }},
        {"images_sized", 300, 100,
         [] {
             // Images with explicit sizes; only the first two are flex_none, so the third may
             // still flex.
             return root().items_center().gap_px(6)
                 .child(Element::image("icons/a.png").size(px(15)).flex_none())
                 .child(Element::image("icons/b.png").w(px(360)).h(px(144)).flex_none())
                 .child(Element::image("icons/c.png").size(px(26)));
         }},
        {"space_between_column", 300, 200,
         [] {
             // Columns that spread their children with space between them: three small children in
             // 34 px, and a single block in a 100 px box.
             return root().child(Element::box().h(px(34)).pad_x(8).flex_col().justify_between().items_center()
                                     .child(Element::box().h(px(3))).child(Element::box().text_size(14).child(txt("Tab")))
                                     .child(Element::box().w_full().h(px(3))))
                 .child(Element::box().w(px(100)).h(px(100)).flex_col().justify_between().child(block(10, 10)));
         }},
        // A root that only has a minimum height still flexes its column: the footer sits at the bottom.
        {"root_min_height_footer", 300, 200,
         [] {
             return root().min_h(pct(100)).flex_col().child(block(50, 30).flex_none()).child(Element::box().flex_1())
                 .child(block(80, 20).flex_none());
         }},
        // One wrapped line taller than its box overflows it: not squeezed, not centred above the top.
        {"wrap_single_line_overflow", 300, 200,
         [] {
             return root().flex_col().gap_px(10)
                 .child(Element::box().flex_wrap().items_center().h(px(20)).child(block(40, 60)).child(block(40, 30)))
                 .child(Element::box().flex_wrap().h(px(20)).child(Element::box().w(px(40)).child(block(10, 50))));
         }},
        // Percentages against heights that are not definite: auto, or content for a basis.
        {"percent_of_indefinite", 400, 300,
         [] {
             return root().flex_col().gap_px(4)
                 .child(Element::box().child(block(20, 100)).child(Element::box().w(px(30)).h(pct(50)).bg(0x404040).child(block(10, 20))))
                 .child(Element::box().flex_col().child(Element::box().flex_1().child(txt("sized by its text"))).child(
                     Element::box().flex_1().child(Element::box().w(px(10)).h(pct(50)).bg(0x404040))))
                 .child(Element::box().flex_col().min_h(px(80)).child(Element::box().flex_1().child(block(10, 10).h(pct(50)))));
         }},
        // A content-sized row: items that may not grow take their flex base size, never below min-content.
        {"content_sized_row_basis", 500, 200,
         [] {
             // Each item sets grow to 0 and an explicit basis, keeping the default shrink.
             auto item = [](Length basis, std::string text) {
                 Element e = Element::box().child(txt(std::move(text)));
                 e.style().grow = 0;
                 e.style().basis = basis;
                 return e;
             };
             // Bases of px(0), px(20) and pct(0) are narrower than their texts, while px(100) is
             // wider than "ab".
             return root().flex_col().items_start().gap_px(4)
                 .child(Element::box().border(1, rgb(0x101010)).child(item(px(0), "two words")).child(item(px(100), "ab")))
                 .child(Element::box().border(1, rgb(0x101010)).child(item(px(20), "longer words here")).child(
                     item(pct(0), "grows from content")));
         }},
        // An absolute box without horizontal insets shrinks to fit the room from its static position.
        {"absolute_static_rectangle", 400, 200,
         [] {
             // The same absolute text sits in three 100 px boxes: a plain one, one centred by
             // justify, and one with a right inset inside a relative box.
             return root().flex_col().gap_px(8)
                 .child(Element::box().margin_left(300).w(px(100)).pad(5).h(px(40)).child(
                     Element::box().absolute().child(txt("one two three four five"))))
                 .child(Element::box().margin_left(100).w(px(100)).pad(5).h(px(40)).justify_center().child(
                     Element::box().absolute().child(txt("one two three four five"))))
                 .child(Element::box().margin_left(300).w(px(100)).pad(5).h(px(40)).relative().child(
                     Element::box().absolute().right(10).child(txt("one two three four five"))));
         }},
        // Scroll ranges count what overflows the children, and in-flow content ends with the padding.
        {"scroll_range_overflow", 400, 300,
         [] {
             // Three scrollers: a 100 px box overflowed by a 200 px block, a column holding an 80
             // px block with margins, and a relative box whose only content is absolute at top 70
             // inside 60 px.
             return root().flex_col().gap_px(8)
                 .child(Element::box().id("stretched").h(px(100)).overflow_scroll_y().pad(10).child(
                     Element::box().w(px(30)).child(block(10, 200).flex_none())))
                 .child(Element::box().id("column").flex_col().h(px(60)).overflow_scroll_y().pad(10).child(
                     block(50, 80).flex_none().margin_all(4)))
                 .child(Element::box().id("positioned").h(px(60)).overflow_scroll_y().relative().child(
                     Element::box().absolute().top(70).size(px(20))));
         }},
        // Scroll ranges at the edges: content wholly before the start edge, empty boxes at the
        // end of the content, boxes without area, a wide child reaching past a thick start side.
        {"scroll_range_edges", 400, 400,
         [] {
             // Each scroller has an id and keeps its own size, since it is flex_none.
             auto scroller = [](std::string id) { return Element::box().id(std::move(id)).overflow_scroll_y().flex_none(); };
             return root().flex_col().items_start().gap_px(8)
                 .child(scroller("before-start").w(px(100)).h(px(40)).justify_center().child(
                     Element::box().w(px(300)).h(px(40)).flex_none().items_start().child(
                         Element::box().w(px(50)).h(px(10)).flex_none().child(txt("a b c d e f g h")))))
                 .child(scroller("empty-end").flex_col().w(px(0)).h(px(20)).gap_px(6).child(txt("abc")).child(txt("")))
                 .child(scroller("no-area").flex_col().w(px(0)).h(px(0)).gap_px(10).child(txt("")).child(Element::box()))
                 .child(scroller("flat").w(px(200)).h(px(0)).child(Element::box().w(px(0)).h(px(120)).flex_none().overflow_hidden()))
                 .child(scroller("shifted-empty").flex_col().w(px(100)).h(px(40)).child(block(10, 40).flex_none()).child(
                     Element::box().relative().bottom(-3)))
                 .child(scroller("thick-start").flex_col().items_end().w(px(12)).h(px(30)).pad_left(8).border_left(4, rgb(0x101010))
                            .child(Element::box().w(px(30)).flex_none().flex_col().child(block(10, 90).flex_none())));
         }},
        // Fractional grow and shrink (a sum below 1 hands out only that share) and relative insets.
        {"fractional_flex_relative", 400, 200,
         [] {
             // Builds a 10 px high box with the given grow, shrink and pixel basis.
             auto flex = [](float grow, float shrink, float basis) {
                 Element e = Element::box().h(px(10)).bg(0x808080);
                 e.style().grow = grow;
                 e.style().shrink = shrink;
                 e.style().basis = px(basis);
                 return e;
             };
             // In the first row the two bases of 50 leave 300 px free in 400. The grow factors sum
             // to 0.5, so only 150 px is handed out: 75 px each, giving 125 px per box.
             return root().flex_col().gap_px(4)
                 .child(Element::box().child(flex(0.25f, 1, 50)).child(flex(0.25f, 1, 50)))
                 .child(Element::box().child(flex(1, 0.5f, 300)).child(flex(0, 0.25f, 300)))
                 .child(Element::box().child(block(40, 20).relative().left(10).top(5)).child(block(40, 20).relative().right(6).bottom(3)));
         }},
        // A word too long for its box breaks anywhere where the style asks for it.
        {"overflow_wrap_anywhere", 400, 200,
         [] {
             // A long word under the anywhere style, in three places: on a 160 px box, on the
             // parent of a box capped at 120 px, and on a box beside a block in 100 px.
             return root().flex_col().items_start().gap_px(4)
                 .child(Element::box().w(px(160)).wrap_anywhere().child(txt("see C:\\Users\\Someone\\AppData\\Roaming\\launcher.log now")))
                 .child(Element::box().wrap_anywhere().child(Element::box().max_w(px(120)).child(txt("C:\\Games\\Prism\\instances"))))
                 .child(Element::box().w(px(100)).child(Element::box().wrap_anywhere().child(txt("abcdefghijklmnop"))).child(block(10, 10)));
         }},
        // Texts cut with an ellipsis keep one line and let their boxes shrink below them.
        {"text_overflow_ellipsis", 400, 200,
         [] {
             // Four ellipsis cases: a long line in 120 px, a short text beside a flexing sibling,
             // a text with a newline in a column allowed to shrink, and an empty text.
             return root().flex_col().items_start().gap_px(4)
                 .child(Element::box().w(px(120)).ellipsis().child(txt("a status line far too long for its box")))
                 .child(Element::box().w(px(300)).child(Element::box().min_w(px(0)).ellipsis().child(txt("short")))
                            .child(Element::box().flex_1().child(txt("beside"))))
                 .child(Element::box().w(px(200)).child(Element::box().flex_col().min_w(px(0)).child(
                            Element::box().ellipsis().child(txt("one two three four five six seven\neight"))))
                            .child(block(60, 10)))
                 .child(Element::box().ellipsis().child(txt("")));
         }},
        {"word_breaks", 600, 400,
         [] {
             // Words the window shows that break without a space: each as narrow as it can be,
             // and each shrunk to its min-content in a narrow row.
             Element narrow = Element::box().flex_col().items_start().gap_px(2);
             // Each word is also placed in a 60 px row beside a 10 px block.
             Element shrunk = Element::box().flex_col().items_start().gap_px(2);
             // The words carry hyphens, em dashes and the three-byte ellipsis at the start, middle
             // and end.
             for (const char* s : {"Re-detect", "Wyvernholme-SMP", "mod-57.jar SHA-1 a-1", "-1a -ab ab- a--b",
                                   "(-s) 12-34", "wyvernholme-pack/server-pack.zip", "v0.3.0 \u2014 x\u2014y",
                                   "Comprobando\u2026x Prism\u2026) Buscar Prism\u2026"}) {
                 narrow.child(Element::box().w(px(1)).child(txt(s)));
                 shrunk.child(Element::box().w(px(60)).flex_row().child(Element::box().child(txt(s))).child(block(10, 10)));
             }
             return root().text_size(10).line_h(12).gap_px(20).child(std::move(narrow)).child(std::move(shrunk));
         }},
        {"window_hero", 1100, 640, [] { return sample::window(0, 6, font); }},
        {"window_settings", 1100, 640, [] { return sample::window(1, 6, font); }},
        {"window_settings_small", 880, 560, [] { return sample::window(1, 2, font); }},
    };
    return all;
}

using golden::GoldenBox;
using golden::read_boxes;
using golden::read_text;

class LayoutGolden : public ::testing::TestWithParam<std::size_t> {};

// Exports the tree and requires that export to equal the committed page. It then lays out the same
// tree and compares each element's box and scroll range with the browser's.
TEST_P(LayoutGolden, MatchesBrowserBoxes) {
    load_test_font();
    const GoldenCase& c = cases()[GetParam()];
    Element tree = c.make();
    // The page is exported before any comparison, so regeneration and checking use the same
    // markup.
    std::string html = export_html(tree, c.width, c.height);
    fs::path page = data_dir / "layout" / (std::string(c.name) + ".html");
    if (const char* out = std::getenv("WYVERN_LAYOUT_EXPORT")) {
        // Regeneration mode (tools/layout/regen.py): write the pages, compare nothing.
        fs::create_directories(out);
        // Written as raw bytes under the case's own name in the export directory.
        std::ofstream(fs::path(out) / (std::string(c.name) + ".html"), std::ios::binary) << html;
        // In regeneration mode each case reports as skipped, not passed.
        GTEST_SKIP() << "exported";
    }
    // A committed page that differs from the current export means the stored boxes belong to an
    // older tree.
    ASSERT_EQ(read_text(page), html) << "tree changed: run tools/layout/regen.py";

    std::vector<GoldenBox> golden = read_boxes(data_dir / "layout" / (std::string(c.name) + ".boxes"));
    Renderer renderer;
    // Left empty, so no element is given a scroll offset.
    std::map<std::string, float> scroll;
    LayoutTree tree_layout = layout_tree(tree, {c.width, c.height, nullptr, &scroll}, renderer.text(), renderer.images());
    // Element counts must agree before any index from the file is used to look up a node.
    ASSERT_EQ(golden.size(), tree_layout.nodes.size());
    // The browser keeps positions in 1/64 px units.
    constexpr float tolerance = 1.0f / 32;
    for (const GoldenBox& g : golden) {
        // g.index picks the node, so the file's lines need not follow element order.
        const RectF& b = tree_layout.nodes[static_cast<std::size_t>(g.index)].box;
        // Each coordinate may differ by up to 1/32 px, two of the browser's steps. A 10.03 px
        // width against 10 passes, but 10.04 fails.
        EXPECT_TRUE(std::abs(b.x - g.x) <= tolerance && std::abs(b.y - g.y) <= tolerance && std::abs(b.w - g.w) <= tolerance &&
                    std::abs(b.h - g.h) <= tolerance)
            << c.name << " element " << g.index << " (" << tree_layout.nodes[static_cast<std::size_t>(g.index)].key << "): got " << b.x
            << " " << b.y << " " << b.w << " " << b.h << ", browser " << g.x << " " << g.y << " " << g.w << " " << g.h;
        // The browser reports scroll ranges in whole pixels.
        if (g.scroll >= 0) {
            // ±1 px allows for the browser's whole-pixel report of a fractional range.
            EXPECT_NEAR(tree_layout.nodes[static_cast<std::size_t>(g.index)].scroll_max, g.scroll, 1.0f) << c.name << " element " << g.index;
        }
    }
}

// Each instance is named after its case, as in Trees/LayoutGolden.MatchesBrowserBoxes/row_fixed.
INSTANTIATE_TEST_SUITE_P(Trees, LayoutGolden, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return std::string(cases()[info.param].name); });

// 600 seeds are checked in chunks of 100, which gives six test instances.
constexpr std::uint64_t random_seeds = 600;
constexpr std::uint64_t seeds_per_chunk = 100;

// 64-bit FNV-1a: starting from the standard offset basis, each byte is XORed in and then
// multiplied by the FNV prime. Empty input returns the basis itself.
std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// Hashes the markup with the viewport appended. std::to_string prints floats with six decimals, so
// a 400 by 300 viewport adds "400.000000x300.000000".
std::string page_hash(const random_trees::RandomTree& t) {
    // 16 hex digits plus the terminating NUL.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx",
                  static_cast<unsigned long long>(fnv1a(export_markup(t.root) + std::to_string(t.width) + "x" + std::to_string(t.height))));
    return buf;
}

// The expected boxes of one seed in element order, with scroll ranges only for elements that have
// one.
struct RandomGolden {
    std::string hash;
    std::vector<std::array<float, 4>> boxes;
    std::map<std::size_t, float> scroll;  // by element index
};

// random.boxes: "= seed hash" and then one "x y w h [sR]" line per element.
const std::map<std::uint64_t, RandomGolden>& random_goldens() {
    // Parsed once on first use. Blank and '#' lines are skipped, and an '=' line opens a seed's
    // entry and reads its hash. Box lines before the first '=' are dropped. A repeated seed reuses
    // its entry and appends more boxes to it.
    static const std::map<std::uint64_t, RandomGolden> all = [] {
        std::map<std::uint64_t, RandomGolden> out;
        std::ifstream in(data_dir / "layout" / "random.boxes");
        std::string line;
        RandomGolden* cur = nullptr;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream ls(line);
            if (line[0] == '=') {
                char eq;
                std::uint64_t seed;
                ls >> eq >> seed;
                cur = &out[seed];
                ls >> cur->hash;
                continue;
            }
            if (!cur) continue;
            std::array<float, 4> b{};
            ls >> b[0] >> b[1] >> b[2] >> b[3];
            std::string extra;
            // The range is keyed by the number of boxes read so far, which is this box's index: a
            // third box line ending " s40" stores 40 under index 2.
            if (ls >> extra && extra.size() > 1 && extra[0] == 's') cur->scroll[cur->boxes.size()] = std::stof(extra.substr(1));
            cur->boxes.push_back(b);
        }
        return out;
    }();
    return all;
}

// The parameter is a chunk number, not a seed.
class RandomLayout : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(RandomLayout, MatchesBrowserBoxes) {
    load_test_font();
    // Chunk 3, for example, checks seeds 300 to 399.
    const std::uint64_t first = GetParam() * seeds_per_chunk;
    if (const char* out = std::getenv("WYVERN_LAYOUT_EXPORT")) {
        // Regeneration mode: the first chunk writes every tree into one page and an index
        // of seeds and hashes in the same order.
        if (first != 0) GTEST_SKIP() << "exported by the first chunk";
        std::vector<ExportedTree> trees;
        std::string index;
        for (std::uint64_t seed = 0; seed < random_seeds; ++seed) {
            random_trees::RandomTree t = random_trees::make(seed, font);
            trees.push_back({export_markup(t.root), t.width, t.height});
            // One "seed hash" line per seed, in the same order as the trees in the page.
            index += std::to_string(seed) + " " + page_hash(t) + "\n";
        }
        fs::create_directories(out);
        std::ofstream(fs::path(out) / "random.html", std::ios::binary) << export_html_batch(trees);
        std::ofstream(fs::path(out) / "random.index", std::ios::binary) << index;
        GTEST_SKIP() << "exported";
    }
    const auto& goldens = random_goldens();
    // WYVERN_LAYOUT_SEED=N checks that seed alone and prints its tree and every box.
    const char* only = std::getenv("WYVERN_LAYOUT_SEED");
    // One renderer serves every seed in the chunk.
    Renderer renderer;
    int failed = 0;
    for (std::uint64_t seed = first; seed < first + seeds_per_chunk; ++seed) {
        // Seeds are compared as text, so WYVERN_LAYOUT_SEED=007 matches no seed. Chunks that do
        // not hold the chosen seed check nothing and pass.
        if (only && std::to_string(seed) != only) continue;
        random_trees::RandomTree t = random_trees::make(seed, font);
        auto found = goldens.find(seed);
        // A missing seed stops the whole chunk, whereas box differences are only counted.
        ASSERT_NE(found, goldens.end()) << "seed " << seed << " has no boxes: run tools/layout/regen.py";
        const RandomGolden& g = found->second;
        // The hash ties the stored boxes to this exact tree and viewport.
        ASSERT_EQ(g.hash, page_hash(t)) << "seed " << seed << ": the tree changed; run tools/layout/regen.py";
        std::map<std::string, float> scroll;
        LayoutTree lay = layout_tree(t.root, {t.width, t.height, nullptr, &scroll}, renderer.text(), renderer.images());
        ASSERT_EQ(g.boxes.size(), lay.nodes.size()) << "seed " << seed;
        if (only) std::printf("%s viewport %g x %g\n", export_markup(t.root).c_str(), t.width, t.height);
        std::ostringstream misses;
        int count = 0;
        for (std::size_t i = 0; i < g.boxes.size(); ++i) {
            const RectF& b = lay.nodes[i].box;
            const auto& e = g.boxes[i];
            // Half a pixel per coordinate, looser than the hand-made cases.
            bool box_ok = std::abs(b.x - e[0]) <= 0.5f && std::abs(b.y - e[1]) <= 0.5f && std::abs(b.w - e[2]) <= 0.5f &&
                          std::abs(b.h - e[3]) <= 0.5f;
            auto sc = g.scroll.find(i);
            // Elements without a stored range are judged on their box alone.
            bool scroll_ok = sc == g.scroll.end() || std::abs(lay.nodes[i].scroll_max - sc->second) <= 1.0f;
            // Lists every element with the computed values first and the browser's second, marking
            // any mismatch DIFF.
            if (only)
                std::printf("%zu %s: %g %g %g %g s%g | %g %g %g %g%s\n", i, box_ok && scroll_ok ? "ok  " : "DIFF", b.x, b.y, b.w,
                            b.h, lay.nodes[i].scroll_max, e[0], e[1], e[2], e[3],
                            sc == g.scroll.end() ? "" : (" s" + std::to_string(sc->second)).c_str());
            if (box_ok && scroll_ok) continue;
            // Only the first four misses are described, but count keeps every one.
            if (count++ < 4) {
                misses << "\n  element " << i << ": got " << b.x << " " << b.y << " " << b.w << " " << b.h;
                if (sc != g.scroll.end()) misses << " s" << lay.nodes[i].scroll_max;
                misses << ", browser " << e[0] << " " << e[1] << " " << e[2] << " " << e[3];
                if (sc != g.scroll.end()) misses << " s" << sc->second;
            }
        }
        // Each differing seed adds its own failure, so a chunk reports every bad seed rather than
        // just the first.
        if (count) {
            ++failed;
            ADD_FAILURE() << "seed " << seed << ": " << count << " boxes differ" << misses.str();
        }
    }
    // failed counts those seeds, so any of them also fails the chunk as a whole.
    EXPECT_EQ(failed, 0);
}

// Six instances, for chunks 0 to 5.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomLayout, ::testing::Range<std::uint64_t>(0, random_seeds / seeds_per_chunk));

}  // namespace
}  // namespace wyvern::kit::qt
