#include "prism/instance_files.hpp"

namespace wyvern::prism {
namespace {

// The program's own picture (assets/program-icon.png), which is also the executable's icon.
constexpr unsigned char kIconPng[] = {
#include "program_icon.inc"
};

}  // namespace

std::span<const unsigned char> prism_icon_png() { return kIconPng; }

}  // namespace wyvern::prism
