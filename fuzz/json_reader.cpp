// The strict JSON pull reader on its own. Whatever it reads must be JSON that nlohmann reads
// to the same value; skipping a value must accept what reading accepts; every error is one
// located line.
#include <nlohmann/json.hpp>

#include "fuzz.hpp"
#include "records/json_reader.hpp"

using namespace wyvern;
using records::json::Kind;
using records::json::Number;
using records::json::Reader;
using Json = nlohmann::ordered_json;

namespace {

Result<Json> read_value(Reader& r) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    switch (*kind) {
    case Kind::Null: {
        if (auto v = r.read_null(); !v) return fail(v.error());
        return Json(nullptr);
    }
    case Kind::Bool: {
        auto v = r.read_bool();
        if (!v) return fail(v.error());
        return Json(*v);
    }
    case Kind::Number: {
        auto v = r.read_number();
        if (!v) return fail(v.error());
        switch (v->type) {
        case Number::Type::Unsigned: return Json(v->unsigned_value);
        case Number::Type::Negative: return Json(v->negative_value);
        case Number::Type::Float: return Json(v->float_value);
        }
        return Json(nullptr);
    }
    case Kind::String: {
        auto v = r.read_string();
        if (!v) return fail(v.error());
        return Json(std::move(*v));
    }
    case Kind::Array: {
        if (auto b = r.begin_array(); !b) return fail(b.error());
        Json out = Json::array();
        for (bool first = true;; first = false) {
            auto more = r.next_element(first);
            if (!more) return fail(more.error());
            if (!*more) return out;
            auto element = read_value(r);
            if (!element) return element;
            out.push_back(std::move(*element));
        }
    }
    case Kind::Object: {
        if (auto b = r.begin_object(); !b) return fail(b.error());
        Json out = Json::object();
        for (bool first = true;; first = false) {
            auto key = r.next_key(first);
            if (!key) return fail(key.error());
            if (!*key) return out;
            auto member = read_value(r);
            if (!member) return member;
            // A repeated key keeps its first place and its last value, as nlohmann does.
            out[**key] = std::move(*member);
        }
    }
    }
    return Json(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);

    Reader reader(text);
    auto value = read_value(reader);
    Result<> whole = value ? reader.finish() : Result<>(fail(value.error()));

    Reader skipper(text);
    auto skipped = skipper.skip_value();
    Result<> skipped_whole = skipped ? skipper.finish() : skipped;
    // Skipping checks a number's form only, so a number too large for a double is read as an
    // error but skipped.
    fuzz::require(!whole || skipped_whole, "skipping accepts what reading accepts");
    fuzz::require(whole || !skipped_whole || whole.error().one_line().starts_with("number out of range"),
                  "skipping refuses what reading refuses, but for a number's range");

    if (!whole) {
        fuzz::require(fuzz::is_reader_message(whole.error().one_line()), "a reader error is one located line");
        return 0;
    }
    Json theirs = Json::parse(text, nullptr, false);
    fuzz::require(!theirs.is_discarded(), "what the strict reader accepts is JSON");
    fuzz::require(theirs == *value, "the strict reader reads the value nlohmann reads");
    return 0;
}
