#pragma once

// Pieces of the Windows platform layer that its tests check on their own.
#ifdef _WIN32

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyvern::platform {
class Platform;
}

namespace wyvern::platform::windows {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Windows' own text for a system error code in the user's language, as UTF-8, without the
// trailing period and line break; empty when the system has none.
std::string system_message(std::uint32_t code);

// The command line that hands `program` and `args` to a new process so that the C runtime and
// CommandLineToArgvW read back exactly these arguments: the program in quotes; each argument bare
// unless it is empty or holds white space, a quote or a character cmd.exe reads (&|<>^()%!,;=), else
// in quotes, a quote in it escaped with a backslash and the backslashes before a quote or before
// the closing quote doubled.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

// What CreateProcessW is given for a program held open as `held` once its owner was checked: the
// held file's final path, in its plain form unless only the "\\?\" form names the file; where its
// volume has no letter (a RAM disk, a letter made by subst, a volume mounted in a folder alone),
// the path by the volume's GUID name. None where Windows names neither: the program is then
// started by the path that was checked, the file still held.
std::optional<std::filesystem::path> start_path_of_held_file(const Platform& p, void* held);

}  // namespace wyvern::platform::windows

#endif
