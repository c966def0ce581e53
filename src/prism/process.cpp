#include "prism/process.hpp"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "files/fs_helpers.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"
#include "prism/instance_files.hpp"
#include "prism/utf8.hpp"
#include "records/settings.hpp"

namespace wyvern::prism {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::platform;
using platform::trim_ws;

namespace {

constexpr auto kFreshInstanceWait = 750ms;
constexpr auto kNeverRunWait = 400ms;
constexpr int kPolls = 8;
constexpr auto kPollWait = 120ms;

bool same_folder(const fs::path& a, const fs::path& b) {
    return platform::winpath::same(platform::utf8_of(a), platform::utf8_of(b));
}

bool pass_data_dir(const PrismInstall& prism) {
    if (auto folder = parent_folder(prism.exe)) {
        const bool portable = is_regular_file_quiet(join_windows(*folder, "portable.txt"));
        if (same_folder(prism.data_dir, *folder)) return !portable;
        if (portable) return true;
    }
    auto appdata = env_path("APPDATA");
    return !(appdata && same_folder(prism.data_dir, join_windows(*appdata, "PrismLauncher")));
}

}  // namespace

platform::Command prism_command(const PrismInstall& prism) {
    // Started in its own folder, as its shortcut starts it.
    platform::Command command{platform::utf8_of(prism.exe), {}, prism.exe.parent_path()};
    command.check_owner = prism.exe_place == Place::open;
    if (pass_data_dir(prism)) {
        command.args.emplace_back("-d");
        command.args.push_back(platform::utf8_of(prism.data_dir));
    }
    return command;
}

Result<> open_prism(const PrismInstall& prism) {
    if (auto started = platform().spawn_detached(prism_command(prism)); !started)
        return fail(started.error().context("No se pudo abrir Prism Launcher"));
    return {};
}

std::string exit_status_text(std::uint32_t exit_code) {
    if (exit_code & 0x8000'0000u) return fmt::format("exit code: {:#x}", exit_code);
    return fmt::format("exit code: {}", exit_code);
}

std::string prism_error_line(std::string_view stderr_bytes) {
    if (is_valid_utf8(stderr_bytes)) {
        auto lines = split_lines(stderr_bytes);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (!trim_ws(*it).empty()) return std::string(*it);
    }
    return "revisa tu cuenta de Microsoft y Java 25 dentro de Prism";
}

Error err_prism_start_failed(std::uint32_t exit_code, std::string_view line) {
    return Error(fmt::format("Prism Launcher falló al iniciar ({}): {}", exit_status_text(exit_code), line));
}

Result<> launch_prism_instance(const PrismInstall& prism, std::string_view instance_name,
                               const std::optional<std::string>& server_address, bool fresh_instance) {
    if (fresh_instance || !is_regular_file_quiet(prism_latest_log_path(prism, instance_name))) {
        poke_instances_folder(prism_instances_dir(prism));
        platform().sleep_for(fresh_instance ? kFreshInstanceWait : kNeverRunWait);
    }

    auto command = prism_command(prism);
    command.args.emplace_back("-l");
    command.args.emplace_back(instance_name);
    if (server_address) {
        if (auto address = trim_ws(*server_address); !address.empty()) {
            command.args.emplace_back("-s");
            command.args.emplace_back(address);
        }
    }

    auto process = platform().spawn_watched(command);
    if (!process) return fail(process.error().context("No se pudo iniciar la instancia en Prism Launcher"));

    for (int poll = 0; poll < kPolls; ++poll) {
        auto status = (*process)->try_wait();
        if (status && *status) {
            if (**status == 0) return {};
            return fail(err_prism_start_failed(**status, prism_error_line((*process)->take_stderr())));
        }
        platform().sleep_for(kPollWait);
    }
    return {};
}

bool has_prism_account(const PrismInstall& prism) {
    auto text = platform().read_regular_file(join_windows(prism.data_dir, "accounts.json"), kPrismAccountsCap);
    if (!text || !is_valid_utf8(*text)) return false;
    auto document = nlohmann::json::parse(*text, nullptr, false);
    if (!document.is_object()) return false;
    auto accounts = document.find("accounts");
    return accounts != document.end() && accounts->is_array() && !accounts->empty();
}

Result<bool> remove_prism_instance(const PrismInstall& prism, std::string_view instance_name,
                                   std::string_view display_name) {
    if (!records::is_valid_instance_name(instance_name)) return fail("Nombre de instancia inválido");
    // The instances folder comes from a file others write, so the folder there may be the user's.
    const fs::path instance_dir = prism_instance_dir(prism, instance_name);
    if (!holds_our_prism_instance(instance_dir, display_name)) return false;
    return files::remove_dir_if_real(instance_dir);
}

}  // namespace wyvern::prism
