/*
 * Tests the low-level JSON Reader directly: how numbers are classified by the way they are
 * written, and which malformed inputs fail with what message and 1-based line and column. It also
 * covers how strings decode escapes and validate UTF-8, how nesting is capped at a fixed depth,
 * and how describe_float and describe_string render values for type errors. skip_document drives a
 * whole document through skip_value and then finish. An error from either step, including text
 * left after a complete value, therefore reaches error_of as a single message or "ok".
 */
#include "records/json_reader.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace wyvern::records::json {
namespace {

// finish runs only after a successful skip; it is where text after the value is rejected, as the
// "[1] [2]" case expects.
Result<> skip_document(std::string_view text) {
    Reader r(text);
    if (auto s = r.skip_value(); !s) return s;
    return r.finish();
}

std::string error_of(std::string_view text) {
    auto result = skip_document(text);
    return result ? std::string("ok") : result.error().message();
}

// Unsigned integers read as Unsigned up to 2^64-1, and minus-signed ones as Negative down to
// -2^63. Minus zero, anything beyond those ranges, and anything with a fraction or exponent
// becomes Float. 1e-400 underflows to 0.0 without an error, unlike overflow.
TEST(JsonReader, ClassifiesNumbersByHowTheyAreWritten) {
    using T = Number::Type;
    struct Case {
        std::string_view text;
        T type;
        double as_double;  // the value, compared in the field of its type
    };
    const Case cases[] = {
        {"0", T::Unsigned, 0},
        {"18446744073709551615", T::Unsigned, 18446744073709551615.0},
        {"-1", T::Negative, -1},
        {"-9223372036854775808", T::Negative, -9223372036854775808.0},
        // Minus zero, integers beyond 64 bits, fractions and exponents are doubles.
        {"-0", T::Float, -0.0},
        {"-9223372036854775809", T::Float, -9223372036854775809.0},
        {"18446744073709551616", T::Float, 18446744073709551616.0},
        {"2.0", T::Float, 2.0},
        {"2e0", T::Float, 2.0},
        {"25E-1", T::Float, 2.5},
        {"1e-400", T::Float, 0.0},
    };
    // Values are widened to double only for comparison. The signbit check is what separates -0.0
    // from 0.0, which compare equal.
    for (const auto& c : cases) {
        Reader r(c.text);
        auto n = r.read_number();
        ASSERT_TRUE(n) << c.text << ": " << n.error().message();
        EXPECT_EQ(n->type, c.type) << c.text;
        switch (n->type) {
            case T::Unsigned: EXPECT_EQ(static_cast<double>(n->unsigned_value), c.as_double) << c.text; break;
            case T::Negative: EXPECT_EQ(static_cast<double>(n->negative_value), c.as_double) << c.text; break;
            case T::Float:
                EXPECT_EQ(n->float_value, c.as_double) << c.text;
                EXPECT_EQ(std::signbit(n->float_value), std::signbit(c.as_double)) << c.text;
                break;
        }
    }
    // The minimum is checked exactly in int64, because its neighbour -2^63+1 rounds to the same
    // double and the table could not tell them apart.
    EXPECT_EQ(Reader("-9223372036854775808").read_number()->negative_value, std::numeric_limits<std::int64_t>::min());
    // Too large for a double: an error when read (a skipped one is only checked for form).
    auto out_of_range = Reader(" -1e400").read_number();
    // Column 2 is the number's first character, after the leading space, so a range error points
    // at where the number starts.
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error().message(), "number out of range at line 1 column 2");
}

// Columns are 1-based and usually sit just past the last character read: "1." fails at column 3
// and "-" at column 2. UTF-8 errors instead point at the first byte of the bad sequence, for
// example column 3 for "a" followed by a lone continuation byte.
TEST(JsonReader, RejectsMalformedDocuments) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"01", "invalid number at line 1 column 2"},
        {"1.", "invalid number at line 1 column 3"},
        {"1e+", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 2"},
        {".5", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 4"},
        {"tru e", "expected ident at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,\n }", "trailing comma at line 2 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1] [2]", "trailing characters at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 5"},
        {"[\"a\"\n,\n\"b\tc\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 3 column 3"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\ude00")", "lone leading surrogate in hex escape at line 1 column 8"},
        {R"("\ud83dx")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud83d\u0041")", "lone leading surrogate in hex escape at line 1 column 14"},
        {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 2"},      // overlong
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},  // surrogate
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},  // above U+10FFFF
        {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 2"},          // cut short
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC1\xBF\"", "invalid unicode code point at line 1 column 2"},          // overlong U+007F
        {"\"\xE0\x9F\xBF\"", "invalid unicode code point at line 1 column 2"},      // overlong U+07FF
        {"\"\xF0\x8F\xBF\xBF\"", "invalid unicode code point at line 1 column 2"},  // overlong U+FFFF
        {"\"\xF5\x80\x80\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"a\x80\"", "invalid unicode code point at line 1 column 3"},  // lone continuation byte
        {"\"\xC3\xA9\xC3\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xE2\x82x\"", "invalid unicode code point at line 1 column 2"},  // cut short by ASCII
    };
    // A document that wrongly reads shows as "ok" against its expected message.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonReader, DecodesEscapesAndKeepsUtf8) {
    Reader r(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00 ✓")");
    auto s = r.read_string();
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(*s, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80 \xE2\x9C\x93");
}

TEST(JsonReader, KeepsEveryWellFormedSequence) {
    // The first and last code point of each length, around the surrogates, and mixed runs.
    const std::string_view texts[] = {
        "\xC2\x80",         "\xDF\xBF",         "\xE0\xA0\x80", "\xED\x9F\xBF",
        "\xEE\x80\x80",     "\xEF\xBF\xBF",     "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
        "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80x\xC3\xB1",
    };
    for (const auto text : texts) {
        const std::string json = "\"" + std::string(text) + "\"";
        auto s = Reader(json).read_string();
        ASSERT_TRUE(s) << s.error().message();
        EXPECT_EQ(*s, text);
    }
}

// Exactly kDefaultMaxDepth nested arrays read, and one more level fails.
TEST(JsonReader, CapsNestingInsteadOfOverflowingTheStack) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(error_of(nested(Reader::kDefaultMaxDepth)), "ok");
    EXPECT_EQ(error_of(nested(Reader::kDefaultMaxDepth + 1)), "recursion limit exceeded at line 1 column 129");
    // Far deeper than any stack would take, objects and arrays mixed.
    std::string deep;
    // 500,000 alternating object and array openings that never close; only the message prefix is
    // compared, since the position depends on where the limit falls.
    for (int i = 0; i < 500000; ++i) deep += "{\"a\":[";
    EXPECT_EQ(error_of(deep).substr(0, 24), "recursion limit exceeded");
}

// Whole values keep ".0" and the sign of -0.0. 1e20 and 1e300 use exponent form while 2^64 does
// not, and digits beyond the shortest round-tripping form are padded with zeros, as in
// 18446744073709552000.0.
TEST(JsonReader, NamesValuesForTypeErrors) {
    EXPECT_EQ(describe_float(2.0), "floating point `2.0`");
    EXPECT_EQ(describe_float(-0.0), "floating point `-0.0`");
    EXPECT_EQ(describe_float(1.5), "floating point `1.5`");
    EXPECT_EQ(describe_float(0.1), "floating point `0.1`");
    EXPECT_EQ(describe_float(1e300), "floating point `1e+300`");
    // Integral values beyond 2^53 keep only the digits that read back, as other values do.
    EXPECT_EQ(describe_float(18446744073709551616.0), "floating point `18446744073709552000.0`");
    EXPECT_EQ(describe_float(-9223372036854775809.0), "floating point `-9223372036854776000.0`");
    // The literal 2^53+1 is not representable, so the double already holds 2^53 before it is
    // described.
    EXPECT_EQ(describe_float(9007199254740993.0), "floating point `9007199254740992.0`");
    EXPECT_EQ(describe_float(1e20), "floating point `1e+20`");
    EXPECT_EQ(describe_string("a\"b\\c\n\x01é"), "string \"a\\\"b\\\\c\\n\\u0001é\"");
}

}  // namespace
}  // namespace wyvern::records::json
