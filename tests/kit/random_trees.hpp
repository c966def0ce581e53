#pragma once

// Random element trees within what the layout engine promises to lay out as a browser does:
// rows and columns, wrapping rows, gaps, padding, borders, margins, px / % / auto sizes, min
// and max, grow / shrink / basis, relative and absolute boxes, hidden and scroll-y overflow,
// and text in the test font. The same seed gives the same tree on every machine.
#include <cstdint>

#include "kit/element.hpp"

namespace wyvern::kit::random_trees {

struct RandomTree {
    Element root;
    float width = 0, height = 0;  // the viewport
};

RandomTree make(std::uint64_t seed, const char* font_family);

}  // namespace wyvern::kit::random_trees
