#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "records/json_reader.hpp"

// Table-driven reading of JSON records: a record is a list of fields in declaration order,
// each with its key, whether it is required, and the function that reads its value. The
// same table serves the object form and the array form of the record.
namespace wyvern::records::decode {

using json::Reader;

// Value readers. Each fails with "invalid type: <found>, expected <what>" or, for an
// integer outside its range, "invalid value: <found>, expected <what>".
Result<std::string> text(Reader& r);
Result<bool> boolean(Reader& r);
Result<std::uint32_t> u32(Reader& r);
Result<std::uint64_t> u64(Reader& r);
Result<std::int32_t> i32(Reader& r);

// Consumes the scalar at the reader (containers are left in place) and returns the type
// error naming it.
Error invalid_type(Reader& r, std::string_view expected);

// A unit enumeration: the JSON string of one of `names`, or an object whose only key is one
// of them with the value null. Returns the index into `names`.
Result<std::size_t> unit_variant(Reader& r, std::span<const std::string_view> names);

template <auto Read>
using value_of = typename decltype(Read(std::declval<Reader&>()))::value_type;

// Null is none; anything else reads as the inner value.
template <auto Read>
Result<std::optional<value_of<Read>>> optional(Reader& r) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::Null) {
        if (auto n = r.read_null(); !n) return fail(n.error());
        return std::nullopt;
    }
    auto value = Read(r);
    if (!value) return fail(value.error());
    return std::optional<value_of<Read>>(std::move(*value));
}

// A JSON array, each element read as the inner value; expected text "a sequence".
template <auto Read>
Result<std::vector<value_of<Read>>> list(Reader& r) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind != json::Kind::Array) return fail(invalid_type(r, "a sequence"));
    if (auto b = r.begin_array(); !b) return fail(b.error());
    std::vector<value_of<Read>> out;
    for (bool first = true;; first = false) {
        auto more = r.next_element(first);
        if (!more) return fail(more.error());
        if (!*more) return out;
        auto value = Read(r);
        if (!value) return fail(value.error());
        out.push_back(std::move(*value));
    }
}

// A JSON object from text keys to booleans, a repeated key keeping its last value;
// expected text "a map".
Result<std::map<std::string, bool>> boolean_map(Reader& r);

// ---- records ---------------------------------------------------------------------------

enum class Need {
    Required,  // missing fails, in both forms
    Default,   // missing keeps the value the record is built with
    // Missing from the object keeps the default, but the array form must hold it.
    DefaultInObjectOnly,
};

struct FieldTable {
    std::string_view key;
    Need need;
    Result<> (*read)(Reader&, void* record);
};

struct RecordText {
    std::string_view object_text;  // "struct Pack": expected text of a type error
    std::string_view array_text;   // "struct Pack with 10 elements": of the length error
};

// Reads an object or array into `record`, already holding every default.
Result<> read_record_into(Reader& r, const RecordText& text, std::span<const FieldTable> fields, void* record);

template <class M>
struct member_traits;
template <class C, class V>
struct member_traits<V C::*> {
    using record = C;
    using value = V;
};

// field<&Pack::kind, &text>("kind", Need::Required)
template <auto Member, auto Read>
constexpr FieldTable field(std::string_view key, Need need) {
    using Record = typename member_traits<decltype(Member)>::record;
    return FieldTable{key, need, [](Reader& r, void* record) -> Result<> {
                          auto value = Read(r);
                          if (!value) return fail(std::move(value.error()));
                          static_cast<Record*>(record)->*Member = std::move(*value);
                          return {};
                      }};
}

template <class T, std::size_t N>
Result<T> record(Reader& r, const RecordText& text, const FieldTable (&fields)[N]) {
    T out{};
    if (auto ok = read_record_into(r, text, fields, &out); !ok) return fail(ok.error());
    return out;
}

// Reads a whole document holding exactly one value, white space around it allowed.
template <auto Read>
Result<value_of<Read>> document(std::string_view bytes) {
    Reader r(bytes);
    auto value = Read(r);
    if (!value) return value;
    if (auto end = r.finish(); !end) return fail(end.error());
    return value;
}

}  // namespace wyvern::records::decode
