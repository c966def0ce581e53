#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Shared by the fuzz programs: each defines LLVMFuzzerTestOneInput and checks, besides "no
// crash", the property its reader promises.
namespace wyvern::fuzz {

// A property that does not hold ends the run like a crash, so libFuzzer keeps the input.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property does not hold: %s\n", what);
    std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The reader's errors are one line ending in " at line L column C".
inline bool is_reader_message(std::string_view message) {
    if (message.find('\n') != std::string_view::npos) return false;
    auto at = message.rfind(" at line ");
    if (at == std::string_view::npos) return false;
    auto rest = message.substr(at + 9);
    auto digits = [](std::string_view& s) {
        std::size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
        s.remove_prefix(n);
        return n > 0;
    };
    if (!digits(rest) || !rest.starts_with(" column ")) return false;
    rest.remove_prefix(8);
    return digits(rest) && rest.empty();
}

}  // namespace wyvern::fuzz
