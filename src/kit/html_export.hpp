#pragma once

#include <string>
#include <vector>

#include "kit/element.hpp"

namespace wyvern::kit {

// Writes the tree as an HTML page with the same CSS semantics, for checking the layout
// against a browser: every element is a div carrying data-i, its depth-first index, inside
// a relative viewport of the given size. A script in the page writes each element's border
// box ("i x y w h" per line, with " sR" appended for a scroll-y element whose scroll range is
// R) into <pre id="boxes"> once the fonts have loaded. The token
// WYVERN_FONT_URL in the page stands for the test font's address, filled in by the caller.
std::string export_html(const Element& root, float viewport_width, float viewport_height);

// The tree's elements alone, as they stand inside the viewport of export_html.
std::string export_markup(const Element& root);

struct ExportedTree {
    std::string markup;  // from export_markup
    float width = 0, height = 0;
};
// Many trees in one page, each in its own viewport. The script writes "= k" for the k-th
// viewport, then one "x y w h" line per element in index order, with " sR" appended for a
// scroll-y element whose scroll range is R.
std::string export_html_batch(const std::vector<ExportedTree>& trees);

}  // namespace wyvern::kit
