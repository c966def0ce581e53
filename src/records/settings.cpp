/*
 * Reads, normalises and writes the user's settings file. Reading runs the decoder over a field
 * table and then normalise. Writing first normalises a copy, then builds the JSON with
 * nlohmann::ordered_json so keys come out in a fixed order, and hands the text to an atomic file
 * write. load_settings_file turns any read or decode failure into default Settings, while
 * save_settings_file passes failures on. The name tables are indexed by the enums' numeric values
 * in both directions, so their order must follow the enum declarations.
 */
#include "records/settings.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/temp_file.hpp"
#include "records/decoder.hpp"

namespace wyvern::records {
namespace {

namespace fs = std::filesystem;
using decode::field;
using decode::Need;
using decode::Reader;

// Index 0 is Spanish and 1 is English, matching Language, since read_language casts the index
// straight to the enum and json_name indexes back with it.
constexpr std::array<std::string_view, 2> kLanguageNames{"es", "en"};
constexpr std::array<std::string_view, 3> kLauncherNames{"prism", "official", "curseforge"};
// Same order as kLauncherNames and LauncherKind: Prism, Official, CurseForge.
constexpr std::array<std::string_view, 3> kLauncherDebugNames{"Prism", "Official", "CurseForge"};

constexpr std::string_view kFileName = "settings.json";

Result<Language> read_language(Reader& r) {
    auto index = decode::unit_variant(r, kLanguageNames);
    if (!index) return fail(index.error());
    return static_cast<Language>(*index);
}

Result<LauncherKind> read_launcher_kind(Reader& r) {
    auto index = decode::unit_variant(r, kLauncherNames);
    if (!index) return fail(index.error());
    return static_cast<LauncherKind>(*index);
}

Result<Settings> read_settings_value(Reader& r) {
    // Every key is marked Default, so an object with none of them still decodes, and normalise
    // then runs on the result.
    static constexpr decode::FieldTable kFields[] = {
        field<&Settings::language, &read_language>("language", Need::Default),
        field<&Settings::memory_gb, &decode::u32>("memory_gb", Need::Default),
        field<&Settings::auto_connect, &decode::boolean>("auto_connect", Need::Default),
        field<&Settings::preferred_launcher, &decode::optional<&read_launcher_kind>>("preferred_launcher",
                                                                                      Need::Default),
        field<&Settings::prism_instance, &decode::text>("prism_instance", Need::Default),
        field<&Settings::prism_exe, &decode::optional<&decode::text>>("prism_exe", Need::Default),
        field<&Settings::prism_data_dir, &decode::optional<&decode::text>>("prism_data_dir", Need::Default),
        field<&Settings::curseforge_instances_dir, &decode::optional<&decode::text>>("curseforge_instances_dir",
                                                                                      Need::Default),
        field<&Settings::optional_mods, &decode::boolean_map>("optional_mods", Need::Default),
    };
    return decode::record<Settings>(r, {"struct Settings", "struct Settings with 9 elements"}, kFields);
}

// The clamp and the name rule every value read or written goes through.
void normalise(Settings& s) {
    // Example: 1 becomes 2, 32 becomes 16, and 6 stays 6.
    s.memory_gb = std::clamp(s.memory_gb, kMinMemoryGb, kMaxMemoryGb);
    // An invalid name is replaced outright, not repaired: "../x" becomes the default instance
    // name.
    if (!is_valid_instance_name(s.prism_instance)) s.prism_instance = default_prism_instance();
}

// Read through istream::read, which turns a failing buffer (a folder in the file's place)
// into badbit; iterating the buffer directly would throw.
std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    // read asks for up to 16384 bytes; the last partial chunk sets failbit, but gcount is still
    // positive, so that chunk is appended before the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // failbit alone only marks the end of the file; badbit marks a read error, and what was read
    // is then discarded.
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::string_view json_name(Language language) { return kLanguageNames[static_cast<std::size_t>(language)]; }
std::string_view json_name(LauncherKind kind) { return kLauncherNames[static_cast<std::size_t>(kind)]; }
std::string_view debug_name(LauncherKind kind) { return kLauncherDebugNames[static_cast<std::size_t>(kind)]; }

// Examples: "My Pack_1" passes; ".hidden", "a/b", an empty name and a 65-byte name fail.
bool is_valid_instance_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == ".." || name.front() == '.') return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
               c == '-' || c == '_';
    });
}

// Normalising only on success leaves the reader's error unchanged.
Result<Settings> read_settings(std::string_view bytes) {
    auto settings = decode::document<&read_settings_value>(bytes);
    if (!settings) return settings;
    normalise(*settings);
    return settings;
}

Result<std::string> settings_json(const Settings& settings) {
    Settings copy = settings;
    normalise(copy);

    // Optional keys absent from the settings are left out rather than written as null;
    // optional_mods is always written, as {} when empty.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["language"] = json_name(copy.language);
    out["memory_gb"] = copy.memory_gb;
    out["auto_connect"] = copy.auto_connect;
    if (copy.preferred_launcher) out["preferred_launcher"] = json_name(*copy.preferred_launcher);
    out["prism_instance"] = copy.prism_instance;
    if (copy.prism_exe) out["prism_exe"] = *copy.prism_exe;
    if (copy.prism_data_dir) out["prism_data_dir"] = *copy.prism_data_dir;
    if (copy.curseforge_instances_dir) out["curseforge_instances_dir"] = *copy.curseforge_instances_dir;
    out["optional_mods"] = nlohmann::ordered_json::object();
    // std::map iterates by key, so the mods are written in byte order of their ids.
    for (const auto& [id, wanted] : copy.optional_mods) out["optional_mods"][id] = wanted;

    try {
        return out.dump(2);
    } catch (const nlohmann::json::exception& e) {
        // Only text that is not UTF-8 gets here; the window never sets such text.
        return fail(std::string("Texto no UTF-8 en la configuración: ") + e.what());
    }
}

Settings load_settings_file(const fs::path& data_dir) {
    auto bytes = read_whole_file(data_dir / kFileName);
    if (!bytes) return Settings{};
    // One bad value discards the whole file; the reader's message is never shown.
    auto settings = read_settings(*bytes);
    if (!settings) return Settings{};
    return std::move(*settings);
}

Result<> save_settings_file(const Settings& settings, const fs::path& data_dir) {
    auto text = settings_json(settings);
    if (!text) return fail(text.error());
    // The written copy is normalised inside settings_json; the caller's settings are not modified.
    return platform::write_file_atomic(data_dir / kFileName, *text);
}

Settings clone_settings(const Settings& settings) { return settings; }

}  // namespace wyvern::records
