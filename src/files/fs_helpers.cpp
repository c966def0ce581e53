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
    if (auto folder = target.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail_io(ec);
    }
    std::string text;
    try {
        text = document.dump(2);
    } catch (const nlohmann::ordered_json::exception& e) {
        return fail(e.what());
    }
    return platform::write_file_atomic(target, text);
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

Result<bool> remove_dir_if_real(const fs::path& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return false;
    // Any other failure to look is not proof that nothing is there.
    if (ec) return fail_io(ec);
    if (status.type() != fs::file_type::directory) return false;
    // remove_all deletes links inside the tree as links and never descends through them.
    fs::remove_all(path, ec);
    if (ec) return fail_io(ec);
    return true;
}

std::string normalize_path_for_compare(std::string_view text) {
    std::string out(platform::trim_ws(text));
    for (char& c : out)
        if (c == '\\') c = '/';
    while (!out.empty() && out.back() == '/') out.pop_back();
    return platform::ascii_lower(out);
}

}  // namespace wyvern::files
