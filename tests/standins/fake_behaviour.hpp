#pragma once

// What a launcher stand-in does besides logging its run, carried at the end of its own file
// (after the program image, which the loader ignores), so every copy of the bytes behaves alike.
// Written by the tests' fake executables, read by the stand-in; standard library only.

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wyvern::standin {

struct Behaviour {
    int exit_code = 0;
    unsigned sleep_ms = 0;
    std::string log;  // UTF-8; empty: the stand-in's own log
    std::string stderr_text;
};

inline constexpr std::string_view kBehaviourMark = "WYVFAKE1";
inline constexpr std::size_t kLengthDigits = 10;

// The fields, then the payload's length in fixed digits, then the mark.
inline std::string behaviour_trailer(const Behaviour& b) {
    std::string payload = std::to_string(b.exit_code) + "\n" + std::to_string(b.sleep_ms) + "\n" +
                          std::to_string(b.log.size()) + "\n" + b.log + b.stderr_text;
    std::string length = std::to_string(payload.size());
    return payload + std::string(kLengthDigits - length.size(), '0') + length + std::string(kBehaviourMark);
}

// The behaviour at the end of `file`; none when it carries none.
inline std::optional<Behaviour> behaviour_of(std::string_view file) {
    const std::size_t tail = kLengthDigits + kBehaviourMark.size();
    if (file.size() < tail || !file.ends_with(kBehaviourMark)) return std::nullopt;
    std::size_t length = 0;
    const char* digits = file.data() + file.size() - tail;
    if (std::from_chars(digits, digits + kLengthDigits, length).ptr != digits + kLengthDigits) return std::nullopt;
    if (length > file.size() - tail) return std::nullopt;
    std::string_view rest = file.substr(file.size() - tail - length, length);
    auto field = [&rest](auto& out) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return false;
        const bool ok = std::from_chars(rest.data(), rest.data() + end, out).ptr == rest.data() + end;
        rest.remove_prefix(end + 1);
        return ok;
    };
    Behaviour b;
    std::size_t log_size = 0;
    if (!field(b.exit_code) || !field(b.sleep_ms) || !field(log_size) || log_size > rest.size()) return std::nullopt;
    b.log = std::string(rest.substr(0, log_size));
    b.stderr_text = std::string(rest.substr(log_size));
    return b;
}

}  // namespace wyvern::standin
