#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::test {

// A test platform that records every sleep. Waits up to `real_sleep_limit` really sleep (a
// watched child needs that time to run); longer ones are only recorded, so tests stay fast.
class RecordingPlatform : public platform::TestPlatform {
public:
    void sleep_for(std::chrono::milliseconds duration) const override;
    [[nodiscard]] std::vector<std::chrono::milliseconds> sleeps() const;
    std::chrono::milliseconds real_sleep_limit{120};
    // Runs before each real sleep: a test can wait there for its watched child to get going, so a
    // slow start on a loaded machine does not use up the short watch.
    std::function<void()> before_real_sleep;
    // A before_real_sleep that waits once for the first whole run in a fake executable's log.
    void wait_for_run_before_watching(const std::filesystem::path& fake_log);

private:
    mutable std::mutex sleeps_mutex_;
    mutable std::vector<std::chrono::milliseconds> sleeps_;
};

// The folders of a Windows-like machine below a root, and the environment variables that point
// into them (APPDATA, LOCALAPPDATA, USERPROFILE, ProgramFiles, ProgramFiles(x86), ProgramData).
struct MachineLayout {
    std::filesystem::path root;

    [[nodiscard]] std::filesystem::path userprofile() const { return root / "Users" / "player"; }
    [[nodiscard]] std::filesystem::path appdata() const { return userprofile() / "AppData" / "Roaming"; }
    [[nodiscard]] std::filesystem::path localappdata() const { return userprofile() / "AppData" / "Local"; }
    [[nodiscard]] std::filesystem::path program_files() const { return root / "Program Files"; }
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> environment() const;
};

// A Windows-like machine in a temporary tree. The platform layer's environment points into it
// (the variables of MachineLayout; PATH is left unset) and is in force for the fixture's life;
// the folders themselves are not created.
class FakeMachine {
public:
    FakeMachine();
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    [[nodiscard]] RecordingPlatform& platform() { return platform_; }
    [[nodiscard]] const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return dir_ / rel; }

    [[nodiscard]] std::filesystem::path appdata() const;
    [[nodiscard]] std::filesystem::path localappdata() const;
    [[nodiscard]] std::filesystem::path userprofile() const;
    [[nodiscard]] std::filesystem::path program_files() const;
    // Maps a drive letter to a new folder of the tree and returns that folder.
    std::filesystem::path add_drive(char letter);

private:
    TempDir dir_;
    MachineLayout layout_{dir_.path()};
    RecordingPlatform platform_;
    std::optional<platform::ScopedPlatform> scope_;
};

// What a fake Prism Launcher data folder holds besides the folder itself.
struct PrismDataFiles {
    bool portable = false;               // "portable.txt"
    std::optional<std::string> cfg{};      // "prismlauncher.cfg"
    std::optional<std::string> accounts{}; // "accounts.json"
    bool instances = false;              // an "instances" folder
};
void make_prism_data_dir(const std::filesystem::path& dir, const PrismDataFiles& files);

// An "accounts.json" with one signed-in account.
std::string accounts_with_one_account();

// An empty file, parent folders created.
void touch(const std::filesystem::path& path);

}  // namespace wyvern::test
