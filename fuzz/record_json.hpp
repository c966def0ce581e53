#pragma once

#include <nlohmann/json.hpp>

#include "fuzz.hpp"
#include "records/envelope.hpp"
#include "records/pack.hpp"
#include "records/status.hpp"

// The records written back as JSON by an independent writer (nlohmann), in the object form
// and in the array form the decoder also reads, so that a fuzz program can check that what the
// strict reader gives reads back equal.
namespace wyvern::fuzz {

using Json = nlohmann::ordered_json;

enum class Form { Object, Array };

// Builds an object from key/value pairs, or the array of the values in the same order.
inline Json record(Form form, std::initializer_list<std::pair<const char*, Json>> fields) {
    Json out = form == Form::Object ? Json::object() : Json::array();
    for (const auto& [key, value] : fields) {
        if (form == Form::Object) out[key] = value;
        else out.push_back(value);
    }
    return out;
}

template <class T, class F>
Json optional_json(const std::optional<T>& value, F&& write) {
    return value ? write(*value) : Json(nullptr);
}

inline Json to_json(const records::Pack& pack, Form form) {
    auto meta = [&](const records::OptionalMeta& m) {
        return record(form, {{"id", m.id}, {"label", m.label}, {"default", m.default_}});
    };
    Json mods = Json::array();
    for (const auto& mod : pack.mods) {
        mods.push_back(record(form, {{"name", mod.name},
                                     {"size", mod.size},
                                     {"sha256", mod.sha256},
                                     {"url", mod.url},
                                     {"optional", optional_json(mod.optional, meta)}}));
    }
    Json files = Json::array();
    for (const auto& file : pack.files) {
        files.push_back(record(form, {{"path", file.path},
                                      {"policy", records::json_name(file.policy)},
                                      {"size", file.size},
                                      {"sha256", file.sha256},
                                      {"url", file.url}}));
    }
    auto resource_pack = [&](const records::ResourcePackFile& r) {
        return record(form,
                      {{"target", r.target}, {"size", r.size}, {"sha256", r.sha256}, {"sha1", r.sha1}, {"url", r.url}});
    };
    auto text = [](const std::string& s) { return Json(s); };
    return record(form, {{"kind", pack.kind},
                         {"schema", pack.schema},
                         {"revision", pack.revision},
                         {"changelog", optional_json(pack.changelog, text)},
                         {"minecraft", pack.minecraft},
                         {"fabric", pack.fabric},
                         {"server", optional_json(pack.server, text)},
                         {"resource_pack", optional_json(pack.resource_pack, resource_pack)},
                         {"mods", mods},
                         {"files", files}});
}

inline Json to_json(const records::Envelope& envelope, Form form) {
    return record(form, {{"payload", envelope.payload}, {"signature", envelope.signature}});
}

inline Json to_json(const records::Manifest& manifest, Form form) {
    auto artifact = [&](const records::Artifact& a) {
        return record(form, {{"platform", a.platform},
                             {"arch", a.arch},
                             {"url", a.url},
                             {"size", a.size},
                             {"sha256", a.sha256}});
    };
    Json artifacts = Json::array();
    for (const auto& a : manifest.artifacts) artifacts.push_back(artifact(a));
    return record(form, {{"kind", manifest.kind},
                         {"version", manifest.version},
                         {"artifact", optional_json(manifest.artifact, artifact)},
                         {"artifacts", artifacts}});
}

inline Json to_json(const records::StatusPayload& status, Form form) {
    auto players = [&](const records::PlayersPayload& p) {
        return record(form, {{"online", p.online}, {"max", p.max}});
    };
    return record(form, {{"players", optional_json(status.players, players)}});
}


// A record that reads is written back in both forms and must read back equal; a text that
// does not read fails with the reader's located line.
template <class Read>
void check_record_round_trip(std::string_view text, Read read) {
    auto first = read(text);
    if (!first) {
        require(is_reader_message(first.error().one_line()), "a reader error is one located line");
        return;
    }
    for (auto form : {Form::Object, Form::Array}) {
        auto again = read(to_json(*first, form).dump(form == Form::Object ? 2 : -1));
        require(again.has_value(), "a record written back reads");
        require(*again == *first, "a record written back reads equal");
    }
}

}  // namespace wyvern::fuzz
