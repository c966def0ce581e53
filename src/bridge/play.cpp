#include "bridge/play.hpp"

#include "bridge/curseforge.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/official.hpp"
#include "files/url.hpp"
#include "pack/managed_files.hpp"
#include "pack/refresh.hpp"
#include "pack/validate.hpp"
#include "platform/config.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"
#include "prism/instance_files.hpp"
#include "prism/process.hpp"

namespace wyvern::bridge {
namespace fs = std::filesystem;
using records::LauncherKind;

namespace {

constexpr std::string_view kPackAsset = "download/pack/pack.json";
constexpr std::string_view kFallbackServerPack = "wyvernholme-pack/server-pack.zip";

void report(const pack::ProgressCallback& progress, std::string message, std::optional<float> fraction = {}) {
    if (progress) progress(pack::ProgressReport{std::move(message), fraction});
}

// The pack manifest of this run: a refresh when a manifest URL exists, else the refresh or,
// failing it, the stored manifest.
Result<std::optional<records::Pack>> current_pack(const fs::path& data_dir) {
    auto url = files::resolve_release_url(platform::config().pack_manifest_url, kPackAsset);
    if (url && url->has_value()) {
        auto refreshed = pack::refresh_pack_manifest(data_dir);
        if (!refreshed) {
            return fail(refreshed.error().context(
                "No se pudo verificar la última versión de los mods/pack. Revisa tu conexión e intenta de nuevo"));
        }
        return refreshed;
    }
    if (auto refreshed = pack::refresh_pack_manifest(data_dir)) return refreshed;
    return pack::load_cached_pack(data_dir);
}

Result<std::string> checked_server_address(const std::optional<records::Pack>& pack) {
    std::string address = server_address(pack);
    if (!is_valid_server_address(address)) return fail("Dirección de servidor inválida");
    return address;
}

}  // namespace

std::string_view bridge_name(LauncherKind kind) {
    switch (kind) {
        case LauncherKind::Prism: return "Prism Launcher";
        case LauncherKind::Official: return "Minecraft Launcher";
        case LauncherKind::CurseForge: return "CurseForge";
    }
    return "CurseForge";
}

Error err_no_bridge_launcher_found(std::string_view download_page) {
    return Error("No se encontró Prism Launcher, Minecraft Launcher ni CurseForge. Instala Prism Launcher "
                 "(recomendado) en " +
                 std::string(download_page));
}

bool is_valid_server_address(std::string_view address) {
    if (address.empty() || address.size() > 255) return false;
    for (unsigned char c : address) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string server_address(const std::optional<records::Pack>& pack) {
    if (pack && pack->server && !platform::is_blank(*pack->server)) return *pack->server;
    const auto& config = platform::config();
    if (platform::is_blank(config.default_server_host)) return "127.0.0.1:25565";
    return config.default_server_host + ":" + std::to_string(config.default_server_port);
}

Result<PreparedInstance> prepare_instance(const fs::path& data_dir, const records::Settings& settings, bool repair,
                                          const pack::ProgressCallback& progress) {
    const DetectedLaunchers launchers = detect_launchers(settings);
    const auto kind = active_bridge(settings.preferred_launcher, launchers);
    if (!kind) return fail(err_no_bridge_launcher_found(platform::config().prism_download_page));
    const std::string& instance_name = settings.prism_instance;
    const fs::path game_dir = *bridge_game_dir(launchers, *kind, data_dir, instance_name);

    report(progress, "Consultando actualizaciones del pack…");
    auto pack = current_pack(data_dir);
    if (!pack) return fail(pack.error());

    std::string minecraft_version = platform::config().fallback_minecraft_version;
    std::string loader_version = platform::config().fallback_fabric_version;
    std::optional<fs::path> server_pack;
    std::uint64_t revision = 0;
    std::optional<std::string> resource_pack_sha1;
    if (*pack) {
        const records::Pack& p = **pack;
        auto installed = pack::install_pack(p, data_dir, game_dir, settings, repair, progress);
        if (!installed) return fail(installed.error());
        minecraft_version = p.minecraft;
        loader_version = p.fabric;
        server_pack = *installed;
        revision = p.revision;
        if (p.resource_pack) resource_pack_sha1 = p.resource_pack->sha1;
    } else if (prism::is_regular_file_quiet(game_dir / kFallbackServerPack)) {
        server_pack = game_dir / kFallbackServerPack;
    }

    if (auto written = pack::write_client_state(game_dir, platform::config().program_version, revision,
                                                resource_pack_sha1);
        !written) {
        return fail(written.error());
    }

    auto address = checked_server_address(*pack);
    if (!address) return fail(address.error());

    report(progress, "Configurando instancia " + instance_name + " en " + std::string(bridge_name(*kind)) + "…", 1.0f);

    Result<> written;
    switch (*kind) {
        case LauncherKind::CurseForge:
            written = install_curseforge(*launchers.curseforge, data_dir, instance_name, kInstanceDisplayName,
                                         minecraft_version, loader_version, settings, server_pack, *address);
            break;
        case LauncherKind::Official:
            written = install_official(*launchers.official, data_dir, instance_name, kInstanceDisplayName,
                                       minecraft_version, loader_version, settings, server_pack, *address);
            break;
        case LauncherKind::Prism: {
            // A missing icon is cosmetic; it never stops the preparation.
            (void)prism::install_prism_icon(*launchers.prism);
            const fs::path instance_dir = prism::prism_instance_dir(*launchers.prism, instance_name);
            written = prism::write_prism_instance(instance_dir, kInstanceDisplayName, minecraft_version,
                                                  loader_version, settings, server_pack, *address);
            break;
        }
    }
    if (!written) return fail(written.error());
    return PreparedInstance{launchers, *kind, std::move(*pack)};
}

Result<PlayResult> play(const fs::path& data_dir, const records::Settings& settings,
                        const pack::ProgressCallback& progress) {
    const DetectedLaunchers before = detect_launchers(settings);
    const bool fresh = !before.prism || !prism::prism_instance_exists(*before.prism, settings.prism_instance);

    auto prepared = prepare_instance(data_dir, settings, false, progress);
    if (!prepared) return fail(prepared.error());

    std::optional<std::string> join;
    if (settings.auto_connect) {
        auto address = checked_server_address(prepared->pack);
        if (!address) return fail(address.error());
        join = std::move(*address);
    }

    const DetectedLaunchers& launchers = prepared->launchers;
    LaunchOutcome outcome;
    if (prepared->kind != LauncherKind::Prism) {
        report(progress, "Abriendo " + std::string(bridge_name(prepared->kind)) + "…");
        if (auto opened = open_launcher(launchers, prepared->kind); !opened) return fail(opened.error());
        outcome = LauncherOpened{prepared->kind};
    } else if (prism::has_prism_account(*launchers.prism)) {
        report(progress, "Iniciando instancia en Prism Launcher…");
        auto launched = prism::launch_prism_instance(*launchers.prism, settings.prism_instance, join, fresh);
        if (!launched) return fail(launched.error());
        outcome = Started{};
    } else {
        report(progress, "Abriendo Prism Launcher para iniciar sesión…");
        if (auto opened = prism::open_prism(*launchers.prism); !opened) return fail(opened.error());
        outcome = SignInNeeded{prism::prism_instances_dir(*launchers.prism)};
    }
    return PlayResult{launchers, std::move(outcome), std::move(prepared->pack)};
}

std::optional<fs::path> game_lock_path(const fs::path& data_dir, const records::Settings& settings,
                                       const DetectedLaunchers& launchers) {
    const auto kind = active_bridge(settings.preferred_launcher, launchers);
    if (!kind) return std::nullopt;
    auto game_dir = bridge_game_dir(launchers, *kind, data_dir, settings.prism_instance);
    if (!game_dir) return std::nullopt;
    return *game_dir / pack::kPackFolder / pack::kGameLockFile;
}

bool game_is_running(const fs::path& lock_file) {
    if (!prism::is_regular_file_quiet(lock_file)) return false;
    // The probe must never bring the file into being, so not the lock-file opener.
    auto file = platform::platform().open_existing_file(lock_file);
    if (!file) return false;
    auto attempt = platform::platform().try_lock_exclusive(*file);
    // Closing the file releases a lock we took.
    return attempt && *attempt == platform::LockAttempt::held_elsewhere;
}

}  // namespace wyvern::bridge
