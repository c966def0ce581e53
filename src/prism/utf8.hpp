#pragma once

#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace wyvern::prism {

using platform::is_valid_utf8;

// Ill-formed sequences replaced by U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);

}  // namespace wyvern::prism
