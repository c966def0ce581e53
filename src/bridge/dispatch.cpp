#include "bridge/dispatch.hpp"

#include <system_error>

#include "bridge/curseforge.hpp"
#include "bridge/official.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"
#include "prism/instance_files.hpp"
#include "prism/process.hpp"
#include "prism/utf8.hpp"

namespace wyvern::bridge {
namespace fs = std::filesystem;
using records::LauncherKind;

namespace {

std::string path_label(const fs::path& path) { return prism::utf8_lossy(platform::utf8_of(path)); }

fs::path official_instance_dir(const fs::path& data_dir, std::string_view instance_name) {
    return official_game_dir(data_dir, instance_name).parent_path();
}

// In its own folder, as a shortcut starts it: the working folder is ours, not the launcher's.
Result<> start_without_arguments(const fs::path& exe, prism::Place place, const char* failure) {
    platform::Command command{platform::utf8_of(exe), {}, exe.parent_path()};
    command.check_owner = place == prism::Place::open;
    auto started = platform::platform().spawn_detached(command);
    if (!started) return fail(started.error().context(failure));
    return {};
}

// The shell from the Windows folder: by its bare name it would be looked for on PATH.
Result<> open_store_app() {
    auto windows = platform::platform().windows_folder();
    if (!windows) return fail_io(std::make_error_code(std::errc::no_such_file_or_directory));
    return platform::platform().spawn_detached({platform::utf8_of(*windows / "explorer.exe"),
                                                {"shell:AppsFolder\\" + std::string(kOfficialStoreAppId)},
                                                *windows});
}

}  // namespace

std::optional<std::string> launcher_location_label(const DetectedLaunchers& launchers, LauncherKind kind) {
    switch (kind) {
        case LauncherKind::Prism:
            if (launchers.prism) return path_label(launchers.prism->exe);
            break;
        case LauncherKind::Official:
            if (launchers.official) {
                if (launchers.official->exe) return path_label(*launchers.official->exe);
                return "Microsoft Store (" + path_label(launchers.official->minecraft_dir) + ")";
            }
            break;
        case LauncherKind::CurseForge:
            if (launchers.curseforge) return path_label(launchers.curseforge->exe);
            break;
    }
    return std::nullopt;
}

std::optional<fs::path> bridge_instance_dir(const DetectedLaunchers& launchers, LauncherKind kind,
                                            const fs::path& data_dir, std::string_view instance_name) {
    switch (kind) {
        case LauncherKind::Prism:
            if (launchers.prism) return prism::prism_instance_dir(*launchers.prism, instance_name);
            break;
        case LauncherKind::Official:
            if (launchers.official) return official_instance_dir(data_dir, instance_name);
            break;
        case LauncherKind::CurseForge:
            if (launchers.curseforge) return curseforge_instance_dir(*launchers.curseforge, instance_name);
            break;
    }
    return std::nullopt;
}

std::optional<fs::path> bridge_game_dir(const DetectedLaunchers& launchers, LauncherKind kind,
                                        const fs::path& data_dir, std::string_view instance_name) {
    switch (kind) {
        case LauncherKind::Prism:
            if (launchers.prism) return prism::prism_instance_dir(*launchers.prism, instance_name) / "minecraft";
            break;
        case LauncherKind::Official:
            if (launchers.official) return official_game_dir(data_dir, instance_name);
            break;
        case LauncherKind::CurseForge:
            // CurseForge runs the game in the instance folder itself.
            if (launchers.curseforge) return curseforge_instance_dir(*launchers.curseforge, instance_name);
            break;
    }
    return std::nullopt;
}

bool bridge_instance_exists(const DetectedLaunchers& launchers, LauncherKind kind, const fs::path& data_dir,
                            std::string_view instance_name) {
    switch (kind) {
        case LauncherKind::Prism:
            return launchers.prism && prism::prism_instance_exists(*launchers.prism, instance_name);
        case LauncherKind::Official: {
            if (!launchers.official) return false;
            if (!prism::names_folder(official_game_dir(data_dir, instance_name))) return false;
            const fs::path& dir = launchers.official->minecraft_dir;
            return find_launcher_profile(keep_existing_paths({dir / kProfilesFile, dir / kStoreProfilesFile}));
        }
        case LauncherKind::CurseForge:
            return launchers.curseforge &&
                   prism::names_file(curseforge_instance_dir(*launchers.curseforge, instance_name) / "minecraftinstance.json");
    }
    return false;
}

std::optional<fs::path> bridge_latest_log_path(const DetectedLaunchers& launchers, LauncherKind kind,
                                               const fs::path& data_dir, std::string_view instance_name) {
    switch (kind) {
        case LauncherKind::Prism:
            if (launchers.prism) return prism::prism_latest_log_path(*launchers.prism, instance_name);
            break;
        case LauncherKind::Official:
            if (launchers.official) return official_game_dir(data_dir, instance_name) / "logs" / "latest.log";
            break;
        case LauncherKind::CurseForge:
            if (launchers.curseforge) return curseforge_instance_dir(*launchers.curseforge, instance_name) / "logs" / "latest.log";
            break;
    }
    return std::nullopt;
}

Result<> open_launcher(const DetectedLaunchers& launchers, LauncherKind kind) {
    switch (kind) {
        case LauncherKind::Prism:
            if (launchers.prism) return prism::open_prism(*launchers.prism);
            return fail("Prism Launcher no está instalado");
        case LauncherKind::Official:
            if (!launchers.official) return fail("Minecraft Launcher no está instalado");
            if (!launchers.official->exe) {
                auto started = open_store_app();
                if (!started) return fail(started.error().context("No se pudo abrir Minecraft Launcher (Microsoft Store)"));
                return {};
            }
            return start_without_arguments(*launchers.official->exe, launchers.official->exe_place,
                                           "No se pudo abrir Minecraft Launcher");
        case LauncherKind::CurseForge:
            if (!launchers.curseforge) return fail("CurseForge no está instalado");
            return start_without_arguments(launchers.curseforge->exe, launchers.curseforge->exe_place,
                                           "No se pudo abrir CurseForge");
    }
    return fail("CurseForge no está instalado");
}

bool find_launcher_profile(const std::vector<fs::path>& profiles_files) {
    for (const fs::path& path : profiles_files) {
        auto text = platform::platform().read_regular_file(path, prism::kLauncherProfilesCap);
        if (text && holds_our_profile(*text)) return true;
    }
    return false;
}

}  // namespace wyvern::bridge
