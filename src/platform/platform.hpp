#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace wyvern::platform {

#ifdef _WIN32
using NativeHandle = void*;  // a HANDLE; null when none
inline constexpr NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;  // a file descriptor
inline constexpr NativeHandle kNoHandle = -1;
#endif

// An open file, closed when dropped (closing releases a whole-file lock taken on it).
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(NativeHandle fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, kNoHandle)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // The descriptor (a HANDLE on Windows).
    [[nodiscard]] NativeHandle fd() const { return fd_; }
    [[nodiscard]] bool is_open() const { return fd_ != kNoHandle; }
    void close() noexcept;
    // Hands the descriptor over to the caller, who closes it.
    [[nodiscard]] NativeHandle release() { return std::exchange(fd_, kNoHandle); }

private:
    NativeHandle fd_ = kNoHandle;
};

enum class LockAttempt { acquired, held_elsewhere };

// How long a look at a drive's root may take before the drive counts as absent.
inline constexpr std::chrono::milliseconds kDriveAnswerBound{2000};

// A program to start: a path, or a bare name looked up through the layer's PATH.
struct Command {
    Command() = default;
    Command(std::string program_, std::vector<std::string> args_ = {}, std::filesystem::path folder_ = {})
        : program(std::move(program_)), args(std::move(args_)), folder(std::move(folder_)) {}

    std::string program;
    std::vector<std::string> args;
    // The folder it starts in; this process's own when empty.
    std::filesystem::path folder;
    // Set for a program found where another account can write: it starts only while its file
    // still belongs to the player or the system (held_file_owned_by_user_or_system), checked as
    // it is started, since the file may have been swapped since it was found.
    bool check_owner = false;
};

// A registry value to read: a key below one of the two roots the search reads, and a value name
// (empty: the key's default value).
enum class RegRoot { current_user, local_machine };
struct RegValueName {
    RegRoot root = RegRoot::current_user;
    std::string key;
    std::string value;

    friend auto operator<=>(const RegValueName&, const RegValueName&) = default;
};

// A started process whose standard output goes to the null device and whose standard error
// is drained into memory while it is watched, so a chatty child never blocks. Dropping it
// neither kills nor waits for the process: it goes on alone (writes to its closed standard
// error then fail instead of killing it) and is reaped in the background when it ends.
class WatchedProcess {
public:
    virtual ~WatchedProcess() = default;
    // Exit code once the process has ended, without waiting; none while it runs. An error of
    // the query itself is reported as an error. On POSIX a process ended by signal N gives
    // 128 + N, as shells report it.
    virtual Result<std::optional<std::uint32_t>> try_wait() = 0;
    // Everything the process wrote to standard error and has not been taken yet. Call it after
    // the process ended: draining stops here.
    virtual std::string take_stderr() = 0;
};

// Every operating-system facility that subsystems below the window use. The Windows version
// (platform_win.cpp) and the POSIX one that stands in for it (platform.cpp) are chosen at build
// time; tests replace it for their own scope.
class Platform {
public:
    virtual ~Platform() = default;

    virtual std::optional<std::string> env(const std::string& name) const;

    // Opens (creating when missing, never truncating) a file for reading and writing; a link in
    // its place is an error, never followed.
    virtual Result<FileHandle> open_lock_file(const std::filesystem::path& path) const;
    // Opens an existing file for reading and writing; never creates it.
    virtual Result<FileHandle> open_existing_file(const std::filesystem::path& path) const;
    // The bytes of a file another program keeps, links followed. Whatever stands at the path, the
    // call never waits for it (a named pipe or a device is refused, not opened to its end) and
    // never reads more than `cap` bytes: anything but a regular file, or a longer one, is an error.
    Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t cap) const;
    // Exclusive non-blocking lock over the whole file.
    virtual Result<LockAttempt> try_lock_exclusive(const FileHandle& file) const;

    // Starts a program, in the command's folder when it names one, and lets it run on its own
    // with the inherited standard streams; success means only that it was created. A missing or
    // non-executable program, or a missing folder, is an error, as is, for a command that checks
    // the owner, a program not owned_by_user_or_system. On Windows that file is held against
    // replacement from that check, which reads the owner through the held handle, until the
    // process is created from the held file's final path (the path with every link, junction and
    // drive mapping on the way resolved), so a link on the way repointed meanwhile changes
    // nothing; the program still gets the command's own spelling as its argv[0].
    virtual Result<> spawn_detached(const Command& command) const;
    // Starts a program with standard output to the null device and standard error piped into
    // the returned watcher. On POSIX, SIGPIPE is ignored in the child (through a /bin/sh step
    // that then becomes the program, so the program may still be starting when this returns).
    // Errors as for spawn_detached. On Windows each argument reaches the program whole (quoted
    // for the C runtime's reading, and in quotes whenever it holds a character cmd.exe reads),
    // and a batch file is refused by the name Windows reads: cmd.exe would read its arguments as
    // script.
    virtual Result<std::unique_ptr<WatchedProcess>> spawn_watched(const Command& command) const;

    // A text value of the registry, whole: REG_SZ as stored, REG_EXPAND_SZ with its variables
    // expanded, either up to its first NUL. None for a missing key or value or another type. On
    // POSIX a table answers (empty in production); TestPlatform records every read.
    virtual std::optional<std::string> reg_value(const RegValueName& name) const;
    // Whether a file, links followed, belongs to this user or to the system: on Windows its owner
    // is our token's user, SYSTEM, Administrators or TrustedInstaller; on POSIX our effective user
    // or root. A file whose owner cannot be read does not. The owner is who made (or took) the
    // file, which tells that no other account placed it; it says nothing of who may change it
    // now (a folder made under a drive's root lets every signed-in account modify what it holds).
    virtual bool owned_by_user_or_system(const std::filesystem::path& file) const;
    // The same for the file held open as `held`, which was opened by the name `file`: its owner
    // is read through that handle, so it is the held file's whatever the name leads to by now.
    virtual bool held_file_owned_by_user_or_system(const std::filesystem::path& file, NativeHandle held) const;
#ifdef _WIN32
    // The held file's final path as GetFinalPathNameByHandleW gives it with its volume named as
    // `volume_name` asks (VOLUME_NAME_DOS, VOLUME_NAME_GUID); empty where Windows names none.
    virtual std::wstring final_path_of_held_file(NativeHandle held, std::uint32_t volume_name) const;
#endif
    // Drive letter ("C") to the folder that stands for its root. On Windows a network, removable
    // or optical drive whose root does not answer within kDriveAnswerBound (a mapped share whose
    // server is gone, an optical drive spinning up) counts as absent; a fixed disk is not waited on.
    virtual std::optional<std::filesystem::path> drive_root(char letter) const;

    virtual Result<std::filesystem::path> current_exe() const;
    // Leaves a copy of the open file `new_build`, read from its start, (mode 0755) at the
    // running executable's path by one rename, so the running process keeps its old file; no
    // name of `new_build` is read, so what was verified through that handle is what goes in. On
    // Windows the old file is renamed aside first (and back should the new one not go in) and
    // deleted by a hidden command once this process exits.
    virtual Result<> replace_executable(NativeHandle new_build) const;
    // Deletes the temporary files of our naming that an ended run left beside the running
    // executable (a half-copied build; on Windows an old executable moved aside). Call it while
    // holding the single-instance lock, so no update of ours is copying there. Failures are
    // ignored: a file still in use is left for the next start.
    void remove_stale_update_files() const;
    // Starts a detached shell that deletes `exe` and, when given, the folder `dir` with its
    // content once this process has exited: it tries about once a second for about half a minute
    // until each is gone. No path is ever read as script: on POSIX the paths are the shell's
    // arguments; cmd.exe has no such thing, so there the executable is first renamed to a
    // temporary name of plain characters, and each script names what it removes only through a
    // variable of its environment: the whole path, or, when the path holds '%' or '!' (which
    // Wine's cmd.exe would still expand), the plain name in its folder on a drive as the working
    // folder (see winpath::removal_target). The shell runs every program by its full path. Fails,
    // having changed nothing, where check_self_delete fails.
    virtual Result<> schedule_self_delete(const std::filesystem::path& exe,
                                          const std::optional<std::filesystem::path>& dir) const;
    // Whether schedule_self_delete could take `exe` and `dir` now, checked without changing
    // anything: on Windows, that the scripts can reach both (a path of MAX_PATH or more, or one on
    // a share holding '%' or '!', cannot be) and that `exe` can be renamed in its folder; on
    // POSIX, that its folder lets us delete it.
    virtual Result<> check_self_delete(const std::filesystem::path& exe,
                                       const std::optional<std::filesystem::path>& dir) const;

    virtual void show_fatal_error(const std::string& text) const;

    // Opens a web address, a folder or a file with the desktop's default program and lets it
    // run on its own (xdg-open stands in for the shell's default handler).
    virtual Result<> open_with_default_handler(const std::string& target) const;

    virtual std::chrono::steady_clock::time_point now() const;
    virtual void sleep_for(std::chrono::milliseconds duration) const;

    // Called just before each change made on disk through a temporary file, a verified copy or
    // an open folder: a file made, written, flushed, renamed or deleted, a folder made. Does
    // nothing; a crash test stops the process at one of them.
    virtual void before_disk_change() const {}

    // The folder of Windows' own programs (explorer.exe); none on POSIX.
    virtual std::optional<std::filesystem::path> windows_folder() const;

    // Resolves a bare program name through this layer's PATH; paths are returned unchanged. A
    // relative PATH entry ("." or "bin") is passed over: it would name a folder of whatever the
    // working folder is.
    std::optional<std::filesystem::path> resolve_program(const std::string& program) const;
};

// The platform in force for the process.
Platform& platform();

// A platform for tests: environment, registry table, drive map and executable path are its
// own, file owners can be faked; everything else is the system's behaviour.
class TestPlatform : public Platform {
public:
    std::optional<std::string> env(const std::string& name) const override;
    std::optional<std::string> reg_value(const RegValueName& name) const override;
    // The system's answer, except for files marked foreign.
    bool owned_by_user_or_system(const std::filesystem::path& file) const override;
    bool held_file_owned_by_user_or_system(const std::filesystem::path& file, NativeHandle held) const override;
    std::optional<std::filesystem::path> drive_root(char letter) const override;
    Result<std::filesystem::path> current_exe() const override;
    // The one set, else the system's.
    std::optional<std::filesystem::path> windows_folder() const override;
    void show_fatal_error(const std::string& text) const override;
    // Records the target instead of opening it; fails with `open_failure` when one is set.
    Result<> open_with_default_handler(const std::string& target) const override;
    // Runs `on_disk_change`, when set.
    void before_disk_change() const override;
#ifdef _WIN32
    // Windows' answer, but none for a volume form left unnamed.
    std::wstring final_path_of_held_file(NativeHandle held, std::uint32_t volume_name) const override;
    // Windows names no final path with the volume named so (VOLUME_NAME_DOS, VOLUME_NAME_GUID), as
    // on a RAM disk's volume or a letter made by subst.
    void leave_volume_unnamed(std::uint32_t volume_name);
#endif

    // Set before the platform is in use.
    std::function<void()> on_disk_change;

    void set_env(const std::string& name, std::optional<std::string> value);
    void set_reg(const RegValueName& name, std::string value);
    // The file (whatever path names it) counts as another account's.
    void set_foreign_owner(const std::filesystem::path& file);
    void set_drive(char letter, std::filesystem::path root);
    void set_current_exe(std::filesystem::path exe);
    void set_windows_folder(std::filesystem::path folder);

    std::vector<RegValueName> reg_calls() const;
    std::vector<std::filesystem::path> owner_queries() const;
    std::vector<std::string> fatal_errors() const;
    std::vector<std::string> opened() const;
    void set_open_failure(std::optional<std::string> message);

private:
    // Records the query; true for a file marked foreign.
    bool marked_foreign(const std::filesystem::path& file) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> env_;
    std::map<RegValueName, std::string> reg_;
    std::vector<std::filesystem::path> foreign_;
    std::map<char, std::filesystem::path> drives_;
    std::optional<std::filesystem::path> exe_;
    std::optional<std::filesystem::path> windows_folder_;
    mutable std::vector<RegValueName> reg_calls_;
    mutable std::vector<std::filesystem::path> owner_queries_;
    mutable std::vector<std::string> fatal_errors_;
    mutable std::vector<std::string> opened_;
    std::optional<std::string> open_failure_;
#ifdef _WIN32
    std::vector<std::uint32_t> unnamed_volume_forms_;
#endif
};

// Installs a platform for the life of the object; for tests only.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform& replacement);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* previous_;
};

}  // namespace wyvern::platform
