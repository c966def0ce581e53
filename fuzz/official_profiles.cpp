// The official launcher's profiles file, read by the strict outside-file parse, our profile
// put in and taken out. Whatever parses is written back (as the bridge writes it) and reads
// back equal; putting our profile keeps every other key and every other profile, with its
// value and in its order; taking it out leaves exactly the others, the last in our place.
#include <iterator>

#include "bridge/official.hpp"
#include "fuzz.hpp"

using namespace wyvern;
using Json = nlohmann::ordered_json;

namespace {

const std::string kOurs(bridge::kOfficialProfileId);

// The document without our profile.
Json others(const Json& document) {
    Json out = document;
    if (out.is_object() && out.contains("profiles") && out["profiles"].is_object()) out["profiles"].erase(kOurs);
    return out;
}

// The document with the last profile moved into our profile's place (the others keep theirs).
Json last_in_our_place(const Json& document) {
    Json out = document;
    const Json& profiles = document["profiles"];
    Json moved = Json::object();
    const auto last = std::prev(profiles.end());
    for (auto it = profiles.begin(); it != last; ++it) {
        if (it.key() == kOurs) moved[last.key()] = *last;
        else moved[it.key()] = *it;
    }
    out["profiles"] = moved;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = bridge::parse_outside_json(fuzz::text_of(data, size));
    if (!document) return 0;

    auto again = bridge::parse_outside_json(document->dump(2));
    fuzz::require(again.has_value() && *again == *document, "an outside file written back reads back equal");

    const bridge::OfficialProfile ours{"C:\\Users\\a\\game", "-Xmx6G", "fabric-loader-0.20.0-26.3", "Wyvernholme SMP"};
    Json put = *document;
    if (!bridge::put_launcher_profile(put, ours, "2026-01-02T03:04:05.000Z")) {
        fuzz::require(put == *document, "a refused put changes nothing");
        return 0;
    }
    const Json& profiles = put["profiles"];
    fuzz::require(profiles.contains(kOurs) && profiles[kOurs]["name"] == "Wyvernholme SMP", "our profile is in");
    Json expected = others(*document);
    if (!expected.contains("profiles")) expected["profiles"] = Json::object();
    fuzz::require(others(put) == expected, "every other key and profile is kept in its order");

    Json taken = put;
    fuzz::require(bridge::take_launcher_profile(taken), "our profile is found again");
    fuzz::require(taken == last_in_our_place(put), "taking our profile out moves the last one into its place");
    return 0;
}
