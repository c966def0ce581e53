#include "app/services.hpp"

#include "bridge/dispatch.hpp"
#include "bridge/uninstall.hpp"
#include "files/url.hpp"
#include "main/apply_update.hpp"
#include "pack/installer.hpp"
#include "pack/refresh.hpp"
#include "platform/config.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "prism/discovery.hpp"
#include "prism/host_paths.hpp"
#include "prism/instance_files.hpp"

namespace wyvern::app {
namespace {

class ProductionServices final : public Services {
public:
    Result<> save_settings_file(const Settings& settings, const fs::path& data_dir) override {
        return records::save_settings_file(settings, data_dir);
    }
    bool release_repository_set() override {
        return !platform::is_blank(platform::config().release_repository);
    }
    bool pack_manifest_url_resolves() override {
        auto url = files::resolve_release_url(platform::config().pack_manifest_url, "download/pack/pack.json");
        return url && url->has_value();
    }
    Result<> apply_update_and_restart(ReleaseUpdate update) override {
        return main::apply_update_and_restart(std::move(update));
    }
    Result<std::optional<ReleaseUpdate>> check_launcher_update(const fs::path& data_dir) override {
        return update::check_launcher_update(data_dir);
    }
    Result<std::optional<Pack>> refresh_pack_manifest(const fs::path& data_dir) override {
        return pack::refresh_pack_manifest(data_dir);
    }
    Result<ServerStatus> ping_server(std::string_view address) override { return status::ping_server(address); }
    bool installed_pack_is_older(const Pack& pack, const fs::path& data_dir) override {
        return pack::installed_pack_is_older(pack, data_dir);
    }
    DetectedLaunchers detect_launchers(const Settings& settings) override { return bridge::detect_launchers(settings); }
    std::optional<fs::path> game_lock_path(const fs::path& data_dir, const Settings& settings,
                                           const DetectedLaunchers& launchers) override {
        return bridge::game_lock_path(data_dir, settings, launchers);
    }
    bool game_is_running(const fs::path& lock_file) override { return bridge::game_is_running(lock_file); }
    std::string server_address(const std::optional<Pack>& pack) override { return bridge::server_address(pack); }
    Result<PlayResult> play(const fs::path& data_dir, const Settings& settings,
                            const ProgressCallback& progress) override {
        return bridge::play(data_dir, settings, progress);
    }
    Result<PreparedInstance> prepare_instance(const fs::path& data_dir, const Settings& settings, bool repair,
                                              const ProgressCallback& progress) override {
        return bridge::prepare_instance(data_dir, settings, repair, progress);
    }
    Result<> uninstall_cleanup(const fs::path& data_dir, const Settings& settings,
                               const DetectedLaunchers& launchers) override {
        return bridge::uninstall_cleanup(data_dir, settings, launchers);
    }
    Result<> check_self_delete(const fs::path& data_dir) override { return bridge::check_self_delete(data_dir); }
    Result<> schedule_self_delete(const fs::path& data_dir) override { return bridge::schedule_self_delete(data_dir); }
    Result<> open_launcher(const DetectedLaunchers& launchers, LauncherKind kind) override {
        return bridge::open_launcher(launchers, kind);
    }
    std::optional<fs::path> bridge_instance_dir(const DetectedLaunchers& launchers, LauncherKind kind,
                                                const fs::path& data_dir, std::string_view instance_name) override {
        return bridge::bridge_instance_dir(launchers, kind, data_dir, instance_name);
    }
    bool bridge_instance_exists(const DetectedLaunchers& launchers, LauncherKind kind, const fs::path& data_dir,
                                std::string_view instance_name) override {
        return bridge::bridge_instance_exists(launchers, kind, data_dir, instance_name);
    }
    std::optional<fs::path> bridge_latest_log_path(const DetectedLaunchers& launchers, LauncherKind kind,
                                                   const fs::path& data_dir, std::string_view instance_name) override {
        return bridge::bridge_latest_log_path(launchers, kind, data_dir, instance_name);
    }
    std::optional<std::string> launcher_location_label(const DetectedLaunchers& launchers,
                                                       LauncherKind kind) override {
        return bridge::launcher_location_label(launchers, kind);
    }
    std::optional<fs::path> read_prism_cfg_path(const fs::path& prism_data_dir, std::string_view key) override {
        return prism::read_prism_cfg_path(prism_data_dir, key);
    }
    fs::path normalise_prism_data_dir(const fs::path& folder) override {
        return prism::normalise_prism_data_dir(folder);
    }
    std::optional<fs::path> accept_prism_exe(const fs::path& choice) override {
        return prism::accept_prism_exe(choice);
    }
    std::optional<fs::path> current_exe() override {
        auto exe = platform::platform().current_exe();
        if (!exe) return std::nullopt;
        return *exe;
    }
    std::optional<fs::path> home_folder() override {
        if (auto profile = prism::env_path("USERPROFILE")) return profile;
        return prism::env_path("HOME");
    }
    Result<> open_with_default_handler(const std::string& target) override {
        return platform::platform().open_with_default_handler(target);
    }
};

}  // namespace

std::shared_ptr<Services> make_production_services() { return std::make_shared<ProductionServices>(); }

}  // namespace wyvern::app
