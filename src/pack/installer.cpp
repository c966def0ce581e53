#include "pack/installer.hpp"

#include <unistd.h>

#include <charconv>
#include <set>

#include "files/fs_helpers.hpp"
#include "files/manifest_path.hpp"
#include "files/url.hpp"
#include "pack/cache.hpp"
#include "pack/managed_files.hpp"
#include "pack/validate.hpp"
#include "platform/config.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"

namespace wyvern::pack {
namespace fs = std::filesystem;
using records::ExtraFile;
using records::FilePolicy;
using records::ModEntry;

namespace {

void report(const ProgressCallback& progress, std::size_t item, std::size_t total, std::string_view label) {
    if (!progress) return;
    ProgressReport r;
    r.message = "Sincronizando (" + std::to_string(item) + "/" + std::to_string(total) + ") · " + std::string(label);
    if (total != 0) r.fraction = static_cast<float>(item) / static_cast<float>(total);
    progress(r);
}

Result<> create_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail_io(ec);
    return {};
}

// Removes every jar in "mods" that is not selected (compared without ASCII case); other
// entries stay.
Result<> prune_mods(const fs::path& mods_dir, const std::vector<std::reference_wrapper<const ModEntry>>& selected) {
    std::set<std::string> keep;
    for (const ModEntry& mod : selected) keep.insert(platform::ascii_lower(mod.name));
    std::error_code ec;
    fs::directory_iterator it(mods_dir, ec);
    if (ec) return fail_io(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail_io(ec);
        auto name = platform::ascii_lower(it->path().filename().string());
        // unlink: an entry is deleted as a file only; a folder named "*.jar" stays.
        if (name.ends_with(".jar") && !keep.contains(name)) ::unlink(it->path().c_str());
    }
    if (ec) return fail_io(ec);
    return {};
}

std::optional<files::Authorization> pack_host_authorization() {
    const auto& cfg = platform::config();
    auto token = platform::trim_ws(cfg.pack_access_token);
    if (token.empty()) return std::nullopt;
    auto base = files::resolve_release_url(cfg.pack_manifest_url, "download/pack/pack.json");
    if (!base || !*base) return std::nullopt;
    return files::Authorization{**base, std::string(token)};
}

// Drops a stale "server-pack.pending.zip" beside the resource pack, unless that name is the
// resource pack itself (same name, or the same file under another letter case): deleting it
// would lose the file just verified while the install reports success.
void remove_pending_beside(const fs::path& resource_pack) {
    const auto pending = resource_pack.parent_path() / "server-pack.pending.zip";
    std::error_code ec;
    if (fs::equivalent(pending, resource_pack, ec)) return;
    ::unlink(pending.c_str());
}

Result<> wrap_extra(Result<> result, const ExtraFile& file, std::string_view text) {
    if (result) return result;
    return fail(result.error().context(std::string(text) + file.path));
}

}  // namespace

std::vector<std::reference_wrapper<const ModEntry>> select_mods_to_install(const std::vector<ModEntry>& mods,
                                                                           const records::Settings& settings) {
    std::vector<std::reference_wrapper<const ModEntry>> out;
    for (const auto& mod : mods) {
        if (mod.optional) {
            auto choice = settings.optional_mods.find(mod.optional->id);
            bool on = choice != settings.optional_mods.end() ? choice->second : mod.optional->default_;
            if (!on) continue;
        }
        out.emplace_back(mod);
    }
    return out;
}

std::vector<std::pair<std::reference_wrapper<const ModEntry>, std::reference_wrapper<const records::OptionalMeta>>>
collect_optional_mods(const std::vector<ModEntry>& mods) {
    std::vector<std::pair<std::reference_wrapper<const ModEntry>, std::reference_wrapper<const records::OptionalMeta>>> out;
    for (const auto& mod : mods)
        if (mod.optional) out.emplace_back(mod, *mod.optional);
    return out;
}

std::uint64_t read_installed_revision(const fs::path& data_dir) {
    auto text = files::read_file_or_none(data_dir / "installed-pack");
    if (!text) return 0;
    // Bytes that are not UTF-8 are neither white space nor digits, so they fail below.
    auto digits = platform::trim_ws(*text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

bool installed_pack_is_older(const records::Pack& pack, const fs::path& data_dir) {
    return read_installed_revision(data_dir) < pack.revision;
}

void report_resource_pack_progress(const ProgressCallback& progress, std::size_t item, std::size_t total) {
    report(progress, item, total, "Resource Pack");
}

Result<> context_copy_failed(Result<> result, const ExtraFile& file) {
    return wrap_extra(std::move(result), file, "No se pudo copiar ");
}

Result<> context_sync_failed(Result<> result, const ExtraFile& file) {
    return wrap_extra(std::move(result), file, "No se pudo sincronizar ");
}

Result<std::optional<fs::path>> install_pack(const records::Pack& pack, const fs::path& data_dir,
                                             const fs::path& game_dir, const records::Settings& settings, bool repair,
                                             const ProgressCallback& progress) {
    auto selected = select_mods_to_install(pack.mods, settings);
    const auto mods_dir = game_dir / "mods";
    if (auto r = create_dirs(mods_dir); !r) return fail(r.error());
    if (auto r = prune_mods(mods_dir, selected); !r) return fail(r.error());
    const auto cache_dir = data_dir / "cache";
    if (auto r = create_dirs(cache_dir); !r) return fail(r.error());

    auto agent = files::make_http_agent();
    const auto auth = pack_host_authorization();
    const std::size_t total = selected.size() + pack.files.size() + (pack.resource_pack ? 1 : 0);
    std::size_t item = 0;

    for (const ModEntry& mod : selected) {
        report(progress, ++item, total, mod.name);
        auto r = install_file_via_cache(agent, cache_dir, mods_dir / mod.name, mod.url, mod.size, mod.sha256,
                                        std::nullopt, auth, repair);
        if (!r) return fail(r.error().context("No se pudo instalar el mod " + mod.name));
    }

    ManagedSet managed;
    std::optional<fs::path> server_pack;
    if (pack.resource_pack) {
        const auto& rp = *pack.resource_pack;
        report_resource_pack_progress(progress, ++item, total);
        auto relative = files::validate_manifest_path(rp.target, kResourcePackRoots);
        if (!relative) return fail(relative.error());
        auto target = game_dir / *relative;
        if (auto r = create_dirs(target.parent_path()); !r) return fail(r.error());
        auto r = install_file_via_cache(agent, cache_dir, target, rp.url, rp.size, rp.sha256, rp.sha1, auth, repair);
        if (!r) return fail(r.error().context("No se pudo instalar el Resource Pack"));
        remove_pending_beside(target);
        managed.insert(rp.target);
        server_pack = target;
    }

    for (const auto& file : pack.files) {
        report(progress, ++item, total, file.path);
        auto relative = files::validate_manifest_path(file.path, kExtraFileRoots);
        if (!relative) return fail(relative.error());
        auto target = game_dir / *relative;
        if (auto r = create_dirs(target.parent_path()); !r) return fail(r.error());
        if (file.policy == FilePolicy::DefaultOnce) {
            std::error_code ec;
            if (fs::exists(fs::status(target, ec))) continue;  // the user's copy wins, in repairs too
            auto r = context_copy_failed(install_file_via_cache(agent, cache_dir, target, file.url, file.size,
                                                                file.sha256, std::nullopt, auth, repair),
                                         file);
            if (!r) return fail(r.error());
        } else {
            auto r = context_sync_failed(install_file_via_cache(agent, cache_dir, target, file.url, file.size,
                                                                file.sha256, std::nullopt, auth, repair),
                                         file);
            if (!r) return fail(r.error());
            managed.insert(file.path);
        }
    }

    if (auto r = reconcile_managed_files(data_dir, game_dir, managed); !r) return fail(r.error());
    if (auto r = platform::write_file_atomic(data_dir / "installed-pack", std::to_string(pack.revision)); !r)
        return fail(r.error());
    return server_pack;
}

}  // namespace wyvern::pack
