#include "pack/validate.hpp"

#include <set>
#include <string>

#include "files/manifest_path.hpp"
#include "files/signed_manifest.hpp"
#include "files/url.hpp"
#include "platform/text.hpp"

namespace wyvern::pack {
namespace {

using platform::ascii_lower;
using records::Pack;

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool only(std::string_view text, std::string_view extra) {
    for (char c : text)
        if (!is_alnum(c) && extra.find(c) == std::string_view::npos) return false;
    return true;
}

bool good_version(std::string_view v) { return !v.empty() && v.size() <= 31 && only(v, "-."); }

bool good_size(std::uint64_t size) { return size >= 1 && size <= kMaxPackFileSize; }

Result<> check_url(const std::string& url) {
    if (auto r = files::check_https_url(url); !r) return fail(r.error());
    return {};
}

Result<> check_path(const std::string& path, std::span<const std::string_view> roots) {
    if (auto r = files::validate_manifest_path(path, roots); !r) return fail(r.error());
    return {};
}

Result<> check_mods(const Pack& pack) {
    if (pack.mods.empty() || pack.mods.size() > 200) return fail("El manifiesto debe contener entre 1 y 200 mods");
    std::set<std::string> names;
    std::set<std::string> ids;
    for (const auto& mod : pack.mods) {
        const auto& n = mod.name;
        bool ok = n.size() >= 4 && n.ends_with(".jar") && !n.starts_with('.') && only(n, "+-._") &&
                  !platform::winpath::is_device_name(n) &&
                  names.insert(ascii_lower(n)).second && good_size(mod.size) && is_lower_hex(mod.sha256, 64);
        if (!ok) return fail("Mod inválido en el pack: " + n);
        if (auto r = check_url(mod.url); !r) return r;
        if (mod.optional) {
            const auto& id = mod.optional->id;
            bool meta_ok = !id.empty() && id.size() <= 48 && only(id, "_-") &&
                           !platform::is_blank(mod.optional->label) && ids.insert(ascii_lower(id)).second;
            if (!meta_ok) return fail("Metadatos de mod opcional inválidos: " + id);
        }
    }
    return {};
}

// Lower-cased manifest paths of the files we write in the game folder ourselves.
std::set<std::string> own_paths() {
    const std::string folder = std::string(kPackFolder) + "/";
    return {ascii_lower(folder + std::string(kClientStateFile)), ascii_lower(folder + std::string(kGameLockFile))};
}

Result<> check_files(const Pack& pack) {
    if (pack.files.size() > 500) return fail("Demasiados archivos auxiliares en el pack");
    // Two files at one place (ASCII case ignored, as Windows does) would overwrite each other.
    std::set<std::string> paths = own_paths();
    if (pack.resource_pack) paths.insert(ascii_lower(pack.resource_pack->target));
    for (const auto& file : pack.files) {
        if (auto r = check_path(file.path, kExtraFileRoots); !r) return r;
        bool ok = paths.insert(ascii_lower(file.path)).second && good_size(file.size) && is_lower_hex(file.sha256, 64);
        if (!ok) return fail("Archivo auxiliar inválido: " + file.path);
        if (auto r = check_url(file.url); !r) return r;
    }
    return {};
}

}  // namespace

Result<Pack> parse_and_validate_pack(std::string_view bytes) {
    auto key = files::load_manifest_public_key();
    if (!key) return fail(key.error());
    auto pack = files::verify_signed_manifest<Pack>(bytes, *key);
    if (!pack) return fail(pack.error());

    if (pack->kind != "wyvernholme-pack" || pack->revision == 0 || (pack->schema != 1 && pack->schema != 2))
        return fail("Manifiesto del pack inválido");
    if (!good_version(pack->minecraft) || !good_version(pack->fabric))
        return fail("Versiones de Minecraft o Fabric inválidas");
    if (pack->server) {
        const auto& s = *pack->server;
        if (s.empty() || s.size() > 255 || !only(s, "-.:[]_")) return fail("Dirección de servidor inválida en el manifiesto");
    }
    if (auto r = check_mods(*pack); !r) return fail(r.error());
    if (pack->resource_pack) {
        const auto& rp = *pack->resource_pack;
        if (auto r = check_path(rp.target, kResourcePackRoots); !r) return fail(r.error());
        if (own_paths().contains(ascii_lower(rp.target)) || !good_size(rp.size) || !is_lower_hex(rp.sha256, 64) ||
            !is_lower_hex(rp.sha1, 40))
            return fail("Resource Pack inválido en el manifiesto");
        if (auto r = check_url(rp.url); !r) return fail(r.error());
    }
    if (auto r = check_files(*pack); !r) return fail(r.error());
    return pack;
}

}  // namespace wyvern::pack
