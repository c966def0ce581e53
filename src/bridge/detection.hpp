#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "prism/discovery.hpp"
#include "records/settings.hpp"

namespace wyvern::bridge {

using prism::PrismInstall;
using records::LauncherKind;

// The official launcher. Without `exe` it is the Microsoft Store app.
// An executable found in an open place has its owner checked again when it is started.
struct OfficialLauncher {
    std::filesystem::path minecraft_dir;
    std::optional<std::filesystem::path> exe;
    prism::Place exe_place = prism::Place::guarded;

    friend bool operator==(const OfficialLauncher&, const OfficialLauncher&) = default;
};

struct CurseForgeInstall {
    std::filesystem::path exe;
    std::filesystem::path root;
    std::filesystem::path instances_dir;
    prism::Place exe_place = prism::Place::guarded;

    friend bool operator==(const CurseForgeInstall&, const CurseForgeInstall&) = default;
};

// A snapshot of the bridges found; a record is present exactly when that bridge was detected.
struct DetectedLaunchers {
    std::optional<PrismInstall> prism;
    std::optional<OfficialLauncher> official;
    std::optional<CurseForgeInstall> curseforge;

    friend bool operator==(const DetectedLaunchers&, const DetectedLaunchers&) = default;
};

// Probes the environment, the file system and the registry. Never fails: whatever cannot be
// examined counts as absent.
DetectedLaunchers detect_launchers(const records::Settings& settings);

// Whether the bridge's record is present.
bool bridge_detected(const DetectedLaunchers& launchers, LauncherKind kind);

// The preferred launcher when it was detected, else the first detected in kind order.
std::optional<LauncherKind> active_bridge(std::optional<LauncherKind> preferred_launcher,
                                          const DetectedLaunchers& launchers);

// Those of `paths` that name existing files, in the order given.
std::vector<std::filesystem::path> keep_existing_paths(const std::vector<std::filesystem::path>& paths);

// The instances folder named by CurseForge's own instance list (a JSON array of records with
// "installPath"): the parent of the first install path that has one and that names an absolute
// folder here (host_path); a relative or unmappable one is passed over.
std::optional<std::filesystem::path> instances_dir_from_instance_list(std::string_view list_text);

}  // namespace wyvern::bridge
