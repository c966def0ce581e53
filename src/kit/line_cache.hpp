#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace wyvern::kit {

// What a host prepared to paint one line of text, by the line, per font.
template <class Prepared>
using LineCache = std::map<std::string, Prepared, std::less<>>;

// The line's entry, made by `prepare` when missing. Changing texts (progress lines) come and
// go: past a bound the kept lines start over.
template <class Prepared, class Prepare>
const Prepared& cached_line(LineCache<Prepared>& lines, const std::string& line, Prepare&& prepare) {
    auto found = lines.find(line);
    if (found != lines.end()) return found->second;
    constexpr std::size_t lines_kept = 1024;
    if (lines.size() >= lines_kept) lines.clear();
    return lines.emplace(line, prepare()).first->second;
}

}  // namespace wyvern::kit
