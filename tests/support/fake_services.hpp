#pragma once

// A stand-in for the window's back end: each call answers what the test set, counts its
// calls, and can be held at a gate until the test releases it. Header-only: only the
// window's tests (which link the window's state code) use it.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/services.hpp"
#include "platform/text.hpp"
#include "platform/temp_file.hpp"

namespace wyvern::test {

// Blocks callers of wait() until release(); once open it stays open.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        arrived_.notify_all();
        open_cv_.wait(lock, [this] { return open_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        open_cv_.notify_all();
    }
    // Waits until `n` callers have reached the gate.
    void wait_for_arrivals(int n) {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return waiting_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable open_cv_, arrived_;
    bool open_ = false;
    int waiting_ = 0;
};

// A staged build in `folder` of the given version, as the release check hands it over.
inline update::ReleaseUpdate staged_update(const std::filesystem::path& folder, std::uint64_t major,
                                           std::uint64_t minor, std::uint64_t patch) {
    auto file = platform::TempFile::create_in(folder);
    if (!file) throw std::runtime_error(file.error().one_line());
    (void)file->write_all(std::string_view("new build"));
    return update::ReleaseUpdate{update::SemanticVersion{major, minor, patch, {}, {}},
                                 files::VerifiedStagedFile(std::move(*file))};
}

class FakeServices final : public app::Services {
public:
    using Path = std::filesystem::path;
    template <class R>
    using Fn = std::function<R>;

    // Answers; each may be replaced by a test. All run on whichever thread calls.
    Fn<Result<>(const records::Settings&, const Path&)> on_save_settings = [](const auto&, const auto&) -> Result<> {
        return {};
    };
    bool repository_set = true;
    bool manifest_url_resolves = true;
    Fn<Result<>(update::ReleaseUpdate)> on_apply_update = [](update::ReleaseUpdate) -> Result<> { return {}; };
    Fn<Result<std::optional<update::ReleaseUpdate>>(const Path&)> on_check_update = [](const Path&) {
        return Result<std::optional<update::ReleaseUpdate>>(std::nullopt);
    };
    Fn<Result<std::optional<records::Pack>>(const Path&)> on_refresh_pack = [](const Path&) {
        return Result<std::optional<records::Pack>>(std::nullopt);
    };
    Fn<Result<status::ServerStatus>(const std::string&)> on_ping = [](const std::string&) {
        return Result<status::ServerStatus>(status::ServerStatus{3, 20, 42});
    };
    Fn<bool(const records::Pack&, const Path&)> on_installed_pack_is_older = [](const auto&, const auto&) {
        return false;
    };
    Fn<app::DetectedLaunchers(const records::Settings&)> on_detect = [](const records::Settings&) {
        return app::DetectedLaunchers{};
    };
    std::optional<Path> lock_path;
    bool game_running = false;
    std::string default_server = "play.wyvernholme.test:25565";
    Fn<Result<app::PlayResult>(const Path&, const records::Settings&, const app::ProgressCallback&)> on_play =
        [](const auto&, const auto&, const auto&) -> Result<app::PlayResult> { return fail("sin respuesta"); };
    Fn<Result<app::PreparedInstance>(const Path&, const records::Settings&, bool, const app::ProgressCallback&)>
        on_prepare = [](const auto&, const auto&, bool, const auto&) -> Result<app::PreparedInstance> {
        return fail("sin respuesta");
    };
    Fn<Result<>(const Path&, const records::Settings&, const app::DetectedLaunchers&)> on_uninstall =
        [](const auto&, const auto&, const auto&) -> Result<> { return {}; };
    Fn<Result<>(const Path&)> on_check_self_delete = [](const Path&) -> Result<> { return {}; };
    Fn<Result<>(const Path&)> on_schedule_self_delete = [](const Path&) -> Result<> { return {}; };
    Fn<Result<>(const app::DetectedLaunchers&, records::LauncherKind)> on_open_launcher =
        [](const auto&, records::LauncherKind) -> Result<> { return {}; };
    Fn<std::optional<Path>(const app::DetectedLaunchers&, records::LauncherKind, const Path&, std::string_view)>
        on_instance_dir = [](const auto&, records::LauncherKind, const auto&, std::string_view) {
            return std::optional<Path>();
        };
    Fn<bool(const app::DetectedLaunchers&, records::LauncherKind, const Path&, std::string_view)> on_instance_exists =
        [](const auto&, records::LauncherKind, const auto&, std::string_view) { return false; };
    Fn<std::optional<Path>(const app::DetectedLaunchers&, records::LauncherKind, const Path&, std::string_view)>
        on_latest_log = [](const auto&, records::LauncherKind, const auto&, std::string_view) {
            return std::optional<Path>();
        };
    Fn<std::optional<std::string>(const app::DetectedLaunchers&, records::LauncherKind)> on_location_label =
        [](const auto&, records::LauncherKind) { return std::optional<std::string>(); };
    Fn<std::optional<Path>(const Path&, std::string_view)> on_read_prism_cfg = [](const Path&, std::string_view) {
        return std::optional<Path>();
    };
    Fn<Path(const Path&)> on_normalise_prism_data_dir = [](const Path& p) { return p; };
    Fn<std::optional<Path>(const Path&)> on_accept_prism_exe = [](const Path&) { return std::optional<Path>(); };
    std::optional<Path> exe;
    std::optional<Path> home;
    Fn<Result<>(const std::string&)> on_open = [](const std::string&) -> Result<> { return {}; };

    // How often each call was made, by name.
    int calls(const std::string& name) const {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(name);
        return it == calls_.end() ? 0 : it->second;
    }
    // Every counted call by name, in the order made.
    std::vector<std::string> call_log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // The targets handed to the default handler, in order.
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // The addresses pinged, in order.
    std::vector<std::string> pinged() const {
        std::lock_guard lock(mutex_);
        return pinged_;
    }

    Result<> save_settings_file(const records::Settings& settings, const Path& data_dir) override {
        count("save_settings_file");
        return on_save_settings(settings, data_dir);
    }
    bool release_repository_set() override { return repository_set; }
    bool pack_manifest_url_resolves() override { return manifest_url_resolves; }
    Result<> apply_update_and_restart(update::ReleaseUpdate update) override {
        count("apply_update_and_restart");
        return on_apply_update(std::move(update));
    }
    Result<std::optional<update::ReleaseUpdate>> check_launcher_update(const Path& data_dir) override {
        count("check_launcher_update");
        return on_check_update(data_dir);
    }
    Result<std::optional<records::Pack>> refresh_pack_manifest(const Path& data_dir) override {
        count("refresh_pack_manifest");
        return on_refresh_pack(data_dir);
    }
    Result<status::ServerStatus> ping_server(std::string_view address) override {
        count("ping_server");
        {
            std::lock_guard lock(mutex_);
            pinged_.emplace_back(address);
        }
        return on_ping(std::string(address));
    }
    bool installed_pack_is_older(const records::Pack& pack, const Path& data_dir) override {
        count("installed_pack_is_older");
        return on_installed_pack_is_older(pack, data_dir);
    }
    app::DetectedLaunchers detect_launchers(const records::Settings& settings) override {
        count("detect_launchers");
        return on_detect(settings);
    }
    std::optional<Path> game_lock_path(const Path&, const records::Settings&, const app::DetectedLaunchers&) override {
        count("game_lock_path");
        return lock_path;
    }
    bool game_is_running(const Path&) override {
        count("game_is_running");
        return game_running;
    }
    std::string server_address(const std::optional<records::Pack>& pack) override {
        if (pack && pack->server && !platform::is_blank(*pack->server)) return *pack->server;
        return default_server;
    }
    Result<app::PlayResult> play(const Path& data_dir, const records::Settings& settings,
                                 const app::ProgressCallback& progress) override {
        count("play");
        return on_play(data_dir, settings, progress);
    }
    Result<app::PreparedInstance> prepare_instance(const Path& data_dir, const records::Settings& settings, bool repair,
                                                   const app::ProgressCallback& progress) override {
        count("prepare_instance");
        return on_prepare(data_dir, settings, repair, progress);
    }
    Result<> uninstall_cleanup(const Path& data_dir, const records::Settings& settings,
                               const app::DetectedLaunchers& launchers) override {
        count("uninstall_cleanup");
        return on_uninstall(data_dir, settings, launchers);
    }
    Result<> check_self_delete(const Path& data_dir) override {
        count("check_self_delete");
        return on_check_self_delete(data_dir);
    }
    Result<> schedule_self_delete(const Path& data_dir) override {
        count("schedule_self_delete");
        return on_schedule_self_delete(data_dir);
    }
    Result<> open_launcher(const app::DetectedLaunchers& launchers, records::LauncherKind kind) override {
        count("open_launcher");
        return on_open_launcher(launchers, kind);
    }
    std::optional<Path> bridge_instance_dir(const app::DetectedLaunchers& launchers, records::LauncherKind kind,
                                            const Path& data_dir, std::string_view instance_name) override {
        return on_instance_dir(launchers, kind, data_dir, instance_name);
    }
    bool bridge_instance_exists(const app::DetectedLaunchers& launchers, records::LauncherKind kind,
                                const Path& data_dir, std::string_view instance_name) override {
        count("bridge_instance_exists");
        return on_instance_exists(launchers, kind, data_dir, instance_name);
    }
    std::optional<Path> bridge_latest_log_path(const app::DetectedLaunchers& launchers, records::LauncherKind kind,
                                               const Path& data_dir, std::string_view instance_name) override {
        return on_latest_log(launchers, kind, data_dir, instance_name);
    }
    std::optional<std::string> launcher_location_label(const app::DetectedLaunchers& launchers,
                                                       records::LauncherKind kind) override {
        return on_location_label(launchers, kind);
    }
    std::optional<Path> read_prism_cfg_path(const Path& prism_data_dir, std::string_view key) override {
        count("read_prism_cfg_path");
        return on_read_prism_cfg(prism_data_dir, key);
    }
    Path normalise_prism_data_dir(const Path& folder) override { return on_normalise_prism_data_dir(folder); }
    std::optional<Path> accept_prism_exe(const Path& choice) override { return on_accept_prism_exe(choice); }
    std::optional<Path> home_folder() override { return home; }
    std::optional<Path> current_exe() override {
        count("current_exe");
        return exe;
    }
    Result<> open_with_default_handler(const std::string& target) override {
        {
            std::lock_guard lock(mutex_);
            opened_.push_back(target);
        }
        return on_open(target);
    }

private:
    void count(const std::string& name) {
        std::lock_guard lock(mutex_);
        ++calls_[name];
        log_.push_back(name);
    }
    mutable std::mutex mutex_;
    std::map<std::string, int> calls_;
    std::vector<std::string> log_;
    std::vector<std::string> opened_;
    std::vector<std::string> pinged_;
};

}  // namespace wyvern::test
