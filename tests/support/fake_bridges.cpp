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

std::vector<std::pair<std::string, std::string>> MachineLayout::environment() const {
    return {{"APPDATA", appdata().string()},
            {"LOCALAPPDATA", localappdata().string()},
            {"USERPROFILE", userprofile().string()},
            {"ProgramFiles", program_files().string()},
            {"ProgramFiles(x86)", (root / "Program Files (x86)").string()},
            {"ProgramData", (root / "ProgramData").string()}};
}

FakeMachine::FakeMachine() {
    for (const auto& [name, value] : layout_.environment()) platform_.set_env(name, value);
#ifdef _WIN32
    // The tree's paths are real drive paths here: their drive stands for itself unless a test
    // maps that letter to a folder of its own.
    const auto drive = root().root_name().wstring();
    if (drive.size() == 2 && drive[1] == L':')
        platform_.set_drive(static_cast<char>(drive[0]), root().root_path());
#endif
    scope_.emplace(platform_);
}

fs::path FakeMachine::appdata() const { return layout_.appdata(); }
fs::path FakeMachine::localappdata() const { return layout_.localappdata(); }
fs::path FakeMachine::userprofile() const { return layout_.userprofile(); }
fs::path FakeMachine::program_files() const { return layout_.program_files(); }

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
