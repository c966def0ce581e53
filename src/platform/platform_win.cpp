#include "platform/platform.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/bounded_probe.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"
#include "platform/windows_layer.hpp"

namespace wyvern::platform {
namespace fs = std::filesystem;

namespace windows {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

std::string system_message(std::uint32_t code) {
    wchar_t* text = nullptr;
    // Language 0: the user's language, else any the system has.
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (size == 0) return {};
    std::wstring_view view(text, size);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ' || view.back() == L'.'))
        view.remove_suffix(1);
    std::string out = narrow(view);
    ::LocalFree(text);
    return out;
}

namespace {

void append_quoted(std::wstring& line, std::wstring_view argument) {
    // Quoting costs the C runtime nothing; should cmd.exe ever read the line, what it treats
    // specially stays inside quotes.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"&|<>^()%!,;=") == std::wstring_view::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            // Doubled, so the closing quote stays a quote.
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

}  // namespace

std::wstring command_line(const fs::path& program, const std::vector<std::string>& args) {
    // The program name is read up to the next quote, without escapes; a Windows path holds none.
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const auto& arg : args) {
        line += L' ';
        append_quoted(line, widen(arg));
    }
    return line;
}

}  // namespace windows

using windows::narrow;
using windows::widen;

fs::path path_from_utf8(std::string_view utf8) { return fs::path(widen(utf8)); }

std::string utf8_of(const fs::path& path) { return narrow(path.native()); }

namespace {

std::unexpected<Error> fail_last_error() {
    return fail_io(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

std::unexpected<Error> fail_win32(DWORD code) {
    return fail_io(std::error_code(static_cast<int>(code), std::system_category()));
}

// Closes a handle when dropped.
class Owned {
public:
    Owned() = default;
    explicit Owned(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Owned(Owned&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    ~Owned() { reset(); }
    [[nodiscard]] HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset() noexcept {
        if (h_) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

std::optional<std::wstring> env_wide(const wchar_t* name) {
    std::wstring value(128, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    std::optional<std::string> out;
    if (SUCCEEDED(hr) && raw) out = narrow(raw);
    ::CoTaskMemFree(raw);
    return out;
}

// The text a call writes into a buffer: it returns the text's length, or, when the buffer is too
// small, the size it needs with the terminating null. Empty when the call fails.
std::wstring wide_text(const std::function<DWORD(wchar_t*, DWORD)>& get) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = get(text.data(), static_cast<DWORD>(text.size()));
        if (n < text.size()) {
            text.resize(n);
            return text;
        }
        text.resize(n);
    }
}

// A folder that GetSystemDirectoryW or GetSystemWindowsDirectoryW names.
fs::path folder_from(UINT(WINAPI* get)(LPWSTR, UINT)) {
    return fs::path(wide_text([get](wchar_t* buffer, DWORD size) { return get(buffer, size); }));
}

fs::path system_folder() { return folder_from(::GetSystemDirectoryW); }

bool is_plain_file(const fs::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A program checked for starting. `held`, when the owner was checked, keeps the file open for
// reading without write or delete sharing, so that no one can write, rename, delete or replace
// it between the check and the start (the start itself only reads it).
struct Startable {
    // As the command names it: the program's argv[0].
    fs::path program;
    // What CreateProcessW opens: the held file's final path, else the program.
    fs::path image;
    Owned held;
};

Result<Startable> startable(const Platform& p, const Command& command) {
    auto program = p.resolve_program(command.program);
    if (!program) return fail_win32(ERROR_FILE_NOT_FOUND);
    DWORD attributes = ::GetFileAttributesW(program->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail_last_error();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail_win32(ERROR_ACCESS_DENIED);
    // A batch file is run by cmd.exe, which would read its arguments as script text.
    if (winpath::is_batch_file_name(narrow(program->wstring()))) return fail_win32(ERROR_BAD_EXE_FORMAT);
    Startable out{*program, *program, {}};
    if (command.check_owner) {
        out.held = Owned(::CreateFileW(program->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.held) return fail_last_error();
        // GENERIC_READ carries READ_CONTROL.
        if (!p.held_file_owned_by_user_or_system(*program, out.held.get())) return fail_win32(ERROR_ACCESS_DENIED);
        // Where Windows names no final path, the path that was checked: the file is still held.
        if (auto image = windows::start_path_of_held_file(p, out.held.get())) out.image = std::move(*image);
    }
    return out;
}

// The standard handles a started process gets instead of its parent's.
struct Redirect {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

// A program we start gets the error mode a shortcut gives it, not the one our entry point sets.
constexpr DWORD kProgramStartFlags = CREATE_DEFAULT_ERROR_MODE;

struct StartOptions {
    DWORD flags = 0;
    std::optional<Redirect> redirect;
    // The working folder; this process's own when none.
    const fs::path* folder = nullptr;
    // An environment block (CREATE_UNICODE_ENVIRONMENT); this process's own when none.
    const std::wstring* environment = nullptr;
};

// Starts a process and returns its handle; the thread handle is closed at once. Only the
// handles named in `redirect` are inherited, whatever other threads are starting meanwhile.
Result<Owned> start_process(const fs::path& program, std::wstring line, const StartOptions& options) {
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    std::vector<HANDLE> inherited;
    std::vector<char> attribute_storage;
    BOOL inherit = FALSE;
    DWORD flags = options.flags;
    if (options.redirect) {
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = options.redirect->input;
        info.StartupInfo.hStdOutput = options.redirect->output;
        info.StartupInfo.hStdError = options.redirect->error;
        for (HANDLE h : {options.redirect->input, options.redirect->output, options.redirect->error})
            if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
    }
    if (!inherited.empty()) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attribute_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return fail_last_error();
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                         inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            auto error = fail_last_error();
            ::DeleteProcThreadAttributeList(list);
            return error;
        }
        info.lpAttributeList = list;
        inherit = TRUE;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    void* environment = nullptr;
    if (options.environment) {
        environment = const_cast<wchar_t*>(options.environment->c_str());
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    PROCESS_INFORMATION process{};
    BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit, flags, environment,
                               options.folder ? options.folder->c_str() : nullptr, &info.StartupInfo,
                               &process);
    DWORD error = ::GetLastError();
    if (info.lpAttributeList) ::DeleteProcThreadAttributeList(info.lpAttributeList);
    if (!ok) return fail_win32(error);
    ::CloseHandle(process.hThread);
    return Owned(process.hProcess);
}

Result<Owned> open_null(DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_last_error();
    return Owned(h);
}

// This process's standard input made inheritable for a child, none when there is none.
Owned inheritable_stdin() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), in, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return {};
    return Owned(copy);
}

// An inbound pipe: our end overlapped (so draining can be stopped), the child's end
// inheritable and blocking, as a child expects of its standard error.
struct Pipe {
    Owned ours;
    Owned theirs;
};

// A name no other process can guess, so none can make or open the pipe before we do.
Result<std::wstring> random_pipe_name() {
    std::array<unsigned char, 16> bytes{};
    NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return fail_win32(ERROR_GEN_FAILURE);
    return L"\\\\.\\pipe\\wyvernholme-" + widen(to_hex(bytes.data(), bytes.size()));
}

Result<Pipe> make_inbound_pipe() {
    auto name = random_pipe_name();
    if (!name) return fail(name.error());
    // One instance, ours, local only: whoever else opens the name meets a busy pipe.
    Owned ours(::CreateNamedPipeW(name->c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                  64 * 1024, 0, nullptr));
    if (!ours) return fail_last_error();
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Owned theirs(::CreateFileW(name->c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!theirs) return fail_last_error();
    return Pipe{std::move(ours), std::move(theirs)};
}

// Reads the child's standard error on its own thread until the end of the stream, or until
// asked to stop, after which it takes once more whatever the pipe still holds. A grandchild
// that inherited the pipe may keep it open long after the child ended.
class WindowsWatchedProcess final : public WatchedProcess {
public:
    WindowsWatchedProcess(Owned pipe, Owned read_event, Owned stop_event)
        : pipe_(std::move(pipe)), read_event_(std::move(read_event)), stop_event_(std::move(stop_event)) {
        drainer_ = std::thread([this] { drain(); });
    }

    ~WindowsWatchedProcess() override { stop_draining(); }

    void set_process(Owned process) { process_ = std::move(process); }

    Result<std::optional<std::uint32_t>> try_wait() override {
        if (exit_code_) return exit_code_;
        DWORD r = ::WaitForSingleObject(process_.get(), 0);
        if (r == WAIT_TIMEOUT) return std::optional<std::uint32_t>{};
        if (r != WAIT_OBJECT_0) return fail_last_error();
        DWORD code = 0;
        if (!::GetExitCodeProcess(process_.get(), &code)) return fail_last_error();
        exit_code_ = static_cast<std::uint32_t>(code);
        return exit_code_;
    }

    std::string take_stderr() override {
        stop_draining();
        return std::exchange(captured_, {});
    }

private:
    void stop_draining() {
        if (!drainer_.joinable()) return;
        ::SetEvent(stop_event_.get());
        drainer_.join();
        pipe_.reset();
    }

    // Starts one read; true when it completed at once (its bytes already taken).
    enum class Read { done, pending, ended };
    Read start_read(OVERLAPPED& ov) {
        ov = OVERLAPPED{};
        ov.hEvent = read_event_.get();
        DWORD n = 0;
        if (::ReadFile(pipe_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &n, &ov)) {
            captured_.append(buffer_.data(), n);
            return Read::done;
        }
        return ::GetLastError() == ERROR_IO_PENDING ? Read::pending : Read::ended;
    }

    // Waits for a started read; false at the end of the stream or on an error.
    bool finish_read(OVERLAPPED& ov) {
        DWORD n = 0;
        if (!::GetOverlappedResult(pipe_.get(), &ov, &n, TRUE)) return false;
        captured_.append(buffer_.data(), n);
        return true;
    }

    void drain() {
        OVERLAPPED ov{};
        for (;;) {
            Read started = start_read(ov);
            if (started == Read::ended) return;
            if (started == Read::done) continue;
            HANDLE events[2] = {read_event_.get(), stop_event_.get()};
            DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (woke == WAIT_OBJECT_0) {
                if (!finish_read(ov)) return;
                continue;
            }
            // Asked to stop: the read in flight either completed meanwhile or is cancelled.
            ::CancelIoEx(pipe_.get(), &ov);
            finish_read(ov);
            take_what_is_left();
            return;
        }
    }

    // Everything the child wrote before it ended is already in the pipe.
    void take_what_is_left() {
        for (;;) {
            DWORD available = 0;
            if (!::PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
            OVERLAPPED ov{};
            Read started = start_read(ov);
            if (started == Read::ended) return;
            if (started == Read::pending && !finish_read(ov)) return;
        }
    }

    Owned pipe_;
    Owned read_event_;
    Owned stop_event_;
    Owned process_;
    std::thread drainer_;
    std::array<char, 16384> buffer_{};
    std::string captured_;
    std::optional<std::uint32_t> exit_code_;
};

// The name of an environment block's entry ("=C:" entries start with their '=').
std::wstring_view entry_name(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

bool names_less(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

// This process's environment with `name` set to `value`, kept in the order Windows keeps it.
std::wstring environment_with(std::wstring_view name, std::wstring_view value) {
    std::wstring block;
    bool placed = false;
    auto place = [&] {
        block.append(name).append(1, L'=').append(value).append(1, L'\0');
        placed = true;
    };
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry && *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        const std::wstring_view other = entry_name(text);
        if (!names_less(other, name) && !names_less(name, other)) continue;
        if (!placed && names_less(name, other)) place();
        block.append(text).append(1, L'\0');
    }
    if (strings) ::FreeEnvironmentStringsW(strings);
    if (!placed) place();
    return block;
}

// A delayed deletion as cmd.exe runs it: its command line, its working folder and the value of
// the variable that names what it removes.
struct DelayedRemoval {
    std::wstring line;
    fs::path folder;
    std::wstring target;
};

Result<DelayedRemoval> delayed_removal(const fs::path& path, winpath::Removal what) {
    const fs::path system = system_folder();
    auto line = winpath::removal_command_line(utf8_of(system), what);
    if (!line) return fail_win32(ERROR_BAD_PATHNAME);
    auto target = winpath::removal_target(utf8_of(path));
    if (!target)
        return fail_win32(target.error() == winpath::RemovalRefusal::too_long ? ERROR_FILENAME_EXCED_RANGE
                                                                              : ERROR_BAD_PATHNAME);
    return DelayedRemoval{widen(*line), target->folder.empty() ? system : path_from_utf8(target->folder),
                          widen(target->value)};
}

// Whether the deletions could be scheduled for `exe`, once moved aside under a name of our
// temporary form, and for `dir`; checked before anything is moved.
Result<> check_removals(const fs::path& exe, const std::optional<fs::path>& dir) {
    if (auto removal = delayed_removal(exe.parent_path() / widen(new_temp_name()), winpath::Removal::file);
        !removal)
        return fail(removal.error());
    if (!dir) return {};
    if (auto removal = delayed_removal(*dir, winpath::Removal::folder); !removal) return fail(removal.error());
    return {};
}

// Starts cmd.exe without a window on a delayed deletion.
Result<> start_hidden_script(const DelayedRemoval& removal) {
    const std::wstring environment = environment_with(widen(winpath::kRemovalVariable), removal.target);
    StartOptions options;
    options.flags = CREATE_NO_WINDOW;
    options.folder = &removal.folder;
    options.environment = &environment;
    auto process = start_process(system_folder() / L"cmd.exe", removal.line, options);
    if (!process) return fail(process.error());
    return {};
}

// Moves a file to a free name of our temporary form in its own folder; returns that name. A
// file left there (its deletion never ran, or failed) goes at a later start.
Result<std::wstring> move_aside(const fs::path& file) {
    for (int attempt = 0;; ++attempt) {
        std::wstring name = widen(new_temp_name());
        if (::MoveFileExW(file.c_str(), (file.parent_path() / name).c_str(), MOVEFILE_WRITE_THROUGH)) return name;
        DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS || attempt > 16) return fail_win32(error);
    }
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, kNoHandle);
    }
    return *this;
}

FileHandle::~FileHandle() { close(); }

void FileHandle::close() noexcept {
    if (fd_ != kNoHandle) ::CloseHandle(fd_);
    fd_ = kNoHandle;
}

std::optional<std::string> Platform::env(const std::string& name) const {
    if (auto value = env_wide(widen(name).c_str())) return narrow(*value);
    // Outside a normal session these may be unset; the profile's own folders stand in.
    if (name == "LOCALAPPDATA") return known_folder(FOLDERID_LocalAppData);
    if (name == "APPDATA") return known_folder(FOLDERID_RoamingAppData);
    return std::nullopt;
}

namespace {

// Opens a file for reading and writing with every sharing mode, as the lock files need. A
// link in the file's place is refused rather than followed out of the folder.
Result<FileHandle> open_shared(const fs::path& path, DWORD disposition) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_last_error();
    FileHandle file(h);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return fail_last_error();
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag))
        return fail_win32(ERROR_CANT_ACCESS_FILE);
    return file;
}

}  // namespace

Result<FileHandle> Platform::open_lock_file(const fs::path& path) const { return open_shared(path, OPEN_ALWAYS); }

Result<FileHandle> Platform::open_existing_file(const fs::path& path) const {
    return open_shared(path, OPEN_EXISTING);
}

Result<std::string> Platform::read_regular_file(const fs::path& path, std::size_t cap) const {
    // Opening never waits here; what is not a file on a disk (a pipe, a console, a device name
    // such as NUL) is refused before anything is read.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_last_error();
    FileHandle file(h);
    if (::GetFileType(h) != FILE_TYPE_DISK) return fail_io(std::make_error_code(std::errc::invalid_argument));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return fail_last_error();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail_io(std::make_error_code(std::errc::is_a_directory));
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > cap) return fail_io(std::make_error_code(std::errc::file_too_large));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    // The file may grow while it is read: one byte past the cap tells.
    char buffer[64 * 1024];
    while (bytes.size() <= cap) {
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, cap - bytes.size() + 1));
        DWORD got = 0;
        if (!::ReadFile(h, buffer, want, &got, nullptr)) return fail_last_error();
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    if (bytes.size() > cap) return fail_io(std::make_error_code(std::errc::file_too_large));
    return bytes;
}

Result<LockAttempt> Platform::try_lock_exclusive(const FileHandle& file) const {
    OVERLAPPED from_start{};
    if (::LockFileEx(file.fd(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                     &from_start))
        return LockAttempt::acquired;
    DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION) return LockAttempt::held_elsewhere;
    return fail_win32(error);
}

std::optional<fs::path> Platform::resolve_program(const std::string& program) const {
    if (program.find_first_of("\\/:") != std::string::npos) return path_from_utf8(program);
    auto path = env("PATH");
    if (!path) return std::nullopt;
    const fs::path name = path_from_utf8(program);
    for (const auto& entry : winpath::split_path_list(*path)) {
        if (!winpath::is_absolute(entry)) continue;
        const fs::path dir = path_from_utf8(entry);
        if (is_plain_file(dir / name)) return dir / name;
        // "prismlauncher" names "prismlauncher.exe", as the system's own lookup has it.
        auto with_exe = dir / (name.wstring() + L".exe");
        if (!name.has_extension() && is_plain_file(with_exe)) return with_exe;
    }
    return std::nullopt;
}

Result<> Platform::spawn_detached(const Command& command) const {
    auto checked = startable(*this, command);
    if (!checked) return fail(checked.error());
    // Inherits no handle of ours; a console child still finds the console's own streams.
    StartOptions options;
    options.flags = kProgramStartFlags;
    if (!command.folder.empty()) options.folder = &command.folder;
    auto process = start_process(checked->image, windows::command_line(checked->program, command.args), options);
    if (!process) return fail(process.error());
    return {};
}

Result<std::unique_ptr<WatchedProcess>> Platform::spawn_watched(const Command& command) const {
    auto checked = startable(*this, command);
    if (!checked) return fail(checked.error());
    auto pipe = make_inbound_pipe();
    if (!pipe) return fail(pipe.error());
    auto null_out = open_null(GENERIC_WRITE);
    if (!null_out) return fail(null_out.error());
    Owned read_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Owned stop_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!read_event || !stop_event) return fail_last_error();
    Owned input = inheritable_stdin();

    std::unique_ptr<WindowsWatchedProcess> watched;
    try {
        watched = std::make_unique<WindowsWatchedProcess>(std::move(pipe->ours), std::move(read_event),
                                                          std::move(stop_event));
    } catch (const std::system_error& error) {
        return fail_io(error.code());
    }
    StartOptions options;
    options.flags = kProgramStartFlags;
    options.redirect = Redirect{input.get(), null_out->get(), pipe->theirs.get()};
    if (!command.folder.empty()) options.folder = &command.folder;
    auto process = start_process(checked->image, windows::command_line(checked->program, command.args), options);
    if (!process) return fail(process.error());
    // Only the child holds the writing end now, so its end is the end of the stream.
    pipe->theirs.reset();
    watched->set_process(std::move(*process));
    return watched;
}

std::optional<fs::path> Platform::drive_root(char letter) const {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    if ((::GetLogicalDrives() & (1u << (letter - 'A'))) == 0) return std::nullopt;
    fs::path root(std::wstring{static_cast<wchar_t>(letter), L':', L'\\'});
    // The type comes from the process's device map, without a look at the drive itself.
    switch (::GetDriveTypeW(root.c_str())) {
        case DRIVE_FIXED:
        case DRIVE_RAMDISK: return root;
        case DRIVE_NO_ROOT_DIR: return std::nullopt;
        default: break;
    }
    // A mapped drive whose server is gone can hold each look for many seconds, and the looks
    // happen on the window's thread: a root that does not answer in time counts as absent.
    static BoundedProbes probes(26, kDriveAnswerBound);
    const bool answers = probes.answers(static_cast<std::size_t>(letter - 'A'), [root] {
        const DWORD attributes = ::GetFileAttributesW(root.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    });
    if (!answers) return std::nullopt;
    return root;
}

Result<fs::path> Platform::current_exe() const {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return fail_last_error();
        if (n < path.size()) {
            path.resize(n);
            return fs::path(path);
        }
        path.resize(path.size() * 2);
    }
}

namespace {

// Reads by offset from the start of `source`, whatever its position: the open file is the one
// that was verified, whatever its name points at by now.
Result<> copy_into(HANDLE source, TempFile& target) {
    std::vector<char> buffer(1 << 16);
    for (std::uint64_t offset = 0;;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        if (!::ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) return {};
            return fail_last_error();
        }
        if (n == 0) return {};
        if (auto r = target.write_all(std::string_view(buffer.data(), n)); !r) return r;
        offset += n;
    }
}

// Last written before `limit`, as the file system keeps it.
bool written_before(const FILETIME& written, std::chrono::system_clock::time_point limit) {
    // FILETIME counts 100 ns from 1601; the system clock counts from 1970.
    constexpr std::uint64_t kFrom1601To1970 = 116444736000000000ull;
    const std::uint64_t ticks = (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
    const auto since_1970 = std::chrono::duration_cast<std::chrono::seconds>(limit.time_since_epoch()).count();
    return ticks < kFrom1601To1970 + static_cast<std::uint64_t>(since_1970) * 10'000'000ull;
}

}  // namespace

Result<> Platform::replace_executable(NativeHandle new_build) const {
    auto exe = current_exe();
    if (!exe) return fail(exe.error());
    auto temp = TempFile::create_in(exe->parent_path());
    if (!temp) return fail(temp.error());
    if (auto r = copy_into(new_build, *temp); !r) return r;
    if (auto r = temp->sync(); !r) return r;

    // A running program's file cannot be replaced or deleted, but it can be renamed: it goes
    // aside under a temporary name in its folder until its process has exited.
    auto aside = move_aside(*exe);
    if (!aside) return fail(aside.error());
    if (auto r = temp->persist(*exe); !r) {
        ::MoveFileExW((exe->parent_path() / *aside).c_str(), exe->c_str(), MOVEFILE_WRITE_THROUGH);
        return r;
    }
    // The new build is in place; should this fail, the next start sweeps the old file.
    if (auto removal = delayed_removal(exe->parent_path() / *aside, winpath::Removal::file))
        (void)start_hidden_script(*removal);
    return {};
}

void Platform::remove_stale_update_files() const {
    auto exe = current_exe();
    if (!exe) return;
    const fs::path folder = exe->parent_path();
    const auto limit = std::chrono::system_clock::now();
    WIN32_FIND_DATAW found{};
    // Usually the downloads folder: only our own form goes, never another program's.
    HANDLE search = ::FindFirstFileW((folder / L".wyvern-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // A folder or a link of that name is not ours; a running old executable refuses deletion.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (!is_temp_file_name(narrow(found.cFileName)) || !written_before(found.ftLastWriteTime, limit)) continue;
        const fs::path file = folder / found.cFileName;
        // An executable moved aside keeps its attributes: a read-only one refuses plain deletion.
        const bool read_only = found.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
        if (read_only) {
            const DWORD writable = found.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
            ::SetFileAttributesW(file.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL);
        }
        if (!::DeleteFileW(file.c_str()) && read_only) ::SetFileAttributesW(file.c_str(), found.dwFileAttributes);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

Result<> Platform::schedule_self_delete(const fs::path& exe, const std::optional<fs::path>& dir) const {
    if (auto checked = check_removals(exe, dir); !checked) return checked;
    // The executable's own name may hold anything; under a plain temporary name it waits for
    // the deletion, and goes back should the deletion not start.
    auto aside = move_aside(exe);
    if (!aside) return fail(aside.error());
    auto removal = delayed_removal(exe.parent_path() / *aside, winpath::Removal::file);
    auto started = removal ? start_hidden_script(*removal) : Result<>(fail(removal.error()));
    if (!started) {
        ::MoveFileExW((exe.parent_path() / *aside).c_str(), exe.c_str(), MOVEFILE_WRITE_THROUGH);
        return started;
    }
    if (!dir) return {};
    auto folder_removal = delayed_removal(*dir, winpath::Removal::folder);
    if (!folder_removal) return fail(folder_removal.error());
    return start_hidden_script(*folder_removal);
}

Result<> Platform::check_self_delete(const fs::path& exe, const std::optional<fs::path>& dir) const {
    if (auto checked = check_removals(exe, dir); !checked) return checked;
    // A rename needs the right to delete the file and to add an entry to its folder, and no
    // other handle on the file that refuses delete sharing: each is opened as the rename would.
    Owned file(::CreateFileW(exe.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return fail_last_error();
    Owned folder(::CreateFileW(exe.parent_path().c_str(), FILE_ADD_FILE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return fail_last_error();
    return {};
}

// The system's own Windows folder: on a terminal server GetWindowsDirectoryW may name a private
// one of the user's.
// The held file's own path, every link, junction and drive mapping on the way resolved. No folder
// on it can be renamed or removed while a file below it is open, so until the hold ends it names
// the held file, whatever a link on the name first given points at by then. A volume the volume
// manager does not know (a RAM disk, a disk image's driver), a letter made by DefineDosDevice or
// subst, or a volume mounted in a folder alone has no letter for Windows to name it by
// (GetFinalPathNameByHandleW fails); its GUID name, which CreateProcessW takes too, stands then.
std::optional<fs::path> windows::start_path_of_held_file(const Platform& p, void* held) {
    const std::wstring path = p.final_path_of_held_file(held, VOLUME_NAME_DOS);
    if (path.empty()) {
        const std::wstring by_volume = p.final_path_of_held_file(held, VOLUME_NAME_GUID);
        if (by_volume.empty()) return std::nullopt;
        return fs::path(by_volume);
    }
    // Programs look for their files beside the path they were started by, in the form they
    // know; the plain form is taken unless Windows would read it as another path. It is made on
    // the path's own units: a name may hold any, which no UTF-8 carries.
    if (auto plain = winpath::plain_of_verbatim(std::u16string(path.begin(), path.end()))) {
        const std::wstring wide(plain->begin(), plain->end());
        const std::wstring read_as = wide_text([&wide](wchar_t* buffer, DWORD size) {
            return ::GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
        });
        if (read_as == wide) return fs::path(wide);
    }
    return fs::path(path);
}

std::wstring Platform::final_path_of_held_file(NativeHandle held, std::uint32_t volume_name) const {
    return wide_text([held, volume_name](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(held, buffer, size, FILE_NAME_NORMALIZED | volume_name);
    });
}

std::optional<fs::path> Platform::windows_folder() const { return folder_from(::GetSystemWindowsDirectoryW); }

void Platform::show_fatal_error(const std::string& text) const {
    ::MessageBoxW(nullptr, widen(text).c_str(), L"Wyvernholme Launcher", MB_ICONERROR | MB_OK);
}

Result<> Platform::open_with_default_handler(const std::string& target) const {
    // The shell picks the program for the address, folder or file; the target is never part of
    // a command line.
    ::SetLastError(ERROR_SUCCESS);
    auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    DWORD error = ::GetLastError();
    return fail_win32(error != ERROR_SUCCESS ? error : ERROR_NO_ASSOCIATION);
}

}  // namespace wyvern::platform
