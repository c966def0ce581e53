/*
 * Reads JSON from a borrowed string_view one token at a time. A single cursor, pos_, moves forward
 * as callers peek a value's kind and then call the matching read, skip or container method.
 * Containers are opened with begin_object or begin_array and walked with next_key or next_element,
 * passing first=true only on the first call. enter and the closing brackets keep depth_ counted
 * against max_depth_. Every error is built from an offset into the text and turned into a line and
 * column, and the free functions at the end render found values as message text.
 */
#include "records/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace wyvern::records::json {
namespace {

// Only JSON's four white-space bytes; form feed and other Unicode spaces are not skipped.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponent of the leading significant digit of a number text known to be non-zero;
// tells an overflowing double from an underflowing one.
long long leading_exponent(std::string_view text) {
    std::size_t i = 0;
    if (text[i] == '-') ++i;
    long long int_digits = 0;
    long long first_nonzero = -1;
    long long index = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++index, ++int_digits) {
        if (first_nonzero < 0 && text[i] != '0') first_nonzero = index;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && is_digit(text[i]); ++i, ++index) {
            if (first_nonzero < 0 && text[i] != '0') first_nonzero = index;
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        // skip_number has already guaranteed that a digit follows the sign, and that the rest of
        // the text is digits.
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            // Accumulation stops past a billion, so a long exponent cannot overflow; such a size
            // already settles the sign of the result.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return int_digits - 1 - first_nonzero + exponent;
}

}  // namespace

Reader::Reader(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

Error Reader::error_at(std::size_t offset, std::string_view message) const {
    if (offset > text_.size()) offset = text_.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return Error(fmt::format("{} at line {} column {}", message, line, offset - line_start + 1));
}

void Reader::skip_ws() {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Skips white space but consumes nothing else, classifying by the first byte alone. So "nul" peeks
// as Null and fails only when read_null compares the letters.
Result<Kind> Reader::peek() {
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a value"));
    switch (text_[pos_]) {
        case 'n': return Kind::Null;
        case 't':
        case 'f': return Kind::Bool;
        case '"': return Kind::String;
        case '[': return Kind::Array;
        case '{': return Kind::Object;
        default:
            if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::Number;
            return fail(error("expected value"));
    }
}

// Compares byte by byte, so a mismatch is reported at the first wrong byte. Nothing after the word
// is checked: in "nullx" the x is left for the caller's next step to reject.
Result<> Reader::read_literal(std::string_view word) {
    for (char c : word) {
        if (pos_ >= text_.size()) return fail(error("EOF while parsing a value"));
        if (text_[pos_] != c) return fail(error("expected ident"));
        ++pos_;
    }
    return {};
}

Result<> Reader::read_null() {
    skip_ws();
    return read_literal("null");
}

// Any value not starting with 't' is tried as "false", so a wrong first byte reports "expected
// ident".
Result<bool> Reader::read_bool() {
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == 't') {
        if (auto r = read_literal("true"); !r) return fail(r.error());
        return true;
    }
    if (auto r = read_literal("false"); !r) return fail(r.error());
    return false;
}

// Follows JSON's number grammar: no leading zero before more digits ("01" fails), at least one
// digit after a point, and at least one after an exponent mark with its optional sign. A missing
// first digit is reported at the number's start; other faults at the offending byte.
Result<> Reader::skip_number() {
    const std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a value"));
    if (text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) return fail(error("invalid number"));
    } else if (is_digit(text_[pos_])) {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    } else {
        return fail(error_at(start, "invalid number"));
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail(error("invalid number"));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail(error("invalid number"));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    return {};
}

// Picks the narrowest type. "42" is Unsigned; "-9223372036854775808" has magnitude 2^63 and
// becomes Negative with the int64 minimum; "-0" and "18446744073709551616" fall through to Float.
Result<Number> Reader::read_number() {
    skip_ws();
    const std::size_t start = pos_;
    if (auto r = skip_number(); !r) return fail(r.error());
    const std::string_view number = text_.substr(start, pos_ - start);
    const bool negative = number.front() == '-';
    const std::string_view digits = negative ? number.substr(1) : number;

    Number out;
    // Only text with no fraction or exponent tries the integer path; "1.0" and "1e2" are always
    // Float.
    if (digits.find_first_of(".eE") == std::string_view::npos) {
        std::uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (ec == std::errc{} && end == digits.data() + digits.size()) {
            if (!negative) {
                out.type = Number::Type::Unsigned;
                out.unsigned_value = magnitude;
                return out;
            }
            // Minus zero and magnitudes beyond the signed range read as doubles.
            constexpr auto kMinMagnitude = std::uint64_t{1} << 63;
            if (magnitude != 0 && magnitude <= kMinMagnitude) {
                out.type = Number::Type::Negative;
                out.negative_value = magnitude == kMinMagnitude
                                         ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
                return out;
            }
        }
    }
    out.type = Number::Type::Float;
    // Parses the full text including any minus sign, which from_chars accepts for floating point.
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out.float_value);
    if (ec == std::errc::result_out_of_range) {
        // Overflow is an error, while underflow such as "1e-400" becomes a zero that keeps the
        // number's sign.
        if (leading_exponent(number) >= 0) return fail(error_at(start, "number out of range"));
        out.float_value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || end != number.data() + number.size()) {
        return fail(error_at(start, "invalid number"));
    }
    return out;
}

// Exactly four hex digits of either case, accumulated most significant first. A bad digit or end
// of text is reported at that byte.
Result<std::uint32_t> Reader::read_hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ >= text_.size()) return fail(error("EOF while parsing a string"));
        const char c = text_[pos_];
        std::uint32_t digit;
        if (is_digit(c)) digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else return fail(error("invalid escape"));
        value = value * 16 + digit;
        ++pos_;
    }
    return value;
}

// Reads the string at pos_ (opening quote included); `out` may be null when only checking.
Result<> Reader::scan_string(std::string* out) {
    // The inner loop copies runs of plain ASCII at once and stops at a quote, a backslash, a
    // control byte or a non-ASCII byte, each handled below.
    ++pos_;  // opening quote
    while (true) {
        const std::size_t run_start = pos_;
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++pos_;
        }
        if (out) out->append(text_.substr(run_start, pos_ - run_start));
        if (pos_ >= text_.size()) return fail(error("EOF while parsing a string"));
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return {};
        }
        // Raw control bytes are rejected; they may appear only as escapes.
        if (c < 0x20) return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (c >= 0x80) {
            // Multi-byte sequences hold no ASCII byte, so a run of non-ASCII bytes is checked whole.
            std::size_t run_end = pos_;
            while (run_end < text_.size() && static_cast<unsigned char>(text_[run_end]) >= 0x80) ++run_end;
            const std::string_view run = text_.substr(pos_, run_end - pos_);
            // An invalid run is reported at its first byte, since pos_ has not yet moved past it.
            if (!platform::is_valid_utf8(run)) return fail(error("invalid unicode code point"));
            if (out) out->append(run);
            pos_ = run_end;
            continue;
        }
        // Escape.
        ++pos_;
        if (pos_ >= text_.size()) return fail(error("EOF while parsing a string"));
        const char e = text_[pos_++];
        char simple = 0;
        switch (e) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': break;
            // Reported at the escape letter, which pos_ has already passed.
            default: return fail(error_at(pos_ - 1, "invalid escape"));
        }
        if (simple) {
            if (out) *out += simple;
            continue;
        }
        auto unit = read_hex4();
        if (!unit) return fail(unit.error());
        std::uint32_t cp = *unit;
        // A low surrogate with no high surrogate before it is rejected, with the message text as
        // it stands.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return fail(error("unexpected end of hex escape"));
            pos_ += 2;
            auto low = read_hex4();
            if (!low) return fail(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        // Encodes the code point back into UTF-8, so escapes and raw characters give the same
        // output bytes.
        if (out) platform::append_utf8(*out, static_cast<char32_t>(cp));
    }
}

Result<std::string> Reader::read_string() {
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a value"));
    if (text_[pos_] != '"') return fail(error("expected string"));
    std::string out;
    if (auto r = scan_string(&out); !r) return fail(r.error());
    return out;
}

// Consumes the opening bracket. The matching decrement happens when next_key or next_element
// consumes the closer, so depth_ stays balanced only if a container is walked to its end.
Result<> Reader::enter() {
    if (++depth_ > max_depth_) return fail(error("recursion limit exceeded"));
    ++pos_;
    return {};
}

Result<> Reader::begin_object() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '{') return fail(error("expected `{`"));
    return enter();
}

// first=true allows no comma before the key; later calls require one and reject a comma followed
// by "}". key_offset_ keeps the key's opening quote for later messages. On success pos_ stands
// just past the colon, ready for the value's reader. A closing brace is consumed and returned as
// nullopt.
Result<std::optional<std::string>> Reader::next_key(bool first) {
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing an object"));
    if (text_[pos_] == '}') {
        ++pos_;
        --depth_;
        return std::nullopt;
    }
    if (!first) {
        if (text_[pos_] != ',') return fail(error("expected `,` or `}`"));
        ++pos_;
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == '}') return fail(error("trailing comma"));
    }
    if (pos_ >= text_.size()) return fail(error("EOF while parsing an object"));
    if (text_[pos_] != '"') return fail(error("key must be a string"));
    key_offset_ = pos_;
    std::string key;
    if (auto r = scan_string(&key); !r) return fail(r.error());
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing an object"));
    if (text_[pos_] != ':') return fail(error("expected `:`"));
    ++pos_;
    return key;
}

Result<> Reader::begin_array() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '[') return fail(error("expected `[`"));
    return enter();
}

// Works the same way as next_key for arrays: true means an element starts at pos_, false means the
// closing bracket was consumed.
Result<bool> Reader::next_element(bool first) {
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a list"));
    if (text_[pos_] == ']') {
        ++pos_;
        --depth_;
        return false;
    }
    if (!first) {
        if (text_[pos_] != ',') return fail(error("expected `,` or `]`"));
        ++pos_;
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == ']') return fail(error("trailing comma"));
    }
    return true;
}

// Checks syntax while skipping. Strings are scanned without being stored, and nested containers
// recurse through enter, so max_depth_ still bounds them.
Result<> Reader::skip_value() {
    auto kind = peek();
    if (!kind) return fail(kind.error());
    switch (*kind) {
        case Kind::Null: return read_null();
        case Kind::Bool: {
            auto r = read_bool();
            if (!r) return fail(r.error());
            return {};
        }
        case Kind::Number: return skip_number();
        case Kind::String: return scan_string(nullptr);
        case Kind::Array: {
            if (auto r = enter(); !r) return r;
            for (bool first = true;; first = false) {
                auto more = next_element(first);
                if (!more) return fail(more.error());
                if (!*more) return {};
                if (auto r = skip_value(); !r) return r;
            }
        }
        case Kind::Object: {
            if (auto r = enter(); !r) return r;
            for (bool first = true;; first = false) {
                auto key = next_key(first);
                if (!key) return fail(key.error());
                if (!*key) return {};
                if (auto r = skip_value(); !r) return r;
            }
        }
    }
    return {};
}

// Only white space may follow the value; anything else is reported at its first byte.
Result<> Reader::finish() {
    skip_ws();
    if (pos_ != text_.size()) return fail(error("trailing characters"));
    return {};
}

// to_chars without a format writes the shortest text that reads back, so 0.1 becomes "0.1" and
// 1e300 uses an exponent.
std::string describe_float(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, ec == std::errc{} ? end : buf);
    // 0x1p53 is 2^53, at and above which every double is an integer, so fixed notation can carry
    // more digits than the value's precision.
    if (text.find_first_of(".e") == std::string::npos && std::fabs(value) >= 0x1p53) {
        // In fixed notation a large integral value is written with every digit of its exact
        // binary value (2^64 as 18446744073709551616); keep only the shortest digits that
        // read back, padded with zeros (18446744073709552000).
        char sci[64];
        auto [sci_end, sci_ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
        if (sci_ec == std::errc{}) {
            const std::string_view form(sci, sci_end);
            const std::size_t e = form.find('e');
            std::string digits;
            for (char c : form.substr(0, e)) {
                if (is_digit(c)) digits += c;
            }
            int exponent = 0;
            // A leading plus sign is skipped because from_chars does not accept one.
            std::from_chars(form.data() + e + 1 + (form[e + 1] == '+'), form.data() + form.size(), exponent);
            const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
            // Applies only when every shortest digit lies left of the point. For 2^64,
            // "1.8446744073709552e+19" gives 17 digits and an exponent of 19, so 20 integer digits
            // with 3 zeros of padding.
            if (integer_digits >= digits.size()) {
                text = (value < 0 ? "-" : "") + digits + std::string(integer_digits - digits.size(), '0');
            }
        }
    }
    // An integral value keeps a decimal point so that it cannot be taken for an integer.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return "floating point `" + text + "`";
}

namespace {

// JSON's escapes for control characters, and for the quote and backslash when asked.
void append_escaped(std::string& out, std::string_view value, bool quote_and_backslash) {
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += quote_and_backslash ? "\\\"" : "\""; break;
            case '\\': out += quote_and_backslash ? "\\\\" : "\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04x}", c);
                else out += ch;
        }
    }
}

}  // namespace

// Used for type errors. The value a"b becomes: string "a\"b".
std::string describe_string(std::string_view value) {
    std::string out = "string \"";
    append_escaped(out, value, true);
    out += '"';
    return out;
}

// Quotes and backslashes are left alone while line breaks are escaped, so text quoted inside
// backticks stays on one line.
std::string one_line_text(std::string_view value) {
    std::string out;
    append_escaped(out, value, false);
    return out;
}

}  // namespace wyvern::records::json
