#include "platform/platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/detached_thread.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"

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

fs::path path_from_utf8(std::string_view utf8) { return fs::path(utf8); }

std::string utf8_of(const fs::path& path) { return path.native(); }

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
    // A link in its place, dangling or not, would make us create or lock a file elsewhere.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail_errno(errno);
    return FileHandle(fd);
}

Result<FileHandle> Platform::open_existing_file(const fs::path& path) const {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    return FileHandle(fd);
}

Result<std::string> Platform::read_regular_file(const fs::path& path, std::size_t cap) const {
    // Without O_NONBLOCK a named pipe's open waits for a writer that may never come.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.is_open()) return fail_errno(errno);
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) return fail_errno(errno);
    if (S_ISDIR(st.st_mode)) return fail_io(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(st.st_mode)) return fail_io(std::make_error_code(std::errc::invalid_argument));
    if (static_cast<std::uintmax_t>(st.st_size) > cap) return fail_io(std::make_error_code(std::errc::file_too_large));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // The file may grow while it is read: one byte past the cap tells.
    char buffer[64 * 1024];
    while (bytes.size() <= cap) {
        const std::size_t want = std::min(sizeof buffer, cap - bytes.size() + 1);
        ssize_t n = ::read(file.fd(), buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno(errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.size() > cap) return fail_io(std::make_error_code(std::errc::file_too_large));
    return bytes;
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
        if (dir.starts_with('/')) {
            fs::path candidate = fs::path(dir) / program;
            // A folder of that name is passed over, as the system's own lookup does.
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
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
    if (command.check_owner && !p.owned_by_user_or_system(*program)) return fail_errno(EPERM);
    return *program;
}

std::vector<char*> make_argv(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Waits for a child we do not watch any more, so it never lingers as a zombie. Without a
// thread to be had (also when called from a destructor) the child is left for the exit of
// this process to reap.
void reap_in_background(pid_t pid) noexcept {
    try {
        start_detached([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        });
    } catch (const std::system_error&) {
    }
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The child's working folder, when one is asked for; an error code of posix_spawn's kind.
int start_in(SpawnActions& actions, const fs::path& folder) {
    if (folder.empty()) return 0;
    return ::posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
}

Result<std::array<FileHandle, 2>> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail_errno(errno);
    return std::array<FileHandle, 2>{FileHandle(fds[0]), FileHandle(fds[1])};
}

std::uint32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 255u;
}

// Reads the child's standard error on its own thread until the end of the stream, or until
// asked to stop, after which it takes once more whatever the pipe still holds. The reader
// starts before the child does, so a thread that cannot be had stops the start itself.
class PosixWatchedProcess final : public WatchedProcess {
public:
    PosixWatchedProcess(FileHandle err, FileHandle wake_read, FileHandle wake_write)
        : err_(std::move(err)), wake_read_(std::move(wake_read)), wake_write_(std::move(wake_write)) {
        drainer_ = std::thread([this] { drain(); });
    }

    ~PosixWatchedProcess() override {
        stop_draining();
        if (pid_ > 0 && !exit_code_) reap_in_background(pid_);
    }

    void set_pid(pid_t pid) { pid_ = pid; }

    Result<std::optional<std::uint32_t>> try_wait() override {
        if (exit_code_) return exit_code_;
        int status = 0;
        pid_t r = 0;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return fail_errno(errno);
        if (r == 0) return std::optional<std::uint32_t>{};
        exit_code_ = exit_code_of(status);
        return exit_code_;
    }

    std::string take_stderr() override {
        stop_draining();
        std::lock_guard lock(mutex_);
        return std::exchange(captured_, {});
    }

private:
    void stop_draining() {
        if (!drainer_.joinable()) return;
        char byte = 1;
        while (::write(wake_write_.fd(), &byte, 1) < 0 && errno == EINTR) {
        }
        drainer_.join();
        err_.close();
    }

    // Reads what the pipe holds now; false at the end of the stream or on an error.
    bool read_available() {
        char buffer[16384];
        for (;;) {
            ssize_t n = ::read(err_.fd(), buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                captured_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && errno == EAGAIN;
        }
    }

    void drain() {
        pollfd fds[2] = {{err_.fd(), POLLIN, 0}, {wake_read_.fd(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) {
                // Everything the child wrote before it ended is already in the pipe.
                read_available();
                return;
            }
            if (fds[0].revents != 0 && !read_available()) return;
        }
    }

    pid_t pid_ = 0;
    FileHandle err_;
    FileHandle wake_read_;
    FileHandle wake_write_;
    std::thread drainer_;
    std::mutex mutex_;
    std::string captured_;
    std::optional<std::uint32_t> exit_code_;
};

}  // namespace

Result<> Platform::spawn_detached(const Command& command) const {
    auto program = startable(*this, command);
    if (!program) return fail(program.error());
    std::vector<std::string> storage{program->string()};
    storage.insert(storage.end(), command.args.begin(), command.args.end());
    auto argv = make_argv(storage);
    SpawnActions actions;
    if (int rc = start_in(actions, command.folder); rc != 0) return fail_errno(rc);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program->c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return fail_errno(rc);
    reap_in_background(pid);
    return {};
}

Result<std::unique_ptr<WatchedProcess>> Platform::spawn_watched(const Command& command) const {
    auto program = startable(*this, command);
    if (!program) return fail(program.error());
    // posix_spawn cannot set a signal to "ignored" in the child, but an ignored signal stays
    // ignored across exec: a shell sets it and then becomes the program. The program then
    // survives writing to standard error after we stopped reading it.
    std::vector<std::string> storage{"/bin/sh", "-c", "trap '' PIPE; exec \"$@\"", "sh", program->string()};
    storage.insert(storage.end(), command.args.begin(), command.args.end());
    auto argv = make_argv(storage);

    auto err_pipe = make_pipe();
    if (!err_pipe) return fail(err_pipe.error());
    auto wake_pipe = make_pipe();
    if (!wake_pipe) return fail(wake_pipe.error());
    auto& [err_read, err_write] = *err_pipe;
    if (::fcntl(err_read.fd(), F_SETFL, O_NONBLOCK) != 0) return fail_errno(errno);
    if (::fcntl(wake_pipe->at(1).fd(), F_SETFL, O_NONBLOCK) != 0) return fail_errno(errno);

    SpawnActions actions;
    int rc = ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), err_write.fd(), STDERR_FILENO);
    if (rc == 0) rc = start_in(actions, command.folder);
    if (rc != 0) return fail_errno(rc);

    std::unique_ptr<PosixWatchedProcess> watched;
    try {
        watched = std::make_unique<PosixWatchedProcess>(std::move(err_read), std::move(wake_pipe->at(0)),
                                                        std::move(wake_pipe->at(1)));
    } catch (const std::system_error& error) {
        return fail_io(error.code());
    }
    pid_t pid = 0;
    rc = ::posix_spawn(&pid, storage[0].c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return fail_errno(rc);
    err_write.close();
    watched->set_pid(pid);
    return watched;
}

std::optional<std::string> Platform::reg_value(const RegValueName&) const { return std::nullopt; }

namespace {
bool is_user_or_root(uid_t owner) { return owner == ::geteuid() || owner == 0; }
}  // namespace

bool Platform::owned_by_user_or_system(const fs::path& file) const {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && is_user_or_root(st.st_uid);
}

bool Platform::held_file_owned_by_user_or_system(const fs::path&, NativeHandle held) const {
    struct stat st {};
    return ::fstat(held, &st) == 0 && is_user_or_root(st.st_uid);
}

std::optional<fs::path> Platform::drive_root(char) const { return std::nullopt; }

Result<fs::path> Platform::current_exe() const {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail_io(ec);
    // Once the file has been replaced (an update), the link names the old one "(deleted)"; the
    // program's path is still the one it was started from.
    constexpr std::string_view kGone = " (deleted)";
    if (std::string text = exe.string(); text.ends_with(kGone) && !fs::exists(fs::symlink_status(exe, ec)))
        return fs::path(text.substr(0, text.size() - kGone.size()));
    return exe;
}

namespace {

// Reads by offset from the start of `source`, whatever its position: the open file is the one
// that was verified, whatever its name points at by now.
Result<> copy_into(NativeHandle source, TempFile& target) {
    std::vector<char> buffer(1 << 16);
    for (off_t offset = 0;;) {
        ssize_t n = ::pread(source, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) return {};
        if (auto r = target.write_all(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !r) return r;
        offset += n;
    }
}

}  // namespace

Result<> Platform::replace_executable(NativeHandle new_build) const {
    auto exe = current_exe();
    if (!exe) return fail(exe.error());
    // The running process keeps the old file's inode; a rename swaps the name without writing
    // into a busy executable.
    auto temp = TempFile::create_in(exe->parent_path());
    if (!temp) return fail(temp.error());
    if (auto r = copy_into(new_build, *temp); !r) return r;
    if (::fchmod(temp->fd(), 0755) != 0) return fail_errno(errno);
    if (auto r = temp->sync(); !r) return r;
    return temp->persist(*exe);
}

void Platform::remove_stale_update_files() const {
    auto exe = current_exe();
    if (!exe) return;
    // Usually the downloads folder: other programs' temporary files may lie there too.
    remove_stale_temp_files(exe->parent_path(), std::chrono::system_clock::now(), TempNaming::ours);
}

Result<> Platform::schedule_self_delete(const fs::path& exe, const std::optional<fs::path>& dir) const {
    // The paths travel as the shell's positional parameters, so no quote, "$(...)" or ";" in
    // them is ever read as script; its programs go by full path, whatever PATH holds. A folder
    // still written to while this process ends is removed again a second later.
    constexpr const char* kScript =
        R"(i=0; while [ "$i" -lt 30 ]; do i=$((i + 1)); /bin/sleep 1; /bin/rm -f -- "$1"; )"
        R"(if [ -n "$2" ]; then /bin/rm -rf -- "$2" 2>/dev/null; fi; )"
        R"(if [ ! -e "$1" ] && { [ -z "$2" ] || [ ! -e "$2" ]; }; then exit 0; fi; done)";
    Command command{"/bin/sh", {"-c", kScript, "sh", exe.string(), dir ? dir->string() : std::string()}};
    return spawn_detached(command);
}

Result<> Platform::check_self_delete(const fs::path& exe, const std::optional<fs::path>&) const {
    // The shell takes the folder as an argument wherever it lies. Deleting an entry takes
    // writing and searching its folder, and in a sticky folder owning the file or the folder.
    const fs::path folder = exe.has_parent_path() ? exe.parent_path() : fs::path(".");
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return fail_errno(errno);
    struct stat dir {}, file {};
    if (::stat(folder.c_str(), &dir) != 0 || ::lstat(exe.c_str(), &file) != 0) return fail_errno(errno);
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && dir.st_uid != me) return fail_errno(EACCES);
    return {};
}

std::optional<fs::path> Platform::windows_folder() const { return std::nullopt; }

void Platform::show_fatal_error(const std::string&) const {
    // The one-line form already went to standard error; a desktop without a message box
    // facility has nothing more to show.
}

Result<> Platform::open_with_default_handler(const std::string& target) const {
    // The target is one argument of its own: nothing in it is read as an option or as script.
    return spawn_detached(Command{"xdg-open", {target}});
}

}  // namespace wyvern::platform
