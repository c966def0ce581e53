#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace wyvern::records::json {

// A number as written: an integer that fits 64 bits keeps its exact value; everything else
// (fraction, exponent, minus zero, integers beyond 64 bits) is a double.
struct Number {
    enum class Type { Unsigned, Negative, Float };
    Type type = Type::Unsigned;
    std::uint64_t unsigned_value = 0;  // Type::Unsigned
    std::int64_t negative_value = 0;   // Type::Negative, always < 0
    double float_value = 0.0;          // Type::Float
};

enum class Kind { Null, Bool, Number, String, Array, Object };

// Strict pull reader over one JSON text (RFC 8259, UTF-8 checked). Every error is one line,
// "<message> at line L column C", pointing at the byte where reading stopped. Nesting deeper
// than `max_depth` containers fails instead of exhausting the stack, in skipped values too.
class Reader {
public:
    static constexpr std::size_t kDefaultMaxDepth = 128;

    explicit Reader(std::string_view text, std::size_t max_depth = kDefaultMaxDepth);

    // Skips white space and tells what the next value is, without consuming it.
    Result<Kind> peek();

    Result<> read_null();
    Result<bool> read_bool();
    Result<Number> read_number();
    Result<std::string> read_string();

    // Containers. After begin_object, call next_key(true) first and next_key(false) after each
    // value; it yields the next key (the ':' consumed) or nullopt once the '}' is consumed.
    // Arrays work the same way with next_element, which tells whether a value follows.
    Result<> begin_object();
    Result<std::optional<std::string>> next_key(bool first);
    Result<> begin_array();
    Result<bool> next_element(bool first);

    // Reads and drops one well-formed value of any kind.
    Result<> skip_value();

    // Only white space may follow the value.
    Result<> finish();

    // An error at the next unread byte, or at a given byte offset.
    [[nodiscard]] Error error(std::string_view message) const { return error_at(pos_, message); }
    [[nodiscard]] Error error_at(std::size_t offset, std::string_view message) const;

    [[nodiscard]] std::size_t offset() const { return pos_; }
    // Where the key last returned by next_key starts (its opening quote).
    [[nodiscard]] std::size_t key_offset() const { return key_offset_; }

private:
    void skip_ws();
    Result<> enter();
    Result<> read_literal(std::string_view word);
    Result<> scan_string(std::string* out);
    Result<std::uint32_t> read_hex4();
    Result<> skip_number();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t key_offset_ = 0;
    std::size_t depth_ = 0;
    std::size_t max_depth_;
};

// How a value found in place of an expected one is named in type errors, e.g. "integer `-1`",
// "floating point `2.0`", "string \"2\"", "map".
std::string describe_float(double value);
std::string describe_string(std::string_view value);
// A text from the document as it stands, but with its control characters escaped, so that an
// error quoting it stays one line.
std::string one_line_text(std::string_view value);

}  // namespace wyvern::records::json
