/*
 * Implements the value readers and the table-driven record reader. Each reader peeks the JSON kind
 * from the shared Reader and dispatches on it. It then either consumes a value or builds an error
 * through invalid_type, type_error or value_error, which place the message at the value's start
 * offset. read_record_into walks a FieldTable span and calls each field's read function on an
 * opaque record pointer: in table order for the array form, or by key lookup for the object form.
 * The first failure stops reading and is passed up as the Reader's located Error.
 */
#include "records/decoder.hpp"

#include <limits>

#include <fmt/format.h>

namespace wyvern::records::decode {
namespace {

// Renders a found number for a message. Both integer kinds give text such as "integer `-7`", and a
// float goes to describe_float so its text keeps a decimal point or exponent.
std::string describe_number(const json::Number& n) {
    switch (n.type) {
        case json::Number::Type::Unsigned: return fmt::format("integer `{}`", n.unsigned_value);
        case json::Number::Type::Negative: return fmt::format("integer `{}`", n.negative_value);
        case json::Number::Type::Float: break;
    }
    return json::describe_float(n.float_value);
}

// The message is placed at `at`, which callers capture before consuming the value, so the line and
// column point at the value's first byte rather than past it.
Error type_error(const Reader& r, std::size_t at, std::string_view found, std::string_view expected) {
    return r.error_at(at, fmt::format("invalid type: {}, expected {}", found, expected));
}

// Used only for an integer that parsed but lies outside the target type. For example, 4294967296
// read as u32 gives "invalid value: integer `4294967296`, expected u32".
Error value_error(const Reader& r, std::size_t at, const json::Number& n, std::string_view expected) {
    return r.error_at(at, fmt::format("invalid value: {}, expected {}", describe_number(n), expected));
}

// Reads a number as an integer within [min, max]; other JSON types are a type error.
template <class Int>
Result<Int> integer(Reader& r, std::string_view expected) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind != json::Kind::Number) return fail(invalid_type(r, expected));
    // Taken after peek has skipped white space, so it is the number's first byte.
    const std::size_t at = r.offset();
    auto n = r.read_number();
    if (!n) return fail(n.error());
    using Limits = std::numeric_limits<Int>;
    // A Negative number never fits an unsigned Int, because its value is below zero while
    // Limits::min() is 0. So u32 and u64 report -1 as a value error, not a type error.
    switch (n->type) {
        case json::Number::Type::Unsigned:
            if (n->unsigned_value <= static_cast<std::uint64_t>(Limits::max())) return static_cast<Int>(n->unsigned_value);
            break;
        case json::Number::Type::Negative:
            if (n->negative_value >= static_cast<std::int64_t>(Limits::min())) return static_cast<Int>(n->negative_value);
            break;
        // Any float, even 3.0, is a type error rather than a value error: "invalid type: floating
        // point `3.0`, expected i32".
        case json::Number::Type::Float: return fail(type_error(r, at, describe_number(*n), expected));
    }
    return fail(value_error(r, at, *n, expected));
}

// Joins names for a message. One name gives "`a`", two give "`a` or `b`", three or more give "one
// of `a`, `b`, `c`", and an empty span gives an empty string.
std::string one_of(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() > 2) out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " or " : ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

// A linear search for an exact byte match, where a repeated name resolves to its first index. The
// unknown name goes through one_line_text so control characters in it cannot break the one-line
// message.
Result<std::size_t> variant_index(const Reader& r, std::size_t at, std::string_view given,
                                  std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == given) return i;
    }
    return fail(r.error_at(at, fmt::format("unknown variant `{}`, expected {}", json::one_line_text(given), one_of(names))));
}

}  // namespace

// Only scalars are consumed, so afterwards the reader stands past a scalar but still on an array's
// or object's opening bracket. If the scalar itself is malformed, such as "nul", the read error is
// returned instead of the type error.
Error invalid_type(Reader& r, std::string_view expected) {
    auto kind = r.peek();
    if (!kind) return kind.error();
    const std::size_t at = r.offset();
    switch (*kind) {
        case json::Kind::Null: {
            if (auto n = r.read_null(); !n) return n.error();
            return type_error(r, at, "null", expected);
        }
        case json::Kind::Bool: {
            auto b = r.read_bool();
            if (!b) return b.error();
            return type_error(r, at, *b ? "boolean `true`" : "boolean `false`", expected);
        }
        case json::Kind::Number: {
            auto n = r.read_number();
            if (!n) return n.error();
            return type_error(r, at, describe_number(*n), expected);
        }
        case json::Kind::String: {
            auto s = r.read_string();
            if (!s) return s.error();
            return type_error(r, at, json::describe_string(*s), expected);
        }
        // Containers are not consumed here, so their contents are not checked for syntax.
        case json::Kind::Array: return type_error(r, at, "sequence", expected);
        case json::Kind::Object: return type_error(r, at, "map", expected);
    }
    // Reached only for a kind value outside the enumerators handled above.
    return type_error(r, at, "value", expected);
}

Result<std::string> text(Reader& r) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind != json::Kind::String) return fail(invalid_type(r, "a string"));
    return r.read_string();
}

Result<bool> boolean(Reader& r) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind != json::Kind::Bool) return fail(invalid_type(r, "a boolean"));
    return r.read_bool();
}

Result<std::uint32_t> u32(Reader& r) { return integer<std::uint32_t>(r, "u32"); }
Result<std::uint64_t> u64(Reader& r) { return integer<std::uint64_t>(r, "u64"); }
Result<std::int32_t> i32(Reader& r) { return integer<std::int32_t>(r, "i32"); }

// Accepts "name" or {"name":null}, and the object must hold exactly one key. With names {"a","b"}:
// {"b":null} returns 1, {"b":1} fails expecting unit, and {} fails at the byte after the brace.
Result<std::size_t> unit_variant(Reader& r, std::span<const std::string_view> names) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    const std::size_t at = r.offset();
    if (*kind == json::Kind::String) {
        auto given = r.read_string();
        if (!given) return fail(given.error());
        return variant_index(r, at, *given, names);
    }
    // Numbers, booleans, null and arrays get this generic message rather than a type error,
    // reported at the value itself.
    if (*kind != json::Kind::Object) return fail(r.error("expected value"));

    if (auto b = r.begin_object(); !b) return fail(b.error());
    const std::size_t empty_at = r.offset();
    auto key = r.next_key(true);
    if (!key) return fail(key.error());
    // An empty object names no variant; the error points just after the opening brace.
    if (!*key) return fail(r.error_at(empty_at, "expected value"));
    // An unknown name in the object form is reported at the key's opening quote, taken from
    // key_offset.
    auto index = variant_index(r, r.key_offset(), **key, names);
    if (!index) return index;
    auto value_kind = r.peek();
    if (!value_kind) return fail(value_kind.error());
    if (*value_kind != json::Kind::Null) return fail(invalid_type(r, "unit"));
    if (auto n = r.read_null(); !n) return fail(n.error());
    // Captured right after the null, so a second key is reported before its leading comma.
    const std::size_t end_at = r.offset();
    auto end = r.next_key(false);
    if (!end) return fail(end.error());
    if (*end) return fail(r.error_at(end_at, "expected value"));
    return index;
}

// Each value goes through boolean, so a null or numeric value fails with "expected a boolean" at
// that value.
Result<std::map<std::string, bool>> boolean_map(Reader& r) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind != json::Kind::Object) return fail(invalid_type(r, "a map"));
    if (auto b = r.begin_object(); !b) return fail(b.error());
    std::map<std::string, bool> out;
    for (bool first = true;; first = false) {
        auto key = r.next_key(first);
        if (!key) return fail(key.error());
        if (!*key) return out;
        auto value = boolean(r);
        if (!value) return fail(value.error());
        out.insert_or_assign(std::move(**key), *value);
    }
}

// `record` is opaque here: each FieldTable::read casts it back to its own record type, so the
// table and the pointer must describe the same type. Element i of the array form feeds fields[i],
// and in the object form a key's table index is also its bit in `seen`.
Result<> read_record_into(Reader& r, const RecordText& text, std::span<const FieldTable> fields, void* record) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());

    if (*kind == json::Kind::Array) {
        if (auto b = r.begin_array(); !b) return b;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Captured before next_element skips white space and a comma, so a length error points
            // right after the last element read.
            const std::size_t end_at = r.offset();
            auto more = r.next_element(i == 0);
            if (!more) return fail(more.error());
            if (!*more) {
                // The array ended early: the fields left take their defaults up to the first
                // one the array form needs, whose position is reported.
                for (std::size_t j = i; j < fields.size(); ++j) {
                    // DefaultInObjectOnly counts as needed here, so only Default fields may be
                    // left out of a short array. With Manifest's table (two Required, then two
                    // Default), ["k"] fails with "invalid length 1" and ["k","v"] succeeds.
                    if (fields[j].need != Need::Default) {
                        return fail(r.error_at(end_at, fmt::format("invalid length {}, expected {}", j, text.array_text)));
                    }
                }
                return {};
            }
            if (auto ok = fields[i].read(r, record); !ok) return ok;
        }
        // Every field has been read, so anything but the closing bracket is an extra element.
        const std::size_t end_at = r.offset();
        auto more = r.next_element(false);
        if (!more) return fail(more.error());
        if (*more) return fail(r.error_at(end_at, "trailing characters"));
        return {};
    }

    if (*kind != json::Kind::Object) return fail(invalid_type(r, text.object_text));
    if (auto b = r.begin_object(); !b) return b;
    // One bit per field index, set when its key is first seen, so a repeated known key is caught
    // and missing fields can be found after the loop.
    std::uint64_t seen = 0;
    for (bool first = true;; first = false) {
        auto key = r.next_key(first);
        if (!key) return fail(key.error());
        if (!*key) break;
        // Key lookup is a linear scan of the table by exact key text.
        std::size_t index = 0;
        while (index < fields.size() && fields[index].key != **key) ++index;
        if (index == fields.size()) {
            // Unknown keys are ignored, but their values are still read through for syntax and
            // nesting depth.
            if (auto s = r.skip_value(); !s) return s;
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << index;
        // Reported at the repeated key's opening quote, before its value is read.
        if (seen & bit) return fail(r.error_at(r.key_offset(), fmt::format("duplicate field `{}`", **key)));
        seen |= bit;
        if (auto ok = fields[index].read(r, record); !ok) return ok;
    }
    // next_key has already consumed the closing brace, so one byte back is the brace itself, where
    // missing fields are reported.
    const std::size_t close_at = r.offset() - 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Only Required fields fail when absent; the others keep what the record was built with.
        // The first missing field in table order is the one named.
        if (fields[i].need == Need::Required && !(seen & (std::uint64_t{1} << i))) {
            return fail(r.error_at(close_at, fmt::format("missing field `{}`", fields[i].key)));
        }
    }
    return {};
}

}  // namespace wyvern::records::decode
