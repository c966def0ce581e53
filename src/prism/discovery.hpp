#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prism/host_paths.hpp"

namespace wyvern::prism {

// A found Prism Launcher: its executable and the data folder that holds "prismlauncher.cfg",
// "accounts.json" and the instances. An executable found in an open place has its owner checked
// again when it is started.
struct PrismInstall {
    std::filesystem::path exe;
    std::filesystem::path data_dir;
    Place exe_place = Place::guarded;

    friend bool operator==(const PrismInstall&, const PrismInstall&) = default;
};

// From the settings when they name it, else by searching. Never fails.
std::optional<PrismInstall> resolve_prism(const std::optional<std::string>& exe_setting,
                                          const std::optional<std::string>& data_dir_setting);

// Fixed folders, PATH, then the registry, then the roots of drives C to Z. A program found where
// any account of the machine may write is passed over unless the player or the system owns it.
std::optional<PrismInstall> detect_prism_exe();

// The first folder of PATH (Windows form: ';' between entries, quotes removed) holding a file
// of that name owned by the player or the system, joined with it.
std::optional<std::filesystem::path> find_on_path(std::string_view file_name);

// The program named by an icon reference or a shell command line, as text.
std::optional<std::string> exe_from_command_text(std::string_view text);

// The data folder that belongs to an executable: a marker beside it, else the default folder
// under APPDATA.
std::optional<std::filesystem::path> prism_data_dir_for_exe(const std::filesystem::path& exe);

// A picked "instances" folder becomes the data folder that holds it.
std::filesystem::path normalise_prism_data_dir(const std::filesystem::path& folder);

// The executable for a picked file or folder; none when the pick is not Prism Launcher.
std::optional<std::filesystem::path> accept_prism_exe(const std::filesystem::path& choice);

}  // namespace wyvern::prism
