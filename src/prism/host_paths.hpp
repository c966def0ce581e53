#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace wyvern::prism {

// Windows path texts (settings, registry values, configuration files, fixed install folders)
// reach the host file system here. A drive-letter path goes through the platform's drive map.
// Only an absolute folder comes out: a relative text, a drive the map does not know and a UNC
// path give none, never a path that the working folder would complete.
std::optional<std::filesystem::path> host_path(std::string_view text);

// `base` joined with a Windows sub-path, split at both separators ("Programs\\PrismLauncher").
// A base still in Windows form is joined by the Windows text rule instead.
std::filesystem::path join_windows(const std::filesystem::path& base, std::string_view sub);

// An environment variable of the platform layer as a host folder; none when unset or not absolute.
std::optional<std::filesystem::path> env_path(const std::string& name);

// The folder a path lies in, by the Windows text rule (both separators); none when there is none.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// With links followed: an existing file that is not a folder / an existing folder. A path that
// cannot be examined is neither.
bool names_file(const std::filesystem::path& path);
bool names_folder(const std::filesystem::path& path);
// With links followed: a regular file.
bool is_regular_file_quiet(const std::filesystem::path& path);

// Whole file as bytes, or the I/O error.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Lines split at line feeds, a carriage return just before a line feed dropped; text after the
// last line feed is a line only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace wyvern::prism
