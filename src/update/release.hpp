#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "files/url.hpp"
#include "files/verified_copy.hpp"
#include "platform/error.hpp"
#include "records/envelope.hpp"
#include "update/semver.hpp"

namespace wyvern::update {

inline constexpr std::string_view kReleaseManifestAsset = "latest/download/launcher.json";
inline constexpr std::string_view kReleaseKind = "wyvernholme-launcher";
inline constexpr std::string_view kWantedPlatform = "windows";
inline constexpr std::string_view kWantedArch = "x86_64";
inline constexpr std::uint64_t kMaxBuildSize = 268'435'456;

// A newer build, downloaded and verified into a temporary file in the data folder. Moved, never
// copied; dropping it deletes the file.
struct ReleaseUpdate {
    SemanticVersion version;
    files::VerifiedStagedFile download;
};

// The version of a verified release manifest: its kind and a plain release version checked.
Result<SemanticVersion> release_version(const records::Manifest& manifest);

// The build for Windows on x86-64 that a release manifest names, with its size, digest form and
// https URL checked: what the update check downloads, and what the release package must pass.
struct ReleaseBuild {
    records::Artifact artifact;
    files::Url url;
};
Result<ReleaseBuild> release_build(records::Manifest manifest);

// Looks for a build newer than the running one in the signed release manifest and stages it.
// None when the published version is not newer (nothing is downloaded then).
Result<std::optional<ReleaseUpdate>> check_launcher_update(const std::filesystem::path& data_dir);

// The first artifact, in list order, for exactly this platform and architecture.
std::optional<records::Artifact> find_artifact_for_platform(std::vector<records::Artifact> artifacts,
                                                            std::string_view platform, std::string_view arch);

// The artifact, or "No hay binario disponible para {platform}/{arch} en esta versión".
Result<records::Artifact> context_no_binary(std::optional<records::Artifact> artifact, std::string_view platform,
                                            std::string_view arch);

}  // namespace wyvern::update
