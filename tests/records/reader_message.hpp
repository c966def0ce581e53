#pragma once

#include <regex>
#include <string>

#include "platform/error.hpp"

namespace wyvern::records::testing {

// The reader's message without its " at line L column C" suffix, or "ok" for a success.
template <class T>
std::string message_of(const Result<T>& result) {
    if (result) return "ok";
    static const std::regex position(" at line [0-9]+ column [0-9]+$");
    return std::regex_replace(result.error().message(), position, "");
}

}  // namespace wyvern::records::testing
