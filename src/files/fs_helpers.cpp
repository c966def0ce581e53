#include "files/fs_helpers.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/temp_file.hpp"
#include "platform/text.hpp"

namespace wyvern::files {
namespace fs = std::filesystem;

Result<> write_json_atomic(const fs::path& target, const nlohmann::ordered_json& document) {
    // An empty path or a bare root names no file inside a folder.
    if (target.relative_path().empty()) return fail("La ruta destino no tiene carpeta padre");
    auto folder = platform::RealFolder::open(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    if (!folder) return fail(folder.error());
    // What killed writes left there goes first, so it cannot pile up; the folder may be another
    // program's, so only our own form.
    folder->remove_stale_temp_files(std::chrono::system_clock::now(), platform::TempNaming::ours);
    return write_json_atomic(*folder, platform::utf8_of(target.filename()), document);
}

Result<> write_json_atomic(const platform::RealFolder& folder, std::string_view name,
                           const nlohmann::ordered_json& document) {
    std::string text;
    try {
        text = document.dump(2);
    } catch (const nlohmann::ordered_json::exception& e) {
        return fail(e.what());
    }
    return platform::write_file_atomic(folder, name, text);
}

std::optional<std::string> read_file_or_none(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // istream::read turns a failing buffer (a folder opens, then fails to read) into badbit;
    // iterating the buffer directly would let its exception through.
    std::string bytes;
    char buffer[16384];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string format_utc(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t days = seconds / 86400;
    const std::int64_t time = seconds % 86400;

    // Proleptic Gregorian date from a day count, in eras of 400 years starting on 1 March, so
    // the leap day is the last day of its year.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

    char out[64];
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.000Z", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(time / 3600),
                  static_cast<long long>(time / 60 % 60), static_cast<long long>(time % 60));
    return out;
}

std::string format_utc_now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return format_utc(std::chrono::floor<std::chrono::seconds>(since_epoch).count());
}

namespace {

// Errors that prove no real folder can be at a path.
bool nothing_can_be_there(const Error& error) {
    const auto code = error.code();
    return code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory ||
           code == std::errc::filename_too_long || code == std::errc::too_many_symbolic_link_levels;
}

}  // namespace

Result<bool> remove_dir_if_real(const fs::path& path) {
    // Trailing separators and "." would make the system look through a final link.
    fs::path named = path;
    while (!named.empty() && named.has_relative_path() && (named.filename().empty() || named.filename() == "."))
        named = named.parent_path();
    const fs::path name = named.filename();
    if (name.empty() || name == "..") return false;
    auto folder = platform::RealFolder::open(named.parent_path().empty() ? fs::path(".") : named.parent_path(),
                                             platform::Missing::fail);
    if (!folder) {
        if (nothing_can_be_there(folder.error())) return false;
        return fail(folder.error());
    }
    auto status = folder->entry_status(platform::utf8_of(name));
    if (!status) {
        if (nothing_can_be_there(status.error())) return false;
        return fail(status.error());
    }
    // Once it is there, any failure of the removal itself is an error.
    return folder->remove_tree(platform::utf8_of(name));
}

std::string normalize_path_for_compare(std::string_view text) {
    std::string out(platform::trim_ws(text));
    for (char& c : out)
        if (c == '\\') c = '/';
    while (!out.empty() && out.back() == '/') out.pop_back();
    return platform::ascii_lower(out);
}

}  // namespace wyvern::files
