#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace wyvern::files {

// The host of an http or https URL as browsers read it: "[...]" is an IPv6 address; anything
// else is percent-decoded, mapped to ASCII (IDNA with UTS #46 non-transitional processing,
// through libidn2), and read as an IPv4 address when its last label is a number. Returns the
// serialized host: a lower-case domain, dotted-decimal IPv4 or the shortest bracketed IPv6.
// The input is the host text as written (code points); errors name the URL Standard's
// validation error.
Result<std::string> parse_special_host(std::u32string_view input);

}  // namespace wyvern::files
