#include "bridge/uninstall.hpp"

#include <array>
#include <functional>
#include <string_view>
#include <system_error>

#include "bridge/curseforge.hpp"
#include "bridge/official.hpp"
#include "bridge/play.hpp"
#include "files/fs_helpers.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"
#include "prism/process.hpp"
#include "prism/utf8.hpp"

namespace wyvern::bridge {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::array<std::string_view, 2> kOwnFolderNames = {"Wyvernholme SMP Launcher", "wyvernholme-smp-launcher"};
constexpr std::array<std::string_view, 7> kDataFiles = {"pack.json",          "dev-pack.json", "installed-pack",
                                                        "managed-files.json", "settings.json", "banner.png",
                                                        "banner.jpg"};

Result<> remove_profiles(const fs::path& minecraft_dir) {
    for (const fs::path& file : keep_existing_paths({minecraft_dir / kProfilesFile, minecraft_dir / kStoreProfilesFile})) {
        if (auto removed = remove_launcher_profile(file); !removed) return fail(removed.error());
    }
    return {};
}

Result<> remove_curseforge_instance(const CurseForgeInstall& curseforge, std::string_view instance_name) {
    const fs::path instance_dir = curseforge_instance_dir(curseforge, instance_name);
    const fs::path list_file = curseforge_game_instances_path(curseforge.root);
    // Nothing is written without a list, so one that cannot be examined counts as none.
    auto list = prism::is_regular_file_quiet(list_file) ? read_curseforge_game_instances(list_file)
                                                        : Result<std::optional<ordered_json>>();
    if (!list) return fail(list.error());
    if (list->has_value()) {
        const std::string key = files::normalize_path_for_compare(prism::utf8_lossy(platform::utf8_of(instance_dir)));
        ordered_json kept = ordered_json::array();
        for (const auto& element : **list) {
            if (keep_foreign_curseforge_instance(element, key)) kept.push_back(element);
        }
        if (kept.size() != (*list)->size()) {
            if (auto written = files::write_json_atomic(list_file, kept); !written) return written;
        }
    }
    // The instances folder may come from CurseForge's list, which others write: the folder named
    // there goes only when it holds our record.
    if (!holds_our_curseforge_instance(instance_dir, kInstanceDisplayName)) return {};
    if (auto removed = files::remove_dir_if_real(instance_dir); !removed) return fail(removed.error());
    return {};
}

}  // namespace

Result<> uninstall_cleanup(const fs::path& data_dir, const records::Settings& settings,
                           const DetectedLaunchers& launchers) {
    const std::string& instance_name = settings.prism_instance;
    if (!records::is_valid_instance_name(instance_name)) return fail("Nombre de instancia inválido");

    if (launchers.prism) {
        if (auto removed = prism::remove_prism_instance(*launchers.prism, instance_name, kInstanceDisplayName); !removed) {
            return fail(removed.error());
        }
    }

    if (launchers.official) {
        if (auto removed = remove_profiles(launchers.official->minecraft_dir); !removed) return removed;
        if (auto removed = files::remove_dir_if_real(official_game_dir(data_dir, instance_name).parent_path());
            !removed) {
            return fail(removed.error());
        }
    } else if (auto appdata = prism::env_path("APPDATA")) {
        // A launcher no longer detected may still list our profile; best effort only.
        (void)remove_profiles(*appdata / ".minecraft");
    }

    if (launchers.curseforge) {
        if (auto removed = remove_curseforge_instance(*launchers.curseforge, instance_name); !removed) return removed;
    }

    (void)files::remove_dir_if_real(data_dir / "cache");
    (void)files::remove_dir_if_real(data_dir / "instances");
    for (std::string_view name : kDataFiles) {
        const fs::path file = data_dir / name;
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(file, ec))) fs::remove(file, ec);
    }
    return {};
}

std::optional<fs::path> self_delete_folder(const fs::path& data_dir) {
    if (!data_dir.is_absolute()) return std::nullopt;
    fs::path last = data_dir.filename();
    if (last.empty()) last = data_dir.parent_path().filename();
    for (std::string_view name : kOwnFolderNames) {
        if (platform::utf8_of(last) == name) return data_dir;
    }
    return std::nullopt;
}

namespace {

Result<> with_executable(const std::function<Result<>(const fs::path&)>& step) {
    auto exe = platform::platform().current_exe();
    if (!exe) return fail(exe.error().context("No se pudo ubicar el ejecutable actual"));
    if (auto done = step(*exe); !done)
        return fail(done.error().context("No se pudo programar la desinstalación del ejecutable"));
    return {};
}

}  // namespace

Result<> schedule_self_delete(const fs::path& data_dir) {
    // The platform passes both paths to the interpreter as arguments, never inside script text.
    return with_executable([&](const fs::path& exe) {
        return platform::platform().schedule_self_delete(exe, self_delete_folder(data_dir));
    });
}

Result<> check_self_delete(const fs::path& data_dir) {
    return with_executable([&](const fs::path& exe) {
        return platform::platform().check_self_delete(exe, self_delete_folder(data_dir));
    });
}

}  // namespace wyvern::bridge
