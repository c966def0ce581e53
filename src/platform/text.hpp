#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyvern::platform {

// Trims Unicode White_Space (UTF-8) from both ends.
std::string_view trim_ws(std::string_view text);
inline bool is_blank(std::string_view text) { return trim_ws(text).empty(); }

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
// The code points of well-formed UTF-8; none when `bytes` is not.
std::optional<std::u32string> decode_utf8(std::string_view bytes);
// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// A path from UTF-8 text, and a path's UTF-8 text: the only ways between the two. (On Windows
// the narrow forms of a path are in the ANSI code page, which cannot hold every name; invalid
// UTF-8 stands as U+FFFD there.)
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& path);

std::string ascii_lower(std::string_view text);
std::string to_hex(const unsigned char* data, std::size_t size);
// Exactly `length` characters of 0-9 and a-f (the digest text form).
bool is_lower_hex(std::string_view text, std::size_t length);

// Windows path text rules: both separators, drive-letter and UNC absolutes,
// drive letters compared without case. Pure text, so Windows paths can be reasoned
// about on any host.
namespace winpath {
bool is_separator(char c);
// "C:\x", "C:/x", "\\server\share", "//server/share".
bool is_absolute(std::string_view path);
// "C:" or "C:\" prefix, lower-cased drive letter excluded; empty when none.
std::string_view drive(std::string_view path);
// Components without separators; a drive or UNC prefix is the first component.
std::vector<std::string> components(std::string_view path);
// Joins with a backslash unless the left side already ends with a separator; an absolute
// right side replaces the left side.
std::string join(std::string_view left, std::string_view right);
// Text before the last separator (without trailing separators); empty when none.
std::string parent(std::string_view path);
std::string file_name(std::string_view path);
// Equal component by component: either separator, repeated and trailing separators ignored,
// the drive or UNC prefix compared without ASCII case; the rest compares exactly.
bool same(std::string_view a, std::string_view b);
// The folders of a PATH value: ';' between entries, quotes removed (a quoted entry may hold a
// ';'), empty entries left out.
std::vector<std::string> split_path_list(std::string_view path_variable);
// Whether Windows may run the file through cmd.exe: its last component, read as Windows reads a
// name (trailing dots and spaces dropped), or a stream name after a ':' in it, ends in ".bat" or
// ".cmd" in any case.
bool is_batch_file_name(std::string_view path);

// The cmd.exe scripts that delete, once the program has exited, what an update or an uninstall
// leaves. A script names what it removes only by the variable kRemovalVariable of its
// environment, read by delayed expansion once cmd.exe has parsed the line: Windows' cmd.exe then
// reads nothing in the value; Wine's still expands "%NAME%", "!NAME!" and "%i" in it.
inline constexpr std::string_view kRemovalVariable = "WYVERN_REMOVE";
enum class Removal { file, folder };
// cmd.exe's command line, cmd.exe and ping by their full path in `system_folder`: about a second
// of waiting, then the file deleted or the folder removed with its content, again each second until
// it is gone (about half a minute at most). None when the folder holds anything but plain
// characters, ':' and '\' (it is script text), or when the line is longer than cmd.exe takes.
std::optional<std::string> removal_command_line(std::string_view system_folder, Removal what);
// How a script reaches `path`: cmd.exe's working folder (empty for the system folder) and the
// value of kRemovalVariable.
struct RemovalTarget {
    std::string folder;
    std::string value;
    bool operator==(const RemovalTarget&) const = default;
};
enum class RemovalRefusal { too_long, unreachable };
// By its whole path, which works on a drive and on a share alike, unless it holds '%' or '!'
// (or the wildcards of a "\\?\" path); then by its plain name (letters, digits, space, '.', '-',
// '_') in its own folder as the working folder, which cmd.exe takes only on a drive. Refused when
// neither way reaches it, or when the whole path reaches MAX_PATH (260) UTF-16 units, beyond what
// cmd.exe's commands and a working folder take.
std::expected<RemovalTarget, RemovalRefusal> removal_target(std::string_view path);

// Whether Windows takes a file name for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in any
// case, blanks before the extension or none, any extension): what is written there goes to
// the device instead of a file.
bool is_device_name(std::string_view name);
// Whether Windows reads a name as another than the one written: a device name, or a name ending
// in a dot or a space, which Windows drops.
bool read_otherwise(std::string_view name);

// The plain form of a path in the "\\?\" form GetFinalPathNameByHandleW gives, made on its
// UTF-16 units as they are (a name may hold any, a lone surrogate included): "\\?\C:\x" as
// "C:\x", "\\?\UNC\server\share\x" as "\\server\share\x". None for any other form (a volume's
// GUID name), when a name on the way would be read as another (read_otherwise, ".", "..", an
// empty name, a '/' or a ':' in it), or when the plain form reaches MAX_PATH (260) units, which
// only the "\\?\" form may take.
std::optional<std::u16string> plain_of_verbatim(std::u16string_view path);
}  // namespace winpath

}  // namespace wyvern::platform
