#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.hpp"
#include "platform/real_folder.hpp"

namespace wyvern::files {

// Writes `document` to `target` so that the file is either wholly old or wholly new: pretty
// (two spaces, key order kept, no final newline), through a temporary file in the target's
// folder, which is created with its missing ancestors (and cleared first of the temporary
// files that killed writes left there). Errors: "La ruta destino no tiene
// carpeta padre" for a target without a parent folder, else the file system's or the JSON
// writer's error unchanged.
Result<> write_json_atomic(const std::filesystem::path& target, const nlohmann::ordered_json& document);
// The same into the entry `name` of an open folder.
Result<> write_json_atomic(const platform::RealFolder& folder, std::string_view name,
                           const nlohmann::ordered_json& document);

// The whole file's bytes; none when it cannot be opened or read, a folder in its place included.
std::optional<std::string> read_file_or_none(const std::filesystem::path& path);

// The current UTC time as "YYYY-MM-DDTHH:MM:SS.000Z"; a clock before 1970 gives the epoch.
std::string format_utc_now();
// The same text for a given count of seconds since 1970-01-01T00:00:00Z (negative: the epoch).
std::string format_utc(std::int64_t seconds_since_epoch);

// Removes `path` with everything below it when it is a real folder (not a link) and says
// true. A missing path, a file or a link (also one to a folder, also spelt with trailing
// separators or "." components) is left alone and gives false; so is a path at which no folder
// can be, because a folder on the way is missing or not one, or a name is too long or loops
// through links. Any other failure (access denied, say), of looking or of the removal, is an
// error. Links inside the tree are removed as links; what they point to stays.
Result<bool> remove_dir_if_real(const std::filesystem::path& path);

// The form in which two path texts are compared: white space trimmed, backslashes turned
// into slashes, trailing slashes dropped, ASCII letters lower-cased.
std::string normalize_path_for_compare(std::string_view text);

}  // namespace wyvern::files
