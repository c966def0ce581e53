#include "prism/host_paths.hpp"

#include <cstddef>
#include <system_error>

#include "platform/platform.hpp"
#include "platform/real_folder.hpp"
#include "platform/text.hpp"

namespace wyvern::prism {
namespace fs = std::filesystem;
namespace winpath = platform::winpath;

namespace {

bool is_windows_form(std::string_view text) {
    return !winpath::drive(text).empty() || (text.size() >= 2 && winpath::is_separator(text[0]) &&
                                             winpath::is_separator(text[1]));
}

// The system calls read a path only up to its first NUL, so a NUL would make the path name one
// of its own ancestors. No Windows path holds one; it stands as U+FFFD, naming nothing there is.
std::string without_nul(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::optional<fs::path> host_path(std::string_view raw) {
    const std::string cleaned = without_nul(raw);
    const std::string_view text = cleaned;
    fs::path out;
    if (auto drive = winpath::drive(text); !drive.empty()) {
        auto root = winpath::is_absolute(text) ? platform::platform().drive_root(drive[0]) : std::nullopt;
        if (!root) return std::nullopt;
        auto parts = winpath::components(text);
        out = *root;
        for (std::size_t i = 1; i < parts.size(); ++i) out /= platform::path_from_utf8(parts[i]);
    } else if (!is_windows_form(text)) {
        // On Windows a path from the root of no drive is relative to the working folder's drive.
        out = !text.empty() && winpath::is_separator(text[0]) ? fs::path("/") : fs::path();
        for (const auto& part : winpath::components(text)) out /= platform::path_from_utf8(part);
    }
    if (!out.is_absolute()) return std::nullopt;
    return out;
}

fs::path join_windows(const fs::path& base, std::string_view raw_sub) {
    const std::string cleaned = without_nul(raw_sub);
    const std::string_view sub = cleaned;
    const std::string text = platform::utf8_of(base);
    if (is_windows_form(text)) return platform::path_from_utf8(winpath::join(text, sub));
    fs::path out = base;
    for (const auto& part : winpath::components(sub)) out /= platform::path_from_utf8(part);
    return out;
}

std::optional<fs::path> env_path(const std::string& name) {
    auto value = platform::platform().env(name);
    if (!value) return std::nullopt;
    return host_path(*value);
}

std::optional<fs::path> parent_folder(const fs::path& path) {
    auto parent = winpath::parent(platform::utf8_of(path));
    if (parent.empty()) return std::nullopt;
    return platform::path_from_utf8(parent);
}

bool names_file(const fs::path& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool names_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && !ec;
}

bool names_program(const fs::path& path, Place place) {
    if (!names_file(path)) return false;
    return place == Place::guarded || platform::platform().owned_by_user_or_system(path);
}

bool is_regular_file_quiet(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && !ec;
}

Result<std::string> read_file_bytes(const fs::path& path) {
    auto file = platform::open_for_reading(path);
    if (!file) return fail(file.error());
    std::string bytes;
    std::byte buffer[64 * 1024];
    for (;;) {
        auto n = platform::read_some(*file, buffer);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer), *n);
    }
    return bytes;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace wyvern::prism
