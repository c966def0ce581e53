#include "bridge/detection.hpp"

#include <nlohmann/json.hpp>

#include "bridge/curseforge.hpp"
#include "bridge/official.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"

namespace wyvern::bridge {
namespace fs = std::filesystem;
using prism::env_path;
using prism::find_on_path;
using prism::host_path;
using prism::join_windows;
using prism::names_file;
using prism::names_folder;

namespace {

struct Candidate {
    const char* variable;  // nullptr: a fixed Windows path
    std::string_view path;
    prism::Place place = prism::Place::guarded;
};

struct Program {
    fs::path path;
    prism::Place place;
};

// The first candidate that names a program to take (in an open place, one the player or the
// system owns), else the first such file on PATH under one of `path_names`.
std::optional<Program> first_program(std::initializer_list<Candidate> candidates,
                                     std::initializer_list<std::string_view> path_names) {
    for (const auto& candidate : candidates) {
        std::optional<fs::path> path;
        if (!candidate.variable) {
            path = host_path(candidate.path);
        } else if (auto base = env_path(candidate.variable)) {
            path = join_windows(*base, candidate.path);
        }
        if (path && prism::names_program(*path, candidate.place)) return Program{*path, candidate.place};
    }
    for (auto name : path_names)
        if (auto path = find_on_path(name)) return Program{*path, prism::Place::open};
    return std::nullopt;
}

std::optional<OfficialLauncher> detect_official() {
    auto appdata = env_path("APPDATA");
    if (!appdata) return std::nullopt;
    OfficialLauncher official{join_windows(*appdata, ".minecraft"), std::nullopt};
    auto program = first_program(
        {
            {nullptr, "C:\\XboxGames\\Minecraft Launcher\\Content\\Minecraft.exe", prism::Place::open},
            {"LOCALAPPDATA", "Microsoft\\WindowsApps\\Minecraft.exe"},
            {"ProgramFiles(x86)", "Minecraft Launcher\\MinecraftLauncher.exe"},
            {"ProgramFiles", "Minecraft Launcher\\MinecraftLauncher.exe"},
        },
        {"Minecraft.exe", "MinecraftLauncher.exe"});
    if (program) {
        official.exe = program->path;
        official.exe_place = program->place;
        return official;
    }

    auto profiles = keep_existing_paths({official.minecraft_dir / kProfilesFile, official.minecraft_dir / kStoreProfilesFile});
    if (profiles.empty()) return std::nullopt;
    return official;
}

std::optional<fs::path> curseforge_instances_dir(const records::Settings& settings, const fs::path& root) {
    if (settings.curseforge_instances_dir) {
        // Blank, relative or unmappable: the next rule decides.
        if (auto folder = host_path(platform::trim_ws(*settings.curseforge_instances_dir))) return folder;
    }
    if (auto list = platform::platform().read_regular_file(curseforge_game_instances_path(root), prism::kCurseForgeListCap)) {
        if (auto folder = instances_dir_from_instance_list(*list)) return folder;
    }
    auto profile = env_path("USERPROFILE");
    if (!profile) return std::nullopt;
    auto documents = join_windows(*profile, "Documents\\curseforge\\minecraft\\Instances");
    if (names_folder(documents)) return documents;
    return join_windows(*profile, "curseforge\\minecraft\\Instances");
}

std::optional<CurseForgeInstall> detect_curseforge(const records::Settings& settings) {
    auto appdata = env_path("APPDATA");
    if (!appdata) return std::nullopt;
    fs::path root = join_windows(*appdata, "CurseForge");
    auto exe = first_program(
        {
            {"LOCALAPPDATA", "Programs\\CurseForge Windows\\CurseForge.exe"},
            {"LOCALAPPDATA", "Programs\\CurseForge\\CurseForge.exe"},
            {"ProgramFiles", "CurseForge\\CurseForge.exe"},
        },
        {"CurseForge.exe"});
    if (!exe) return std::nullopt;
    auto instances_dir = curseforge_instances_dir(settings, root);
    if (!instances_dir) return std::nullopt;
    return CurseForgeInstall{exe->path, root, *instances_dir, exe->place};
}

}  // namespace

DetectedLaunchers detect_launchers(const records::Settings& settings) {
    DetectedLaunchers found;
    found.prism = prism::resolve_prism(settings.prism_exe, settings.prism_data_dir);
    found.official = detect_official();
    found.curseforge = detect_curseforge(settings);
    return found;
}

bool bridge_detected(const DetectedLaunchers& launchers, LauncherKind kind) {
    switch (kind) {
        case LauncherKind::Prism: return launchers.prism.has_value();
        case LauncherKind::Official: return launchers.official.has_value();
        case LauncherKind::CurseForge: return launchers.curseforge.has_value();
    }
    return false;
}

std::optional<LauncherKind> active_bridge(std::optional<LauncherKind> preferred_launcher,
                                          const DetectedLaunchers& launchers) {
    auto present = [&](LauncherKind kind) { return bridge_detected(launchers, kind); };
    if (preferred_launcher && present(*preferred_launcher)) return preferred_launcher;
    for (auto kind : {LauncherKind::Prism, LauncherKind::Official, LauncherKind::CurseForge})
        if (present(kind)) return kind;
    return std::nullopt;
}

std::vector<fs::path> keep_existing_paths(const std::vector<fs::path>& paths) {
    std::vector<fs::path> kept;
    for (const auto& path : paths)
        if (names_file(path)) kept.push_back(path);
    return kept;
}

std::optional<fs::path> instances_dir_from_instance_list(std::string_view list_text) {
    auto document = nlohmann::json::parse(list_text, nullptr, false);
    if (!document.is_array()) return std::nullopt;
    for (const auto& element : document) {
        if (!element.is_object()) continue;
        auto install_path = element.find("installPath");
        if (install_path == element.end() || !install_path->is_string()) continue;
        std::string_view text = install_path->get_ref<const std::string&>();
        while (!text.empty() && platform::winpath::is_separator(text.back())) text.remove_suffix(1);
        if (text.empty()) continue;
        auto parent = platform::winpath::parent(text);
        // A bare drive ("C:") is its own parent text, yet has no parent folder.
        if (parent.empty() || parent == text) continue;
        if (auto folder = host_path(parent)) return folder;
    }
    return std::nullopt;
}

}  // namespace wyvern::bridge
