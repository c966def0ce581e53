#pragma once

#include <string>

#include "ui/kit/element.hpp"

namespace wyvern::ui::kit {

// Writes the tree as an HTML page with the same CSS semantics, for checking the layout
// against a browser: every element is a div carrying data-i, its depth-first index, inside
// a relative viewport of the given size. A script in the page writes each element's border
// box ("i x y w h" per line) into <pre id="boxes"> once the fonts have loaded. The token
// WYVERN_FONT_URL in the page stands for the test font's address, filled in by the caller.
std::string export_html(const Element& root, float viewport_width, float viewport_height);

}  // namespace wyvern::ui::kit
