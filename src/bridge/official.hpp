#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/detection.hpp"
#include "platform/error.hpp"
#include "records/settings.hpp"

namespace wyvern::bridge {

// Key of our profile in the "profiles" object of the official launcher's profiles files.
inline constexpr std::string_view kOfficialProfileId = "wyvernholme-smp";
inline constexpr std::string_view kProfilesFile = "launcher_profiles.json";
inline constexpr std::string_view kStoreProfilesFile = "launcher_profiles_microsoft_store.json";

// Parses a file that belongs to another program and that we rewrite with its other entries
// kept. Stricter than a plain parse, because anything the rewrite could not give back as it
// was is refused: a repeated key (the first value would be lost), a number outside the 64-bit
// integer range or the range of a double, and nesting deeper than 512 levels. Errors carry
// the parser's own message.
Result<nlohmann::ordered_json> parse_outside_json(std::string_view text);

// Whether a profiles file's text is valid JSON whose "profiles" object has our profile (of any
// value, null too); read in one pass without building the document.
bool holds_our_profile(std::string_view text);

// Reads such a file: none when it is missing or not a regular file; an I/O error, also when
// its metadata cannot be read (so an unreadable file is never taken for a missing one and
// overwritten), it is longer than `cap` or its text is not UTF-8; a parse error under
// `invalid_context`.
Result<std::optional<nlohmann::ordered_json>> read_outside_json(const std::filesystem::path& path,
                                                                std::string_view invalid_context, std::size_t cap);

// The Fabric profile's "id" names a folder under "versions"; it follows the version text rule,
// so "." and ".." never name "versions" itself or its parent.
Error err_invalid_fabric_version(std::string_view id);

// "-Xmx{m}G -Xms{half, 1..2}G -XX:+UnlockExperimentalVMOptions -XX:+UseG1GC", then one space
// and the Java properties when there are any.
std::string official_java_args(std::uint32_t memory_gb, std::string_view jvm_properties);

// The PNG of the profile icon, and the "data:image/png;base64,..." text the profile carries.
std::span<const unsigned char> official_profile_icon();
std::string official_profile_icon_url();

// What our profile holds apart from its times.
struct OfficialProfile {
    std::string game_dir;      // the game folder as text
    std::string java_args;
    std::string version_id;
    std::string display_name;
};

// The content of a profiles file that does not exist yet.
nlohmann::ordered_json new_profiles_document();

// Puts our profile into a profiles document: an existing entry is replaced whole in its place
// and keeps its "created" text; a new one goes after the other profiles. `now` is the time
// text used for "lastUsed" and a missing "created".
Result<> put_launcher_profile(nlohmann::ordered_json& document, const OfficialProfile& profile,
                              const std::string& now);

// Takes our profile out of a profiles document; the last profile moves into its place and the
// others keep their order. False when the document holds no such profile (it is then unchanged).
bool take_launcher_profile(nlohmann::ordered_json& document);

// The game folder of this bridge: data folder, "instances", the instance name, "minecraft".
std::filesystem::path official_game_dir(const std::filesystem::path& data_dir, std::string_view instance_name);

// Those of the two profiles files in `minecraft_dir` that are regular files, the desktop one
// first; when neither is, the desktop one alone.
std::vector<std::filesystem::path> launcher_profiles_paths(const std::filesystem::path& minecraft_dir);

// Writes the Fabric version file and our profile into every profiles file.
Result<> install_official(const OfficialLauncher& launcher, const std::filesystem::path& data_dir,
                          std::string_view instance_name, std::string_view display_name,
                          std::string_view minecraft_version, std::string_view loader_version,
                          const records::Settings& settings,
                          const std::optional<std::filesystem::path>& server_pack,
                          const std::optional<std::string>& server_address);

// Removes our profile from one profiles file; true when it was there and the file was
// rewritten. A path that is not a regular file (also one that cannot be examined), or a file
// without the profile, is left byte for byte as it was.
Result<bool> remove_launcher_profile(const std::filesystem::path& profiles_file);

}  // namespace wyvern::bridge
