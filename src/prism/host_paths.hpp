#pragma once

#include <cstddef>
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
// Where a program is looked for. The player's profile, Program Files and Windows are written
// only by the player and the system; a drive's root, PATH's folders, ProgramData and the folders
// that registry values name may be made by any account of the machine.
enum class Place { guarded, open };
// names_file, and in an open place also owned by the player or the system: another account could
// have planted it there, and starting it would run it as the player. The owner tells who placed
// the file, not who may change it now (a folder made under a drive's root lets every account
// modify it), so a program of an open place has its owner checked again as it starts
// (platform::Command::check_owner). Its folder's access list is not judged: a portable install
// under a drive's root has one that lets others write.
// A file on a drive that keeps no owner (FAT, exFAT) or on a share has none Windows can vouch
// for: such a program is taken only when the player chose it.
bool names_program(const std::filesystem::path& path, Place place);
// With links followed: a regular file.
bool is_regular_file_quiet(const std::filesystem::path& path);

// Whole file as bytes, or the I/O error.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Other programs' files are read through the platform's bounded reader, each up to a cap of its
// own: far above what those programs write, so a real file is always read, yet a file that is
// endless or swapped for a device can neither hang us nor fill the memory.
inline constexpr std::size_t kMiB = std::size_t{1} << 20;
// "prismlauncher.cfg": some kilobytes of settings, read on the window's thread too.
inline constexpr std::size_t kPrismCfgCap = 4 * kMiB;
// "accounts.json": a few kilobytes of tokens an account.
inline constexpr std::size_t kPrismAccountsCap = 16 * kMiB;
// "instance.cfg": one instance's settings, with whatever notes the user keeps there.
inline constexpr std::size_t kInstanceCfgCap = 16 * kMiB;
// "mmc-pack.json": a handful of components of some hundred bytes each.
inline constexpr std::size_t kMmcPackCap = 4 * kMiB;
// "launcher_profiles.json": 200,000 profiles take about 25 MB; twice that and more stays readable.
inline constexpr std::size_t kLauncherProfilesCap = 64 * kMiB;
// "MinecraftGameInstance.json": every CurseForge instance's whole record, mod lists included,
// tens of megabytes for someone with many large packs.
inline constexpr std::size_t kCurseForgeListCap = 128 * kMiB;
// "minecraftinstance.json": one such record.
inline constexpr std::size_t kCurseForgeRecordCap = 32 * kMiB;

// Lines split at line feeds, a carriage return just before a line feed dropped; text after the
// last line feed is a line only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace wyvern::prism
