#pragma once

// Pieces of the Windows platform layer that its tests check on their own.
#ifdef _WIN32

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyvern::platform::windows {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Windows' own text for a system error code in the user's language, as UTF-8, without the
// trailing period and line break; empty when the system has none.
std::string system_message(std::uint32_t code);

// The command line that hands `program` and `args` to a new process so that the C runtime and
// CommandLineToArgvW read back exactly these arguments: the program in quotes, each argument
// bare when it has no blank or quote and is not empty, else quoted with backslashes doubled
// before a quote and at the end.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

// The delayed commands that cmd.exe runs after the program has exited, each in the folder of
// what it removes: about a second of waiting, then the file deleted or the folder removed with
// its content, again each second until it is gone (about half a minute at most). No path ever
// enters a script: cmd.exe would read '%', '!', '^', '&' and quotes in it (Wine's even in the
// value of a variable), so a script names only a `plain_name`, and the system program it runs by
// the full path `script_program` gives: a bare name is looked for in the working folder first.
bool is_plain_name(std::wstring_view name);
// `folder`\`file` in quotes; none when the path holds anything but plain characters, ':' and '\'.
std::optional<std::wstring> script_program(const std::filesystem::path& folder, std::wstring_view file);
std::wstring delete_file_script(std::wstring_view ping, std::wstring_view name);
std::wstring remove_folder_script(std::wstring_view ping, std::wstring_view name);

}  // namespace wyvern::platform::windows

#endif
