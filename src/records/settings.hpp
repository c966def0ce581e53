#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

// The user's settings, "settings.json" in the data folder.
namespace wyvern::records {

enum class Language {
    Spanish,  // "es", the default
    English,  // "en"
};

// A bridge, in this order.
enum class LauncherKind {
    Prism,       // "prism"
    Official,    // "official"
    CurseForge,  // "curseforge"
};

// "es" / "en".
std::string_view json_name(Language language);
// "prism", "official", "curseforge".
std::string_view json_name(LauncherKind kind);
// "Prism", "Official", "CurseForge": the short name element ids are formed from.
std::string_view debug_name(LauncherKind kind);

// "Wyvernholme-SMP", the default of `prism_instance` and what replaces an invalid one.
constexpr std::string_view default_prism_instance() { return "Wyvernholme-SMP"; }

// The instance-name rule: 1 to 64 bytes of ASCII letters, digits, space, '-' and '_', not
// "..", not beginning with '.'. Names that pass are safe as one folder name.
bool is_valid_instance_name(std::string_view name);

inline constexpr std::uint32_t kMinMemoryGb = 2;
inline constexpr std::uint32_t kMaxMemoryGb = 16;

struct Settings {
    Language language = Language::Spanish;
    std::uint32_t memory_gb = 6;  // clamped to 2..=16 when read and when written
    bool auto_connect = true;
    std::optional<LauncherKind> preferred_launcher;
    std::string prism_instance{default_prism_instance()};
    std::optional<std::string> prism_exe;
    std::optional<std::string> prism_data_dir;
    std::optional<std::string> curseforge_instances_dir;
    std::map<std::string, bool> optional_mods;  // by id, in byte order
    friend bool operator==(const Settings&, const Settings&) = default;
};

// The text of "settings.json" read, with the clamp and the instance-name rule applied; the
// error is the reader's one line.
Result<Settings> read_settings(std::string_view bytes);
// The pretty JSON text "settings.json" holds for `settings`, clamped and with an invalid
// `prism_instance` replaced. Fails only on text that is not UTF-8.
Result<std::string> settings_json(const Settings& settings);

// Reads "settings.json" in `data_dir`. Never fails: a missing, unreadable or invalid file
// gives the defaults of every field, silently.
Settings load_settings_file(const std::filesystem::path& data_dir);

// Writes "settings.json" in `data_dir` (which must exist) atomically, as pretty JSON, with
// `memory_gb` clamped and an invalid `prism_instance` replaced in the written copy only.
// I/O failures pass on unchanged; the old file is then left as it was.
Result<> save_settings_file(const Settings& settings, const std::filesystem::path& data_dir);

// An independent copy for a background job.
Settings clone_settings(const Settings& settings);

}  // namespace wyvern::records
