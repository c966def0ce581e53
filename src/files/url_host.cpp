/*
 * Turns the host text of an http or https URL into its serialized form. A bracketed host is parsed
 * by parse_ipv6 into eight 16-bit pieces and written back by serialize_ipv6 with the longest zero
 * run shortened. Any other host is percent-decoded, read back as UTF-8 and passed to
 * domain_to_ascii label by label: plain ASCII labels are lower-cased, the rest go through libidn2,
 * and every "xn--" label is checked by decoding and re-encoding it. If the ASCII result ends in a
 * numeric label, parse_ipv4 must accept it as an address, and its dotted-decimal form is returned
 * instead.
 */
#include "files/url_host.hpp"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/text.hpp"

namespace wyvern::files {
namespace {

using Ipv6 = std::array<std::uint16_t, 8>;

// The reader returns this past the end of the input; it lies above every Unicode code point, so no
// character test matches it.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only meaningful for a character that is_hex accepts; anything else falls into the upper-case
// branch.
unsigned hex_value(char32_t c) {
    return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

std::string code_point_name(char32_t c) {
    char text[16];
    // At least four upper-case hex digits, so NULL is named "U+0000".
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// U+0000 NULL, tab, LF, CR, space, # / : < > ? @ [ \ ] ^ |, the other C0 controls, % and DELETE.
bool is_forbidden_domain_code_point(char32_t c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
        case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Always yields at least one part: empty text gives one empty part, and a trailing separator gives
// a trailing empty part, so "a.b." splits into "a", "b" and "".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// ---- IPv6 ------------------------------------------------------------------------------

Result<Ipv6> parse_ipv6(std::u32string_view input) {
    // The pieces are filled from the left; a "::" only records where the zeros go, and the pieces
    // after it are moved to the end once the whole input has been read.
    Ipv6 address{};
    int piece_index = 0;
    std::optional<int> compress;
    std::size_t pointer = 0;
    // Reads the current code point, or kEof past the end, so every look-ahead stays in range.
    auto c = [&] { return pointer < input.size() ? input[pointer] : kEof; };

    // A leading colon is only allowed as "::". It takes up piece 0 at once, so compress is 1.
    if (c() == ':') {
        if (pointer + 1 >= input.size() || input[pointer + 1] != ':')
            return fail("IPv6-invalid-compression: the IPv6 address starts with a single ':'");
        pointer += 2;
        compress = ++piece_index;
    }
    while (c() != kEof) {
        if (piece_index == 8) return fail("IPv6-too-many-pieces: the IPv6 address has more than eight pieces");
        // A colon where a piece should begin is the second colon of a "::" in the middle, because
        // the first one was consumed after the preceding piece.
        if (c() == ':') {
            if (compress) return fail("IPv6-multiple-compression: the IPv6 address has more than one '::'");
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Reads at most four hex digits. A fifth is left in place and then fails as an invalid
        // code point below.
        while (length < 4 && is_hex(c())) {
            value = value * 0x10 + hex_value(c());
            ++pointer;
            ++length;
        }
        if (c() == '.') {
            if (length == 0)
                return fail("IPv4-in-IPv6-invalid-code-point: the IPv4 part of the IPv6 address is malformed");
            // The digits just read as hex are rewound so they can be read again as the first
            // decimal number of the dotted part.
            pointer -= length;
            // The four dotted numbers fill two pieces, so they must begin at piece 6 or earlier.
            if (piece_index > 6)
                return fail("IPv4-in-IPv6-too-many-pieces: the IPv4 part of the IPv6 address comes after "
                            "more than six pieces");
            int numbers_seen = 0;
            while (c() != kEof) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return fail("IPv4-in-IPv6-invalid-code-point: the IPv4 part of the IPv6 address is "
                                    "malformed");
                }
                if (!is_digit(c()))
                    return fail("IPv4-in-IPv6-invalid-code-point: the IPv4 part of the IPv6 address is malformed");
                while (is_digit(c())) {
                    unsigned number = c() - '0';
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return fail("IPv4-in-IPv6-invalid-code-point: a number of the IPv4 part of the IPv6 "
                                    "address has a leading zero");
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return fail("IPv4-in-IPv6-out-of-range-part: a number of the IPv4 part of the IPv6 "
                                    "address is above 255");
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4)
                return fail("IPv4-in-IPv6-too-few-parts: the IPv4 part of the IPv6 address has fewer than "
                            "four numbers");
            // A dotted part can only end the address, so reading stops here.
            break;
        }
        if (c() == ':') {
            ++pointer;
            // A colon is accepted after a piece only when more input follows it.
            if (c() == kEof) return fail("IPv6-invalid-code-point: the IPv6 address ends with ':'");
        } else if (c() != kEof) {
            return fail("IPv6-invalid-code-point: the IPv6 address holds " + code_point_name(c()));
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces read after "::" to the end. For "1::2", compress is 2 and piece_index is 3,
    // so one swap moves address[2] into address[7], giving 1:0:0:0:0:0:0:2.
    if (compress) {
        int swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::" every one of the eight pieces must have been written.
        return fail("IPv6-too-few-pieces: the IPv6 address has fewer than eight pieces and no '::'");
    }
    return address;
}

// The first piece of the longest run of two or more zero pieces (the first such run on a tie).
std::optional<int> compressed_piece_index(const Ipv6& address) {
    std::optional<int> longest_index;
    // Starting at 1 means a lone zero piece never counts as a run. The strict comparisons keep the
    // earlier run when two are equally long.
    int longest_size = 1;
    std::optional<int> found_index;
    int found_size = 0;
    for (int i = 0; i < 8; ++i) {
        if (address[i] != 0) {
            if (found_size > longest_size) {
                longest_index = found_index;
                longest_size = found_size;
            }
            found_index.reset();
            found_size = 0;
        } else {
            if (!found_index) found_index = i;
            ++found_size;
        }
    }
    // Compares a run that reaches the last piece, since the loop only closes runs when it meets a
    // non-zero piece.
    return found_size > longest_size ? found_index : longest_index;
}

std::string serialize_ipv6(const Ipv6& address) {
    std::string output = "[";
    std::optional<int> compress = compressed_piece_index(address);
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        // The colon is already there after the previous piece, so one more makes "::". At piece 0
        // both colons are written. Zeros after it are then skipped, so [1,0,0,0,0,0,0,0] becomes
        // "[1::]".
        if (compress == i) {
            output += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char piece[8];
        std::snprintf(piece, sizeof piece, "%x", static_cast<unsigned>(address[i]));
        output += piece;
        if (i != 7) output += ':';
    }
    return output + "]";
}

// ---- IPv4 ------------------------------------------------------------------------------

// Numbers of any length are read; only whether they exceed 2^32 matters, so they saturate.
constexpr std::uint64_t kNumberCeiling = std::uint64_t{1} << 40;

// A decimal, "0x" hexadecimal or "0" octal number; none when the text is not one.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    // "0x" with no digits after it is read as zero, since the loop below has nothing to reject.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t output = 0;
    for (char ch : input) {
        auto c = static_cast<char32_t>(static_cast<unsigned char>(ch));
        if (!is_hex(c)) return std::nullopt;
        unsigned digit = hex_value(c);
        if (digit >= radix) return std::nullopt;
        // Saturating keeps output * radix from overflowing however many digits follow. Any value
        // at the ceiling still fails every range check below.
        output = std::min(output * radix + digit, kNumberCeiling);
    }
    return output;
}

bool ends_in_a_number(std::string_view input) {
    auto parts = split(input, '.');
    // One trailing dot is ignored, but a text that is empty altogether does not end in a number.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // A run of decimal digits counts even when it is not a valid number, such as "09", so that
    // parse_ipv4 reports the failure.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
    auto parts = split(input, '.');
    // One trailing empty part from a final dot is dropped, so "1.2.3.4." has four parts.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("IPv4-too-many-parts: the IPv4 address has more than four parts");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return fail("IPv4-non-numeric-part: a part of the IPv4 address is not a number");
        numbers.push_back(*number);
    }
    // Every part except the last must fit in one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail("IPv4-out-of-range-part: a part of the IPv4 address is above 255");
    // The last part fills the bytes the others left. With three parts it must be below 1 << 16, so
    // "192.168.1" ends with 0.1 and becomes 192.168.0.1.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return fail("IPv4-out-of-range-part: the last part of the IPv4 address is too large");

    std::uint64_t ipv4 = numbers.back();
    // Part i goes into byte 3 - i from the right, so "0x7f.1" becomes 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return std::to_string((ipv4 >> 24) & 0xFF) + "." + std::to_string((ipv4 >> 16) & 0xFF) + "." +
           std::to_string((ipv4 >> 8) & 0xFF) + "." + std::to_string(ipv4 & 0xFF);
}

// ---- Domain to ASCII -------------------------------------------------------------------

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

Error idna_error(int rc) {
    return Error(std::string("domain-to-ASCII: the host is not a valid domain name (") + idn2_strerror(rc) + ")");
}

// UTS #46 mapping, normalisation, checks and Punycode of labels that are not plain ASCII.
// A-labels in the output are left to the caller to check.
Result<std::string> idna_to_ascii(const std::string& utf8) {
    char* raw = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(utf8.c_str()),
                            reinterpret_cast<std::uint8_t**>(&raw), IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP);
    // Owns libidn2's output from here on, so it is released on the error return as well as after
    // the copy.
    std::unique_ptr<char, Idn2Free> out(raw);
    if (rc != IDN2_OK) return fail(idna_error(rc));
    return std::string(out.get());
}

// RFC 3492 decoding of what follows "xn--". Any ASCII character may stand as a basic code
// point, as UTS #46 reads it (libidn2's own decoder takes letters, digits and hyphens only).
std::optional<std::u32string> punycode_decode(std::string_view input) {
    // The Punycode parameters of RFC 3492.
    constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
    constexpr std::uint32_t kMax = 0xFFFFFFFF;
    auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / kDamp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((kBase - kTmin) * kTmax) / 2) {
            delta /= kBase - kTmin;
            k += kBase;
        }
        return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
    };

    std::u32string output;
    std::size_t in = 0;
    // Everything before the last hyphen is copied as basic code points and must be ASCII. A label
    // with no hyphen is all deltas.
    if (std::size_t delimiter = input.rfind('-'); delimiter != std::string_view::npos && delimiter > 0) {
        for (char ch : input.substr(0, delimiter)) {
            if (static_cast<unsigned char>(ch) >= 0x80) return std::nullopt;
            output += static_cast<char32_t>(ch);
        }
        in = delimiter + 1;
    }
    // Decoding starts from the first non-ASCII code point, with the initial bias.
    std::uint32_t n = 0x80, i = 0, bias = 72;
    while (in < input.size()) {
        std::uint32_t old_i = i, w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input.size()) return std::nullopt;
            char ch = input[in++];
            std::uint32_t digit = ch >= '0' && ch <= '9'   ? ch - '0' + 26
                                  : ch >= 'a' && ch <= 'z' ? ch - 'a'
                                  : ch >= 'A' && ch <= 'Z' ? ch - 'A'
                                                           : kBase;
            // Fails when a character is not a base-36 digit, or when adding digit * w would pass
            // 2^32 - 1.
            if (digit >= kBase || digit > (kMax - i) / w) return std::nullopt;
            i += digit * w;
            std::uint32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
            // A digit below the threshold t ends the variable-length number.
            if (digit < t) break;
            if (w > kMax / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, points, old_i == 0);
        // n must not wrap when the decoded delta is added.
        if (i / points > kMax - n) return std::nullopt;
        n += i / points;
        i %= points;
        // A decoded point must be non-ASCII, at most U+10FFFF and not a surrogate.
        if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        // i is the insertion position within the output decoded so far; it moves past the new
        // point for the next delta.
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

// An A-label ("xn--" and Punycode, lower case) stands for a Unicode label that must itself
// be valid: not all ASCII, not "xn--" again, and left unchanged by the mapping (which is what
// mapping it back to an A-label and getting the same text proves).
Result<> check_a_label(std::string_view label) {
    const Error invalid("domain-to-ASCII: the host holds an invalid A-label");
    // libidn2 makes no A-label longer than 63 characters, so a longer one cannot match below;
    // refusing it first also keeps the quadratic decoding short.
    if (label.size() > 63) return fail("domain-to-ASCII: the host holds an A-label longer than 63 characters");
    // The caller passes only labels that start with "xn--", so those four characters can be
    // skipped.
    auto unicode = punycode_decode(label.substr(4));
    if (!unicode) return fail(invalid);
    std::string utf8;
    bool has_non_ascii = false;
    for (char32_t c : *unicode) {
        platform::append_utf8(utf8, c);
        has_non_ascii |= c >= 0x80;
    }
    // The prefix check ignores case, so a decoded label beginning "XN--" is refused too.
    if (!has_non_ascii || platform::ascii_lower(std::string_view(utf8).substr(0, 4)) == "xn--") return fail(invalid);
    auto again = idna_to_ascii(utf8);
    if (!again) return fail(std::move(again.error()));
    // The comparison is exact, so an A-label is also refused when it is not in the lower case that
    // libidn2 produces.
    if (*again != label) return fail(invalid);
    return {};
}

// The ASCII full stop plus the ideographic, fullwidth and halfwidth ideographic full stops.
bool is_label_separator(char32_t c) { return c == U'.' || c == U'\u3002' || c == U'\uFF0E' || c == U'\uFF61'; }

// Unicode ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, CheckBidi and
// CheckJoiners on, non-transitional. Labels go one at a time: an ASCII label without "xn--"
// maps to its lower case, so only the others need libidn2 (whose DNS length limits then bind
// only where the Unicode labels are).
Result<std::string> domain_to_ascii(std::u32string_view domain) {
    std::string result;
    std::size_t start = 0;
    // Runs one step past the end so the last label, possibly empty, is handled at i ==
    // domain.size().
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i < domain.size() && !is_label_separator(domain[i])) continue;
        std::u32string_view label = domain.substr(start, i - start);
        start = i + 1;

        std::string utf8;
        bool ascii = true;
        for (char32_t c : label) {
            platform::append_utf8(utf8, c);
            ascii &= c < 0x80;
        }
        std::string mapped;
        if (ascii) {
            // An ASCII label skips libidn2. An "XN--" label becomes "xn--" here and is then
            // checked below.
            mapped = platform::ascii_lower(utf8);
        } else {
            auto converted = idna_to_ascii(utf8);
            if (!converted) return fail(std::move(converted.error()));
            mapped = std::move(*converted);
        }
        // libidn2 leaves an A-label alone, also one that the mapping produced ("ｘｎ--" ...).
        for (std::string_view part : split(mapped, '.'))
            if (part.starts_with("xn--"))
                if (auto r = check_a_label(part); !r) return fail(std::move(r.error()));
        // i exceeds the label length only when start was above zero, so a dot goes before every
        // label but the first. Empty labels are kept, so "a..b." stays "a..b.".
        if (i > label.size()) result += '.';
        result += mapped;
    }
    // Only happens when the host maps to nothing at all, such as empty input; "." gives ".".
    if (result.empty()) return fail("domain-to-ASCII: the host is empty once mapped");
    for (char ch : result) {
        auto c = static_cast<char32_t>(static_cast<unsigned char>(ch));
        // Checked on the mapped text, because the mapping can produce characters that the input
        // did not hold.
        if (is_forbidden_domain_code_point(c))
            return fail("domain-invalid-code-point: the host holds " + code_point_name(c));
    }
    return result;
}

}  // namespace

Result<std::string> parse_special_host(std::u32string_view input) {
    // Only a leading '[' makes the host an IPv6 address; the brackets are removed before parsing.
    if (!input.empty() && input.front() == '[') {
        if (input.size() == 1 || input.back() != ']')
            return fail("IPv6-unclosed: the IPv6 address has no closing ']'");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail(std::move(address.error()));
        return serialize_ipv6(*address);
    }

    // Percent-decode the UTF-8 form, then read it back as UTF-8: a decoded byte sequence that
    // is not UTF-8 would be U+FFFD, which no domain may hold.
    std::string encoded;
    for (char32_t c : input) platform::append_utf8(encoded, c);
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // Decodes "%" only when two hex digits follow it; any other "%" stays as it is and later
        // fails the forbidden-code-point check.
        if (encoded[i] == '%' && i + 2 < encoded.size() && is_hex(static_cast<unsigned char>(encoded[i + 1])) &&
            is_hex(static_cast<unsigned char>(encoded[i + 2]))) {
            bytes += static_cast<char>(hex_value(static_cast<unsigned char>(encoded[i + 1])) * 16 +
                                       hex_value(static_cast<unsigned char>(encoded[i + 2])));
            i += 2;
        } else {
            bytes += encoded[i];
        }
    }
    // Decoded bytes are joined with their neighbours before reading, so "%C3%A9" becomes one code
    // point.
    auto domain = platform::decode_utf8(bytes);
    if (!domain) return fail("domain-to-ASCII: the percent-decoded host is not UTF-8");
    // libidn2 reads C strings; a NULL fails the forbidden-code-point rule whatever the mapping.
    if (domain->find(U'\0') != std::u32string::npos)
        return fail("domain-invalid-code-point: the host holds " + code_point_name(0));

    auto ascii = domain_to_ascii(*domain);
    if (!ascii) return fail(std::move(ascii.error()));
    // A host ending in a number must then be a valid IPv4 address; "foo.1" fails here instead of
    // passing as a domain.
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return std::move(*ascii);
}

}  // namespace wyvern::files
