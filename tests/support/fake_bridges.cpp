#include "support/fake_bridges.hpp"

#include <thread>

#include "support/fake_exe.hpp"

namespace wyvern::test {
namespace fs = std::filesystem;

void RecordingPlatform::sleep_for(std::chrono::milliseconds duration) const {
    {
        std::lock_guard lock(sleeps_mutex_);
        sleeps_.push_back(duration);
    }
    if (duration > real_sleep_limit) return;
    if (before_real_sleep) before_real_sleep();
    std::this_thread::sleep_for(duration);
}

void RecordingPlatform::wait_for_run_before_watching(const fs::path& fake_log) {
    before_real_sleep = [fake_log, waited = false]() mutable {
        if (waited) return;
        wait_for_fake_exe_log(fake_log);
        waited = true;
    };
}

std::vector<std::chrono::milliseconds> RecordingPlatform::sleeps() const {
    std::lock_guard lock(sleeps_mutex_);
    return sleeps_;
}

FakeMachine::FakeMachine() {
    platform_.set_env("APPDATA", appdata().string());
    platform_.set_env("LOCALAPPDATA", localappdata().string());
    platform_.set_env("USERPROFILE", userprofile().string());
    platform_.set_env("ProgramFiles", program_files().string());
    platform_.set_env("ProgramFiles(x86)", (dir_ / "Program Files (x86)").string());
    platform_.set_env("ProgramData", (dir_ / "ProgramData").string());
    scope_.emplace(platform_);
}

fs::path FakeMachine::appdata() const { return userprofile() / "AppData" / "Roaming"; }
fs::path FakeMachine::localappdata() const { return userprofile() / "AppData" / "Local"; }
fs::path FakeMachine::userprofile() const { return dir_ / "Users" / "player"; }
fs::path FakeMachine::program_files() const { return dir_ / "Program Files"; }

fs::path FakeMachine::add_drive(char letter) {
    auto root = dir_ / "drives" / std::string(1, letter);
    fs::create_directories(root);
    platform_.set_drive(letter, root);
    return root;
}

void make_prism_data_dir(const fs::path& dir, const PrismDataFiles& files) {
    fs::create_directories(dir);
    if (files.portable) write_file(dir / "portable.txt", "");
    if (files.cfg) write_file(dir / "prismlauncher.cfg", *files.cfg);
    if (files.accounts) write_file(dir / "accounts.json", *files.accounts);
    if (files.instances) fs::create_directories(dir / "instances");
}

std::string accounts_with_one_account() {
    return R"({"accounts": [{"type": "MSA", "profile": {"name": "Player"}}], "formatVersion": 3})";
}

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    write_file(path, "");
}

}  // namespace wyvern::test
