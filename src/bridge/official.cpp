#include "bridge/official.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <system_error>

#include <sodium.h>

#include "bridge/fabric_profile.hpp"
#include "files/fs_helpers.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"
#include "prism/instance_files.hpp"
#include "prism/utf8.hpp"

namespace wyvern::bridge {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Our own drawing: a gold "W" on a green disc, 128 by 128 RGBA.
constexpr unsigned char kProfileIcon[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x08, 0x06, 0x00, 0x00, 0x00, 0xc3, 0x3e, 0x61,
    0xcb, 0x00, 0x00, 0x03, 0x6d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0x9d, 0xc1, 0x55, 0xc4,
    0x30, 0x0c, 0x05, 0x53, 0x08, 0x77, 0x1a, 0xa0, 0x0a, 0x8e, 0x94, 0x48, 0x2d, 0x5c, 0xe8, 0x84,
    0x2e, 0xcc, 0x19, 0x0e, 0xbb, 0xb1, 0x2d, 0x4b, 0x5f, 0xd2, 0xe8, 0xbd, 0x5c, 0x13, 0xa1, 0x99,
    0x95, 0x43, 0xec, 0x38, 0xd7, 0x45, 0x10, 0x04, 0x41, 0x10, 0x04, 0x51, 0x30, 0xbe, 0x3f, 0x5f,
    0xc7, 0xce, 0x41, 0x05, 0x1b, 0xc1, 0x46, 0x0a, 0x80, 0x23, 0x04, 0xd0, 0x91, 0x01, 0xe8, 0xc8,
    0x00, 0x78, 0x44, 0x28, 0x04, 0xfe, 0xe5, 0xfd, 0x6d, 0xe9, 0x40, 0x84, 0x64, 0xe0, 0x57, 0x41,
    0x7b, 0x8b, 0x01, 0x69, 0x43, 0xf0, 0x5e, 0xd0, 0x4f, 0xc8, 0x00, 0xf9, 0x45, 0xf8, 0xd1, 0xd0,
    0x2d, 0x65, 0x00, 0x7c, 0x72, 0xe8, 0x56, 0x32, 0x00, 0xbf, 0x08, 0xf8, 0x1d, 0x11, 0x00, 0x5f,
    0x08, 0x3c, 0x22, 0x00, 0x1f, 0x09, 0x66, 0xe1, 0x57, 0x05, 0xbf, 0x2a, 0x42, 0x1b, 0xf8, 0x5d,
    0xc0, 0xaf, 0x88, 0x00, 0x7c, 0x24, 0x18, 0xc0, 0x47, 0x82, 0x51, 0x0a, 0x3e, 0xd0, 0xd7, 0x44,
    0x00, 0x3e, 0x12, 0x0c, 0xe0, 0x23, 0xc1, 0x00, 0x3e, 0x12, 0x0c, 0xe0, 0x23, 0xc1, 0x00, 0x3e,
    0x12, 0x0c, 0x69, 0x01, 0x00, 0x78, 0x5e, 0x02, 0xe0, 0x23, 0xc1, 0x90, 0x6e, 0xfd, 0x3f, 0x5f,
    0x1f, 0x7f, 0x0e, 0x85, 0x62, 0xfe, 0xcf, 0x49, 0x3d, 0x3f, 0xc9, 0xa1, 0xe0, 0xee, 0xaf, 0x1f,
    0x01, 0x6c, 0x04, 0x90, 0xea, 0x02, 0x33, 0xad, 0x1f, 0x01, 0xec, 0x04, 0x90, 0x90, 0x60, 0x76,
    0xdc, 0x57, 0x2b, 0xf2, 0x23, 0xf8, 0xaa, 0xf9, 0x49, 0xdd, 0x0f, 0x20, 0x40, 0x63, 0x01, 0x56,
    0xee, 0xfa, 0x11, 0xc0, 0x5e, 0x80, 0x30, 0x09, 0x10, 0xa0, 0xb1, 0x00, 0xab, 0xff, 0xf3, 0x2b,
    0x15, 0xf9, 0x0e, 0x7c, 0xc5, 0xfc, 0x24, 0x9e, 0x0d, 0xac, 0x3e, 0xf0, 0x41, 0x80, 0x73, 0x02,
    0x3c, 0x92, 0x40, 0xe6, 0x89, 0x1f, 0x02, 0xc4, 0x08, 0x60, 0x2a, 0xc1, 0xce, 0xe3, 0x5e, 0x95,
    0x22, 0xcf, 0xc0, 0x57, 0xcb, 0x6f, 0xf5, 0x31, 0xb1, 0xc4, 0xf3, 0x7e, 0x04, 0x88, 0x13, 0xc0,
    0x44, 0x02, 0x8b, 0xc9, 0x1e, 0xe5, 0x02, 0x67, 0xc8, 0x6f, 0x67, 0xb2, 0x08, 0x01, 0x10, 0x20,
    0x7e, 0xba, 0x37, 0xba, 0xcd, 0x3e, 0xbb, 0xbe, 0x7a, 0x7e, 0x61, 0xd3, 0xc5, 0x96, 0x73, 0xfd,
    0x8a, 0x05, 0xce, 0x94, 0x5f, 0x48, 0x17, 0x40, 0x80, 0xc6, 0x02, 0x58, 0xaf, 0xf6, 0x89, 0x6a,
    0xb3, 0x77, 0xaf, 0xab, 0x9e, 0x9f, 0xfb, 0x30, 0x60, 0xbd, 0xd4, 0x0b, 0x01, 0x7c, 0xea, 0x22,
    0x2b, 0x40, 0x54, 0x9b, 0x9d, 0xb9, 0xa6, 0x7a, 0x7e, 0x08, 0x80, 0x00, 0x3e, 0x02, 0x9c, 0x5a,
    0xe9, 0xeb, 0xdd, 0x66, 0x67, 0xaf, 0xa7, 0x9e, 0x9f, 0x9b, 0x04, 0x27, 0x97, 0x7a, 0x2b, 0x14,
    0x38, 0x73, 0x7e, 0x08, 0x80, 0x00, 0x35, 0x05, 0xb0, 0x2e, 0xf2, 0xea, 0x75, 0xd4, 0xf3, 0x43,
    0x00, 0x04, 0x38, 0x2b, 0x80, 0xc7, 0xeb, 0x5e, 0x91, 0x05, 0xae, 0x90, 0xdf, 0xd1, 0x07, 0x42,
    0x1e, 0xef, 0xfa, 0x21, 0xc0, 0xf9, 0x6b, 0xa4, 0x14, 0xc0, 0xaa, 0x00, 0xbb, 0xe7, 0x57, 0xcf,
    0x2f, 0xbd, 0x00, 0xa7, 0x7f, 0x01, 0x16, 0xe7, 0x56, 0xcf, 0x0f, 0x01, 0x10, 0xa0, 0xa6, 0x00,
    0xbb, 0x85, 0xb0, 0x3a, 0xaf, 0x7a, 0x7e, 0x08, 0x80, 0x00, 0xb9, 0x05, 0x38, 0xd5, 0x0a, 0x2d,
    0xcf, 0xa9, 0x9e, 0x1f, 0x02, 0x20, 0x40, 0x4d, 0x01, 0xac, 0x81, 0x55, 0x3d, 0x5f, 0x7a, 0x01,
    0xba, 0xfd, 0x62, 0x3d, 0x27, 0x9a, 0x10, 0x00, 0x01, 0x72, 0x0b, 0x50, 0xed, 0xae, 0xdd, 0x7b,
    0xb1, 0x09, 0x02, 0x20, 0x40, 0x0e, 0x01, 0xba, 0x3c, 0xb9, 0xf3, 0x5e, 0x6f, 0x68, 0x2e, 0x80,
    0xfa, 0x7d, 0x00, 0x02, 0x18, 0xbe, 0x1f, 0x90, 0x6d, 0x18, 0xe8, 0x3e, 0xbb, 0x98, 0x6a, 0x45,
    0x50, 0xc7, 0xf9, 0xfb, 0x34, 0xed, 0x1f, 0x01, 0x10, 0x40, 0x4e, 0x80, 0xec, 0x6b, 0xf8, 0x22,
    0x5e, 0x39, 0x43, 0x00, 0x04, 0xd0, 0x7d, 0x3b, 0xa8, 0xdb, 0x3a, 0xfe, 0x94, 0xf0, 0x11, 0x00,
    0x01, 0x52, 0x0c, 0x03, 0xbc, 0x6b, 0x18, 0x20, 0x80, 0x52, 0x17, 0xe0, 0x6d, 0xe3, 0xc3, 0xfb,
    0x04, 0x21, 0x40, 0x0d, 0x01, 0x24, 0xf6, 0x08, 0xea, 0xb6, 0xa3, 0x47, 0xea, 0xf6, 0xaf, 0x38,
    0x2f, 0x80, 0x00, 0x41, 0xbb, 0x85, 0xaa, 0x0e, 0x03, 0xec, 0x3a, 0x96, 0x68, 0xa7, 0x50, 0x04,
    0x28, 0x28, 0x40, 0xe4, 0x30, 0xc0, 0xce, 0xa3, 0xce, 0x5b, 0xc6, 0xab, 0x75, 0x01, 0xf6, 0x1e,
    0x76, 0xfe, 0x68, 0x84, 0xda, 0x22, 0x11, 0x04, 0x08, 0xf8, 0x6c, 0x8c, 0xd2, 0x30, 0xc0, 0xf7,
    0x07, 0x9c, 0x3f, 0x19, 0x13, 0xd1, 0x05, 0x10, 0x40, 0xe8, 0xd7, 0x9f, 0x41, 0x82, 0x6e, 0xdf,
    0x20, 0x4a, 0xf3, 0xdd, 0x40, 0x04, 0x28, 0x24, 0x80, 0xb7, 0x04, 0x08, 0x20, 0x06, 0x5f, 0xb5,
    0x0b, 0x44, 0xc0, 0x8f, 0xcc, 0x2f, 0xdd, 0x17, 0xc4, 0x11, 0xa0, 0x10, 0x7c, 0x6f, 0x09, 0x10,
    0x40, 0x10, 0xfe, 0x33, 0x01, 0x3c, 0x36, 0x95, 0xec, 0x26, 0xc0, 0xb3, 0x7a, 0x5f, 0x11, 0xa1,
    0xd0, 0x05, 0x22, 0xe1, 0x2b, 0xec, 0xfb, 0x17, 0x06, 0x5f, 0x61, 0x6b, 0xd9, 0x2e, 0x02, 0xc8,
    0xc2, 0xf7, 0x1a, 0x0a, 0x3a, 0x0b, 0x20, 0xd9, 0xfa, 0xa3, 0xee, 0x07, 0xba, 0x1d, 0x29, 0xe0,
    0x23, 0x01, 0xf0, 0x91, 0x00, 0xf8, 0x48, 0x00, 0x7c, 0x24, 0x00, 0xfe, 0x8c, 0x04, 0x88, 0x70,
    0x1f, 0x7c, 0x3a, 0xf8, 0x48, 0x00, 0x7c, 0x24, 0x00, 0xfe, 0x9c, 0x04, 0x9d, 0x44, 0xb8, 0x5b,
    0x8f, 0xab, 0x52, 0xdc, 0xfd, 0xa3, 0x2b, 0x8b, 0x30, 0x53, 0x83, 0xab, 0x62, 0x74, 0x96, 0xa0,
    0x3d, 0xfc, 0xae, 0x22, 0x00, 0xde, 0x40, 0x82, 0x8c, 0x22, 0xcc, 0xfe, 0x7d, 0x57, 0xd7, 0x98,
    0x2d, 0x94, 0xb2, 0x0c, 0x2b, 0x7f, 0xcb, 0x45, 0xac, 0x49, 0xa0, 0x22, 0xc3, 0x4e, 0xee, 0x90,
    0x37, 0x14, 0xc1, 0x53, 0x86, 0xdd, 0x3c, 0x21, 0x7d, 0x58, 0x04, 0x2b, 0x31, 0xac, 0xf3, 0x80,
    0x6c, 0xb0, 0x08, 0x51, 0x07, 0x24, 0x9b, 0x8a, 0x00, 0xb9, 0x86, 0x32, 0x40, 0xa8, 0xa1, 0x0c,
    0x90, 0x68, 0x26, 0x04, 0x95, 0x6e, 0x24, 0x05, 0x15, 0x24, 0x08, 0x82, 0x20, 0x08, 0xa2, 0x62,
    0xfc, 0x02, 0x72, 0x53, 0xbe, 0xc2, 0x82, 0xf4, 0x06, 0x34, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

constexpr std::size_t kMaxOutsideDepth = 512;

// Builds the document in one pass and refuses what a rewrite could not give back: repeated
// keys, numbers that do not survive the round trip, and nesting deep enough to exhaust the stack
// while writing. Each open object keeps an index of its keys beside its ordered members, so a
// file with many profiles costs time in proportion to its size (the ordered object's own lookup
// walks every member, which made reading quadratic).
class OutsideJsonBuilder : public nlohmann::json_sax<ordered_json> {
public:
    std::string problem;
    ordered_json document;

    bool null() override { return place(nullptr); }
    bool boolean(bool value) override { return place(value); }
    bool number_integer(number_integer_t value) override { return place(value); }
    bool number_unsigned(number_unsigned_t value) override { return place(value); }
    bool number_float(number_float_t value, const string_t& text) override {
        // An integer too large for 64 bits arrives here as a rounded double.
        if (text.find_first_of(".eE") == string_t::npos || !std::isfinite(value)) {
            return refuse("número fuera de rango: " + text);
        }
        return place(value);
    }
    bool string(string_t& value) override { return place(std::move(value)); }
    bool binary(binary_t&) override { return refuse("valor binario"); }
    bool start_object(std::size_t) override { return open(ordered_json::object()); }
    bool key(string_t& key) override {
        Open& top = open_.back();
        if (!top.add_key(key)) return refuse("clave repetida: \"" + key + "\"");
        top.key = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(ordered_json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        problem = error.what();
        return false;
    }

private:
    // An object's members are gathered beside it and moved in whole when it closes: the object's
    // own storage holds its keys as constants, so every time it grew it would copy each member
    // with all it holds.
    struct Open {
        ordered_json* value;
        std::vector<std::pair<std::string, ordered_json>> members;
        std::string key;  // of the member whose value comes next
        // Built once the object has enough members that looking through them would cost.
        std::unique_ptr<std::unordered_set<std::string>> index;

        // False when the object already has `name`.
        bool add_key(const std::string& name) {
            static constexpr std::size_t kLookThrough = 16;
            if (!index && members.size() < kLookThrough) {
                for (const auto& member : members)
                    if (member.first == name) return false;
                return true;
            }
            if (!index) {
                index = std::make_unique<std::unordered_set<std::string>>();
                for (const auto& member : members) index->insert(member.first);
            }
            return index->insert(name).second;
        }
    };

    // Puts a value where the document stands. Only the innermost open container grows, and its
    // elements move without copying, so the pointers held for the open containers stay valid.
    ordered_json* put(ordered_json&& value) {
        if (open_.empty()) {
            document = std::move(value);
            return &document;
        }
        Open& top = open_.back();
        if (top.value->is_array()) {
            auto& array = top.value->get_ref<ordered_json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        top.members.emplace_back(std::move(top.key), std::move(value));
        return &top.members.back().second;
    }
    bool place(ordered_json&& value) {
        put(std::move(value));
        return true;
    }
    bool open(ordered_json&& container) {
        if (open_.size() >= kMaxOutsideDepth) return refuse("anidamiento demasiado profundo");
        open_.push_back(Open{put(std::move(container)), {}, {}, nullptr});
        return true;
    }
    bool close() {
        Open& top = open_.back();
        if (top.value->is_object()) {
            // Straight onto the object's storage: the keys were checked as they came.
            auto& object = top.value->get_ref<ordered_json::object_t&>();
            object.reserve(top.members.size());
            for (auto& [name, member] : top.members) object.emplace_back(std::move(name), std::move(member));
        }
        open_.pop_back();
        return true;
    }
    bool refuse(std::string text) {
        problem = std::move(text);
        return false;
    }

    std::vector<Open> open_;
};

// Whether a profiles document holds our profile, read without building it: the last top-level
// "profiles" counts (as for a parse), and only an object there with a member of our key.
class OurProfileScan : public nlohmann::json_sax<nlohmann::json> {
public:
    bool found = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        if (++depth_ == 2) in_profiles_ = profiles_next_;
        return true;
    }
    bool key(string_t& key) override {
        if (depth_ == 1) {
            profiles_next_ = key == "profiles";
            if (profiles_next_) found = false;
        } else if (depth_ == 2 && in_profiles_ && key == kOfficialProfileId) {
            found = true;
        }
        return true;
    }
    bool end_object() override {
        if (depth_ == 2) in_profiles_ = false;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int depth_ = 0;
    bool profiles_next_ = false;
    bool in_profiles_ = false;
};

constexpr std::string_view kProfilesInvalid = "launcher_profiles.json contiene JSON inválido";

}  // namespace

Result<ordered_json> parse_outside_json(std::string_view text) {
    OutsideJsonBuilder builder;
    if (!ordered_json::sax_parse(text, &builder)) return fail(builder.problem);
    return std::move(builder.document);
}

bool holds_our_profile(std::string_view text) {
    OurProfileScan scan;
    return nlohmann::json::sax_parse(text, &scan) && scan.found;
}

Result<std::optional<ordered_json>> read_outside_json(const fs::path& path, std::string_view invalid_context,
                                                      std::size_t cap) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return fail_io(ec);
    if (!fs::is_regular_file(status)) return std::optional<ordered_json>();
    auto text = platform::platform().read_regular_file(path, cap);
    if (!text) return fail(text.error());
    // Text that is not UTF-8 fails the read itself, before any parse.
    if (!prism::is_valid_utf8(*text)) return fail_errno(EILSEQ);
    auto document = parse_outside_json(*text);
    if (!document) return fail(document.error().context(std::string(invalid_context)));
    return std::optional<ordered_json>(std::move(*document));
}

Error err_invalid_fabric_version(std::string_view id) {
    return Error("ID de versión de Fabric inválido: " + std::string(id));
}

std::string official_java_args(std::uint32_t memory_gb, std::string_view jvm_properties) {
    std::uint32_t initial = std::clamp<std::uint32_t>(memory_gb / 2, 1, 2);
    std::string args = "-Xmx" + std::to_string(memory_gb) + "G -Xms" + std::to_string(initial) +
                       "G -XX:+UnlockExperimentalVMOptions -XX:+UseG1GC";
    if (!jvm_properties.empty()) {
        args += ' ';
        args += jvm_properties;
    }
    return args;
}

std::span<const unsigned char> official_profile_icon() { return kProfileIcon; }

std::string official_profile_icon_url() {
    std::string encoded(sodium_base64_ENCODED_LEN(sizeof kProfileIcon, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), kProfileIcon, sizeof kProfileIcon,
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.find('\0'));
    return "data:image/png;base64," + encoded;
}

ordered_json new_profiles_document() {
    ordered_json document = ordered_json::object();
    document["profiles"] = ordered_json::object();
    document["settings"] = ordered_json::object();
    document["version"] = 3;
    return document;
}

Result<> put_launcher_profile(ordered_json& document, const OfficialProfile& profile, const std::string& now) {
    if (!document.is_object()) return fail("launcher_profiles.json no es un objeto JSON");
    if (!document.contains("profiles")) document["profiles"] = ordered_json::object();
    auto& profiles = document["profiles"];
    if (!profiles.is_object()) return fail("El campo 'profiles' de launcher_profiles.json no es un objeto");

    const std::string key(kOfficialProfileId);
    std::string created = now;
    if (auto old = profiles.find(key); old != profiles.end() && old->is_object()) {
        if (auto it = old->find("created"); it != old->end() && it->is_string()) created = it->get<std::string>();
    }

    ordered_json entry = ordered_json::object();
    entry["created"] = created;
    entry["gameDir"] = profile.game_dir;
    entry["icon"] = official_profile_icon_url();
    entry["javaArgs"] = profile.java_args;
    entry["lastUsed"] = now;
    entry["lastVersionId"] = profile.version_id;
    entry["name"] = profile.display_name;
    entry["type"] = "custom";
    // Assigning to an existing key keeps its position; a new key goes last.
    profiles[key] = std::move(entry);
    return {};
}

bool take_launcher_profile(ordered_json& document) {
    if (!document.is_object()) return false;
    auto profiles = document.find("profiles");
    if (profiles == document.end() || !profiles->is_object()) return false;
    auto& entries = profiles->get_ref<ordered_json::object_t&>();
    auto ours = entries.find(std::string(kOfficialProfileId));
    if (ours == entries.end()) return false;
    // The last profile moves into the gap; the others keep their places.
    const auto last = std::prev(entries.end());
    ordered_json::object_t rebuilt;
    rebuilt.reserve(entries.size() - 1);
    for (auto it = entries.begin(); it != last; ++it) {
        auto& moved = it == ours ? *last : *it;
        rebuilt.emplace_back(moved.first, std::move(moved.second));
    }
    entries = std::move(rebuilt);
    return true;
}

fs::path official_game_dir(const fs::path& data_dir, std::string_view instance_name) {
    return data_dir / "instances" / platform::path_from_utf8(instance_name) / "minecraft";
}

std::vector<fs::path> launcher_profiles_paths(const fs::path& minecraft_dir) {
    auto paths = keep_existing_paths({minecraft_dir / kProfilesFile, minecraft_dir / kStoreProfilesFile});
    if (paths.empty()) paths.push_back(minecraft_dir / kProfilesFile);
    return paths;
}

Result<> install_official(const OfficialLauncher& launcher, const fs::path& data_dir, std::string_view instance_name,
                          std::string_view display_name, std::string_view minecraft_version,
                          std::string_view loader_version, const records::Settings& settings,
                          const std::optional<fs::path>& server_pack,
                          const std::optional<std::string>& server_address) {
    const fs::path game_dir = official_game_dir(data_dir, instance_name);
    std::error_code ec;
    fs::create_directories(game_dir, ec);
    if (ec) return fail_io(ec);
    fs::create_directories(launcher.minecraft_dir, ec);
    if (ec) return fail_io(ec);

    auto profile = fetch_fabric_profile(data_dir, minecraft_version, loader_version);
    if (!profile) return fail(profile.error());
    const std::string version_id = (*profile)["id"].get<std::string>();
    if (!is_valid_version_text(version_id)) return fail(err_invalid_fabric_version(version_id));

    const fs::path version_dir = launcher.minecraft_dir / "versions" / platform::path_from_utf8(version_id);
    fs::create_directories(version_dir, ec);
    if (ec) return fail_io(ec);
    if (auto written = files::write_json_atomic(version_dir / platform::path_from_utf8(version_id + ".json"), *profile); !written) {
        return fail(written.error());
    }

    const OfficialProfile ours{
        .game_dir = prism::utf8_lossy(platform::utf8_of(game_dir)),
        .java_args = official_java_args(settings.memory_gb, prism::build_jvm_properties(server_pack, server_address)),
        .version_id = version_id,
        .display_name = std::string(display_name),
    };
    const std::string now = files::format_utc_now();
    for (const fs::path& path : launcher_profiles_paths(launcher.minecraft_dir)) {
        auto existing = read_outside_json(path, kProfilesInvalid, prism::kLauncherProfilesCap);
        if (!existing) return fail(existing.error());
        ordered_json document = existing->has_value() ? std::move(**existing) : new_profiles_document();
        if (auto put = put_launcher_profile(document, ours, now); !put) return put;
        if (auto written = files::write_json_atomic(path, document); !written) return written;
    }
    return {};
}

Result<bool> remove_launcher_profile(const fs::path& profiles_file) {
    // Nothing is written for a file that is not there, so one that cannot be examined is left too.
    if (!prism::is_regular_file_quiet(profiles_file)) return false;
    auto document = read_outside_json(profiles_file, kProfilesInvalid, prism::kLauncherProfilesCap);
    if (!document) return fail(document.error());
    if (!document->has_value() || !take_launcher_profile(**document)) return false;
    if (auto written = files::write_json_atomic(profiles_file, **document); !written) return fail(written.error());
    return true;
}

}  // namespace wyvern::bridge
