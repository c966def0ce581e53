#include "prism/discovery.hpp"

#include <array>

#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"

namespace wyvern::prism {
namespace fs = std::filesystem;
using platform::ascii_lower;
using platform::trim_ws;

namespace {

constexpr std::string_view kExeName = "prismlauncher.exe";

std::optional<std::string> trimmed_setting(const std::optional<std::string>& setting) {
    if (!setting) return std::nullopt;
    auto text = trim_ws(*setting);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// The executable found and its data folder; none when the folder cannot be told.
std::optional<PrismInstall> install_for(const fs::path& exe, Place place) {
    auto data_dir = prism_data_dir_for_exe(exe);
    if (!data_dir) return std::nullopt;
    return PrismInstall{exe, *data_dir, place};
}

struct Candidate {
    fs::path path;
    Place place;
};

std::vector<Candidate> fixed_candidates() {
    struct Fixed {
        const char* variable;
        std::string_view below;
        Place place;
    };
    static constexpr std::array<Fixed, 10> kFixed{{
        {"LOCALAPPDATA", "Programs\\PrismLauncher\\prismlauncher.exe", Place::guarded},
        {"LOCALAPPDATA", "PrismLauncher\\prismlauncher.exe", Place::guarded},
        {"LOCALAPPDATA", "Microsoft\\WinGet\\Links\\prismlauncher.exe", Place::guarded},
        {"ProgramFiles", "PrismLauncher\\prismlauncher.exe", Place::guarded},
        {"ProgramFiles", "Prism Launcher\\prismlauncher.exe", Place::guarded},
        {"ProgramFiles(x86)", "PrismLauncher\\prismlauncher.exe", Place::guarded},
        {"ProgramFiles(x86)", "Prism Launcher\\prismlauncher.exe", Place::guarded},
        {"ProgramData", "chocolatey\\bin\\prismlauncher.exe", Place::open},
        {"USERPROFILE", "scoop\\apps\\prismlauncher\\current\\prismlauncher.exe", Place::guarded},
        {"USERPROFILE", "PrismLauncher\\prismlauncher.exe", Place::guarded},
    }};
    std::vector<Candidate> out;
    for (const auto& fixed : kFixed)
        if (auto base = env_path(fixed.variable)) out.push_back({join_windows(*base, fixed.below), fixed.place});
    if (auto on_path = find_on_path(kExeName)) out.push_back({*on_path, Place::open});
    return out;
}

std::string trim_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

std::vector<Candidate> registry_candidates() {
    enum class From { folder, command };
    struct Query {
        platform::RegRoot root;
        std::string_view key;
        std::string_view value;  // empty: the key's default value
        From from;
    };
    constexpr auto kUser = platform::RegRoot::current_user;
    constexpr auto kMachine = platform::RegRoot::local_machine;
    static const std::array<Query, 10> kQueries{{
        {kUser, "Software\\PrismLauncher", "InstallDir", From::folder},
        {kMachine, "Software\\PrismLauncher", "InstallDir", From::folder},
        {kUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PrismLauncher", "InstallLocation", From::folder},
        {kUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PrismLauncher", "DisplayIcon", From::command},
        {kMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PrismLauncher", "InstallLocation", From::folder},
        {kMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PrismLauncher", "DisplayIcon", From::command},
        {kMachine, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PrismLauncher", "InstallLocation", From::folder},
        {kMachine, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PrismLauncher", "DisplayIcon", From::command},
        {kUser, "Software\\Classes\\prismlauncher\\shell\\open\\command", "", From::command},
        {kMachine, "Software\\Classes\\prismlauncher\\shell\\open\\command", "", From::command},
    }};
    std::vector<Candidate> out;
    for (const auto& query : kQueries) {
        auto value = platform::platform().reg_value({query.root, std::string(query.key), std::string(query.value)});
        if (!value) continue;
        auto text = trim_ws(*value);
        if (text.empty()) continue;
        // A value names a folder of the installer's choosing, anywhere on the machine.
        if (query.from == From::folder) {
            if (auto folder = host_path(trim_quotes(text))) out.push_back({join_windows(*folder, kExeName), Place::open});
        } else if (auto command = exe_from_command_text(text)) {
            if (auto exe = host_path(*command)) out.push_back({*exe, Place::open});
        }
    }
    return out;
}

// Stops at the first candidate that names a program to take (in an open place, one the player
// or the system owns): its install, or none for all of them.
std::optional<std::optional<PrismInstall>> first_program(const std::vector<Candidate>& candidates) {
    for (const auto& candidate : candidates)
        if (names_program(candidate.path, candidate.place)) return install_for(candidate.path, candidate.place);
    return std::nullopt;
}

}  // namespace

std::optional<PrismInstall> resolve_prism(const std::optional<std::string>& exe_setting,
                                          const std::optional<std::string>& data_dir_setting) {
    std::optional<fs::path> data_dir_override;
    if (auto text = trimmed_setting(data_dir_setting)) {
        if (auto folder = host_path(*text)) data_dir_override = normalise_prism_data_dir(*folder);
    }

    if (auto text = trimmed_setting(exe_setting)) {
        auto exe = host_path(*text);
        if (exe && names_file(*exe)) {
            if (data_dir_override) return PrismInstall{*exe, *data_dir_override};
            return install_for(*exe, Place::guarded);
        }
    }
    auto found = detect_prism_exe();
    if (found && data_dir_override) found->data_dir = *data_dir_override;
    return found;
}

std::optional<PrismInstall> detect_prism_exe() {
    if (auto found = first_program(fixed_candidates())) return *found;
    if (auto found = first_program(registry_candidates())) return *found;

    static constexpr std::array<std::string_view, 17> kDriveFolders{
        "PrismLauncher",          "Prism Launcher",          "Program Files\\PrismLauncher",
        "Program Files\\Prism Launcher", "Program Files (x86)\\PrismLauncher",
        "Program Files (x86)\\Prism Launcher", "Programs\\PrismLauncher", "Games\\PrismLauncher",
        "Games\\Prism Launcher",  "Juegos\\PrismLauncher",   "Juegos\\Prism Launcher",
        "Minecraft\\PrismLauncher", "Launchers\\PrismLauncher", "Apps\\PrismLauncher",
        "Software\\PrismLauncher", "PortableApps\\PrismLauncher", "scoop\\apps\\prismlauncher\\current",
    };
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        auto root = host_path(std::string(1, letter) + ":\\");
        if (!root || !names_folder(*root)) continue;
        for (auto folder : kDriveFolders) {
            auto candidate = join_windows(join_windows(*root, folder), kExeName);
            if (names_program(candidate, Place::open)) return install_for(candidate, Place::open);
        }
    }
    return std::nullopt;
}

std::optional<fs::path> find_on_path(std::string_view file_name) {
    auto path_variable = platform::platform().env("PATH");
    if (!path_variable) return std::nullopt;
    for (const auto& folder : platform::winpath::split_path_list(*path_variable)) {
        auto base = host_path(folder);
        if (!base) continue;
        auto candidate = join_windows(*base, file_name);
        if (names_program(candidate, Place::open)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> exe_from_command_text(std::string_view text) {
    text = trim_ws(text);
    if (text.empty()) return std::nullopt;
    std::string_view piece;
    if (text.front() == '"') {
        auto rest = text.substr(1);
        piece = rest.substr(0, rest.find('"'));
    } else if (auto at = ascii_lower(text).find(".exe"); at != std::string::npos) {
        piece = text.substr(0, at + 4);
    } else {
        piece = text.substr(0, text.find(','));
    }
    piece = trim_ws(piece);
    while (piece.ends_with(",0")) piece.remove_suffix(2);
    if (piece.empty()) return std::nullopt;
    return std::string(piece);
}

std::optional<fs::path> prism_data_dir_for_exe(const fs::path& exe) {
    if (auto folder = parent_folder(exe)) {
        // Current portable releases keep their data in "UserData" beside the executable.
        if (auto user_data = join_windows(*folder, "UserData"); names_folder(user_data)) return user_data;
        if (names_file(join_windows(*folder, "portable.txt")) || names_file(join_windows(*folder, "prismlauncher.cfg")) ||
            names_file(join_windows(*folder, "accounts.json")) || names_folder(join_windows(*folder, "instances")))
            return *folder;
    }
    auto appdata = env_path("APPDATA");
    if (!appdata) return std::nullopt;
    return join_windows(*appdata, "PrismLauncher");
}

fs::path normalise_prism_data_dir(const fs::path& folder) {
    if (ascii_lower(platform::winpath::file_name(platform::utf8_of(folder))) != "instances") return folder;
    auto parent = parent_folder(folder);
    if (!parent) return folder;
    for (std::string_view marker : {"prismlauncher.cfg", "accounts.json", "portable.txt"})
        if (names_file(join_windows(*parent, marker))) return *parent;
    return folder;
}

std::optional<fs::path> accept_prism_exe(const fs::path& choice) {
    if (names_folder(choice)) {
        auto exe = join_windows(choice, kExeName);
        if (names_file(exe)) return exe;
        return std::nullopt;
    }
    if (names_file(choice) && ascii_lower(platform::winpath::file_name(platform::utf8_of(choice))) == kExeName)
        return choice;
    return std::nullopt;
}

}  // namespace wyvern::prism
