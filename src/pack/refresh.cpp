#include "pack/refresh.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "files/http.hpp"
#include "files/url.hpp"
#include "pack/refresh_lock.hpp"
#include "pack/validate.hpp"
#include "platform/config.hpp"
#include "platform/real_folder.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"

namespace wyvern::pack {
namespace fs = std::filesystem;

namespace {

// Reads at most `limit` bytes; none when the file cannot be opened.
Result<std::optional<std::string>> read_capped(const fs::path& path, std::size_t limit) {
    auto file = platform::open_for_reading(path);
    if (!file) return std::optional<std::string>();
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        auto n = platform::read_some(*file, std::as_writable_bytes(std::span(buffer, std::min(sizeof buffer, limit - bytes.size()))));
        if (!n) {
            // A folder opens on POSIX but is no file to read: treated like one that cannot be
            // opened (Windows does not open it as a file at all).
            if (n.error().code() == std::errc::is_a_directory) return std::optional<std::string>();
            return fail(n.error());
        }
        if (*n == 0) break;
        bytes.append(buffer, *n);
    }
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace

Result<std::optional<records::Pack>> load_cached_pack(const fs::path& data_dir) {
    // One byte over the cap, so an oversized file fails verification instead of being cut.
    auto bytes = read_capped(data_dir / "pack.json", files::kManifestSizeCap + 1);
    if (!bytes) return fail(bytes.error());
    if (!*bytes) return std::nullopt;
    auto pack = parse_and_validate_pack(**bytes);
    if (!pack) return fail(pack.error());
    return std::optional<records::Pack>(std::move(*pack));
}

Result<std::optional<records::Pack>> refresh_pack_manifest(const fs::path& data_dir) {
    auto guard = pack_refresh_lock().lock();
    if (!guard) return fail("La actualización del pack se interrumpió");

    // A damaged or forged stored file is simply replaced by the next good fetch.
    std::optional<records::Pack> stored;
    if (auto cached = load_cached_pack(data_dir); cached) stored = std::move(*cached);

    const auto& cfg = platform::config();
    auto url = files::resolve_release_url(cfg.pack_manifest_url, "download/pack/pack.json");
    if (!url) return fail(url.error());
    if (!*url) return stored;

    auto agent = files::make_http_agent();
    auto token = platform::trim_ws(cfg.pack_access_token);
    auto bytes = files::fetch_manifest_bytes(agent, **url,
                                             token.empty() ? std::nullopt : std::optional<std::string_view>(token));
    if (!bytes) return fail(bytes.error());
    auto fetched = parse_and_validate_pack(*bytes);
    if (!fetched) return fail(fetched.error());

    // A rollback on the server is ignored until it catches up with what we hold.
    if (stored && fetched->revision < stored->revision) return stored;

    if (auto r = platform::write_file_atomic(data_dir / "pack.json", *bytes); !r) return fail(r.error());
    return std::optional<records::Pack>(std::move(*fetched));
}

}  // namespace wyvern::pack
