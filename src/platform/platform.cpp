#include "platform/platform.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/temp_file.hpp"

extern char** environ;

namespace wyvern::platform {
namespace fs = std::filesystem;

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle::~FileHandle() { close(); }

void FileHandle::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::string> Platform::env(const std::string& name) const {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    // A fresh Linux desktop has no Windows profile folders; the XDG data folder stands in.
    if (name == "LOCALAPPDATA" || name == "APPDATA") {
        if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg);
        if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
    }
    return std::nullopt;
}

Result<FileHandle> Platform::open_lock_file(const fs::path& path) const {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail_errno(errno);
    return FileHandle(fd);
}

Result<LockAttempt> Platform::try_lock_exclusive(const FileHandle& file) const {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end of the file, however far it grows
    if (::fcntl(file.fd(), F_OFD_SETLK, &lock) == 0) return LockAttempt::acquired;
    if (errno == EAGAIN || errno == EACCES) return LockAttempt::held_elsewhere;
    return fail_errno(errno);
}

std::optional<fs::path> Platform::resolve_program(const std::string& program) const {
    if (program.find('/') != std::string::npos) return fs::path(program);
    auto path = env("PATH");
    if (!path) return std::nullopt;
    std::size_t start = 0;
    while (start <= path->size()) {
        std::size_t end = path->find(':', start);
        if (end == std::string::npos) end = path->size();
        std::string dir = path->substr(start, end - start);
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / program;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

// Checks up front what posix_spawn would only report from the child.
Result<fs::path> startable(const Platform& p, const Command& command) {
    auto program = p.resolve_program(command.program);
    if (!program) return fail_errno(ENOENT);
    struct stat st {};
    if (::stat(program->c_str(), &st) != 0) return fail_errno(errno);
    if (!S_ISREG(st.st_mode)) return fail_errno(EACCES);
    if (::access(program->c_str(), X_OK) != 0) return fail_errno(errno);
    return *program;
}

std::vector<char*> make_argv(const fs::path& program, const Command& command, std::string& first) {
    first = program.string();
    std::vector<char*> argv;
    argv.push_back(first.data());
    for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

Result<> Platform::spawn_detached(const Command& command) const {
    auto program = startable(*this, command);
    if (!program) return fail(program.error());
    std::string first;
    auto argv = make_argv(*program, command, first);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program->c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return fail_errno(rc);
    // Reap it in the background so it never lingers as a zombie; we do not wait for it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Result<std::unique_ptr<WatchedProcess>> Platform::spawn_watched(const Command&) const {
    return fail_errno(ENOSYS);
}

std::optional<RegOutput> Platform::reg_query(const std::vector<std::string>&) const { return std::nullopt; }

std::optional<fs::path> Platform::drive_root(char) const { return std::nullopt; }

Result<fs::path> Platform::current_exe() const {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail_io(ec);
    return exe;
}

Result<> Platform::replace_executable(const fs::path&) const { return fail_errno(ENOSYS); }

Result<> Platform::schedule_self_delete(const fs::path&, const std::optional<fs::path>&) const {
    return fail_errno(ENOSYS);
}

void Platform::show_fatal_error(const std::string&) const {
    // The one-line form already went to standard error; a desktop without a message box
    // facility has nothing more to show.
}

std::chrono::steady_clock::time_point Platform::now() const { return std::chrono::steady_clock::now(); }

void Platform::sleep_for(std::chrono::milliseconds duration) const { std::this_thread::sleep_for(duration); }

namespace {
Platform g_posix;
std::atomic<Platform*> g_current{&g_posix};
}  // namespace

Platform& platform() { return *g_current.load(std::memory_order_acquire); }

ScopedPlatform::ScopedPlatform(Platform& replacement)
    : previous_(g_current.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedPlatform::~ScopedPlatform() { g_current.store(previous_, std::memory_order_release); }

std::optional<std::string> TestPlatform::env(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
}

std::optional<RegOutput> TestPlatform::reg_query(const std::vector<std::string>& args) const {
    std::lock_guard lock(mutex_);
    reg_calls_.push_back(args);
    auto it = reg_.find(args);
    if (it == reg_.end()) return RegOutput{1, ""};
    return it->second;
}

std::optional<fs::path> TestPlatform::drive_root(char letter) const {
    std::lock_guard lock(mutex_);
    auto it = drives_.find(letter);
    if (it == drives_.end()) return std::nullopt;
    return it->second;
}

Result<fs::path> TestPlatform::current_exe() const {
    {
        std::lock_guard lock(mutex_);
        if (exe_) return *exe_;
    }
    return Platform::current_exe();
}

void TestPlatform::show_fatal_error(const std::string& text) const {
    std::lock_guard lock(mutex_);
    fatal_errors_.push_back(text);
}

void TestPlatform::set_env(const std::string& name, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    if (value)
        env_[name] = std::move(*value);
    else
        env_.erase(name);
}

void TestPlatform::set_reg(const std::vector<std::string>& args, RegOutput output) {
    std::lock_guard lock(mutex_);
    reg_[args] = std::move(output);
}

void TestPlatform::set_drive(char letter, fs::path root) {
    std::lock_guard lock(mutex_);
    drives_[letter] = std::move(root);
}

void TestPlatform::set_current_exe(fs::path exe) {
    std::lock_guard lock(mutex_);
    exe_ = std::move(exe);
}

std::vector<std::vector<std::string>> TestPlatform::reg_calls() const {
    std::lock_guard lock(mutex_);
    return reg_calls_;
}

std::vector<std::string> TestPlatform::fatal_errors() const {
    std::lock_guard lock(mutex_);
    return fatal_errors_;
}

}  // namespace wyvern::platform
