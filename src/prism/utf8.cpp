#include "prism/utf8.hpp"

namespace wyvern::prism {
namespace {

// How long a sequence led by `b` is, or 0 when `b` can lead none.
std::size_t lead_length(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Length of the ill-formed part at `i` that one U+FFFD stands for: the lead byte and every
// following byte that could still have completed it. A prefix could be completed exactly
// when padding it with continuation bytes 0x80 makes a well-formed sequence.
std::size_t invalid_part_at(std::string_view s, std::size_t i) {
    const std::size_t len = lead_length(static_cast<unsigned char>(s[i]));
    std::size_t part = 1;
    while (part + 1 < len && i + part < s.size()) {
        std::string probe(s.substr(i, part + 1));
        probe.append(len - part - 1, '\x80');
        if (!is_valid_utf8(probe)) break;
        ++part;
    }
    return part;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = lead_length(static_cast<unsigned char>(bytes[i]));
        if (len != 0 && is_valid_utf8(bytes.substr(i, len))) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid_part_at(bytes, i);
        }
    }
    return out;
}

}  // namespace wyvern::prism
