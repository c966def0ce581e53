/*
 * Checks for a newer launcher build and downloads it. It fetches the signed release manifest,
 * verifies the signature and compares the manifest's version with the running program's. Only when
 * the published version is newer does it pick and validate the Windows x86-64 artifact and stream
 * it into a verified temporary file. Each failing step returns its own error, and one HTTP agent
 * serves both requests.
 */
#include "update/release.hpp"

#include "files/http.hpp"
#include "files/signed_manifest.hpp"
#include "files/url.hpp"
#include "platform/config.hpp"
#include "platform/text.hpp"

namespace wyvern::update {
namespace {

// Hands the text to is_lower_hex with length 64, the hex length of a SHA-256 digest.
bool is_sha256_text(std::string_view text) { return platform::is_lower_hex(text, 64); }

bool is_wanted(const records::Artifact& a) { return a.platform == kWantedPlatform && a.arch == kWantedArch; }

}  // namespace

// The list is taken by value so the first match can be moved out. Later entries for the same pair
// are ignored.
std::optional<records::Artifact> find_artifact_for_platform(std::vector<records::Artifact> artifacts,
                                                            std::string_view platform, std::string_view arch) {
    for (auto& a : artifacts)
        if (a.platform == platform && a.arch == arch) return std::move(a);
    return std::nullopt;
}

Result<records::Artifact> context_no_binary(std::optional<records::Artifact> artifact, std::string_view platform,
                                            std::string_view arch) {
    if (artifact) return std::move(*artifact);
    return fail("No hay binario disponible para " + std::string(platform) + "/" + std::string(arch) +
                " en esta versión");
}

// Any kind other than kReleaseKind is rejected before parsing. A version with pre-release or build
// text, such as 2.0.0-rc.1, is refused as well.
Result<SemanticVersion> release_version(const records::Manifest& manifest) {
    if (manifest.kind != kReleaseKind) return fail("Tipo de manifiesto inválido");
    auto version = parse_semantic_version(manifest.version);
    if (!version) return fail(version.error());
    if (!version->is_plain_release()) return fail("Versión de lanzamiento inválida");
    return version;
}

// The artifacts list is searched first. The single artifact field is used only when the list has
// no match and that field names the wanted platform and arch. The size must lie between 1 and
// kMaxBuildSize inclusive, so a size of zero fails.
Result<ReleaseBuild> release_build(records::Manifest manifest) {
    auto found = find_artifact_for_platform(std::move(manifest.artifacts), kWantedPlatform, kWantedArch);
    if (!found && manifest.artifact && is_wanted(*manifest.artifact)) found = std::move(manifest.artifact);
    auto artifact = context_no_binary(std::move(found), kWantedPlatform, kWantedArch);
    if (!artifact) return fail(artifact.error());
    if (artifact->size < 1 || artifact->size > kMaxBuildSize) return fail("Tamaño de actualización inválido");
    if (!is_sha256_text(artifact->sha256)) return fail("SHA-256 de actualización inválido");
    auto url = files::check_https_url(artifact->url);
    if (!url) return fail(url.error());
    return ReleaseBuild{std::move(*artifact), std::move(*url)};
}

// The signature is verified before any manifest field is read. The version comparison returns none
// before release_build runs, so a manifest with a bad artifact fails only when its version is
// newer.
Result<std::optional<ReleaseUpdate>> check_launcher_update(const std::filesystem::path& data_dir) {
    auto url = files::resolve_release_url(std::nullopt, kReleaseManifestAsset);
    if (!url) return fail(url.error());
    // resolve_release_url can succeed without giving a URL, and that case still counts as an error
    // here.
    if (!*url) return fail("Falta la URL de actualizaciones del launcher");
    auto key = files::load_manifest_public_key();
    if (!key) return fail(key.error());

    auto agent = files::make_http_agent();
    auto bytes = files::fetch_manifest_bytes(agent, **url);
    if (!bytes) return fail(bytes.error());
    auto manifest = files::verify_signed_manifest<records::Manifest>(*bytes, *key);
    if (!manifest) return fail(manifest.error());
    auto version = release_version(*manifest);
    if (!version) return fail(version.error());
    auto running = parse_semantic_version(platform::config().program_version);
    if (!running) return fail(running.error());
    // Equal versions count as not newer: 1.4.0 published while 1.4.0 runs returns none.
    if (compare_core(*version, *running) <= 0) return std::nullopt;

    auto build = release_build(std::move(*manifest));
    if (!build) return fail(build.error());

    auto response = files::http_get(agent, build->url);
    if (!response) return fail(response.error());
    // Streamed and hashed on the way; the build is never held in memory whole.
    auto staged = files::copy_verified_to_temp(std::move(*response), data_dir, build->artifact.size,
                                               build->artifact.sha256);
    if (!staged) return fail(staged.error());
    return std::optional<ReleaseUpdate>(ReleaseUpdate{std::move(*version), std::move(*staged)});
}

}  // namespace wyvern::update
