/*
 * Keeps the process-wide pointer to the platform in force, which starts at a default Platform and
 * can be swapped for a test's scope, along with the base clock and sleep and TestPlatform's
 * overrides. Each TestPlatform override either answers from its own tables or falls through to the
 * base Platform's system behaviour. All of its tables and call records sit behind one mutex, so a
 * test can set and read them while other threads use the platform.
 */
#include "platform/platform.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

// What every platform shares: the platform in force, its test replacement and the clock.
namespace wyvern::platform {
namespace fs = std::filesystem;

std::chrono::steady_clock::time_point Platform::now() const { return std::chrono::steady_clock::now(); }

void Platform::sleep_for(std::chrono::milliseconds duration) const { std::this_thread::sleep_for(duration); }

namespace {
Platform g_system;
// The acquire load in platform() pairs with the release in ScopedPlatform, so a thread that sees a
// replacement also sees the setup done on it before it was installed.
std::atomic<Platform*> g_current{&g_system};
}  // namespace

Platform& platform() { return *g_current.load(std::memory_order_acquire); }

// Each scope stores back exactly the pointer it replaced, so nested scopes must end in the reverse
// order of their creation or a stale platform comes back.
ScopedPlatform::ScopedPlatform(Platform& replacement)
    : previous_(g_current.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedPlatform::~ScopedPlatform() { g_current.store(previous_, std::memory_order_release); }

std::optional<std::string> TestPlatform::env(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> TestPlatform::reg_value(const RegValueName& name) const {
    std::lock_guard lock(mutex_);
    reg_calls_.push_back(name);
    auto it = reg_.find(name);
    if (it == reg_.end()) return std::nullopt;
    return it->second;
}

// Every query is recorded, matched or not. fs::equivalent compares the files on disk, so a mark
// matches the same file reached by another spelling or a link; a path that is missing at query
// time gives an error and counts as no match.
bool TestPlatform::marked_foreign(const fs::path& file) const {
    std::lock_guard lock(mutex_);
    owner_queries_.push_back(file);
    for (const auto& foreign : foreign_) {
        std::error_code ec;
        if (fs::equivalent(file, foreign, ec)) return true;
    }
    return false;
}

// A foreign mark answers false without asking the system.
bool TestPlatform::owned_by_user_or_system(const fs::path& file) const {
    return !marked_foreign(file) && Platform::owned_by_user_or_system(file);
}

bool TestPlatform::held_file_owned_by_user_or_system(const fs::path& file, NativeHandle held) const {
    return !marked_foreign(file) && Platform::held_file_owned_by_user_or_system(file, held);
}

std::optional<fs::path> TestPlatform::drive_root(char letter) const {
    std::lock_guard lock(mutex_);
    auto it = drives_.find(letter);
    if (it == drives_.end()) return std::nullopt;
    return it->second;
}

// The inner block releases the lock before the system fallback, so that call never runs under the
// mutex.
Result<fs::path> TestPlatform::current_exe() const {
    {
        std::lock_guard lock(mutex_);
        if (exe_) return *exe_;
    }
    return Platform::current_exe();
}

std::optional<fs::path> TestPlatform::windows_folder() const {
    {
        std::lock_guard lock(mutex_);
        if (windows_folder_) return *windows_folder_;
    }
    return Platform::windows_folder();
}

void TestPlatform::show_fatal_error(const std::string& text) const {
    std::lock_guard lock(mutex_);
    fatal_errors_.push_back(text);
}

// The target is recorded before the failure check, so failed opens also appear in opened().
Result<> TestPlatform::open_with_default_handler(const std::string& target) const {
    std::lock_guard lock(mutex_);
    opened_.push_back(target);
    if (open_failure_) return fail(*open_failure_);
    return {};
}

std::vector<std::string> TestPlatform::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void TestPlatform::set_open_failure(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    open_failure_ = std::move(message);
}

// Called without the mutex, so the callback may use other TestPlatform methods without deadlocking
// on the non-recursive lock.
void TestPlatform::before_disk_change() const {
    if (on_disk_change) on_disk_change();
}

#ifdef _WIN32
// An empty answer mirrors Windows naming no final path in that form.
std::wstring TestPlatform::final_path_of_held_file(NativeHandle held, std::uint32_t volume_name) const {
    {
        std::lock_guard lock(mutex_);
        if (std::find(unnamed_volume_forms_.begin(), unnamed_volume_forms_.end(), volume_name) !=
            unnamed_volume_forms_.end())
            return {};
    }
    return Platform::final_path_of_held_file(held, volume_name);
}

void TestPlatform::leave_volume_unnamed(std::uint32_t volume_name) {
    std::lock_guard lock(mutex_);
    unnamed_volume_forms_.push_back(volume_name);
}
#endif

// A nullopt value erases the entry, so env() answers as if the variable were unset.
void TestPlatform::set_env(const std::string& name, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    if (value)
        env_[name] = std::move(*value);
    else
        env_.erase(name);
}

void TestPlatform::set_reg(const RegValueName& name, std::string value) {
    std::lock_guard lock(mutex_);
    reg_[name] = std::move(value);
}

void TestPlatform::set_foreign_owner(const fs::path& file) {
    std::lock_guard lock(mutex_);
    foreign_.push_back(file);
}

void TestPlatform::set_drive(char letter, fs::path root) {
    std::lock_guard lock(mutex_);
    drives_[letter] = std::move(root);
}

void TestPlatform::set_current_exe(fs::path exe) {
    std::lock_guard lock(mutex_);
    exe_ = std::move(exe);
}

void TestPlatform::set_windows_folder(fs::path folder) {
    std::lock_guard lock(mutex_);
    windows_folder_ = std::move(folder);
}

// Returns a copy, a snapshot that later calls do not change.
std::vector<RegValueName> TestPlatform::reg_calls() const {
    std::lock_guard lock(mutex_);
    return reg_calls_;
}

std::vector<fs::path> TestPlatform::owner_queries() const {
    std::lock_guard lock(mutex_);
    return owner_queries_;
}

std::vector<std::string> TestPlatform::fatal_errors() const {
    std::lock_guard lock(mutex_);
    return fatal_errors_;
}

}  // namespace wyvern::platform
