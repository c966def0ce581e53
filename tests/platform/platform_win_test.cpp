// The Windows platform layer, run under Wine in CI. The test program is also its own child
// process: started with one of the "--child-..." switches it does one thing and exits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/real_folder.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"
#include "platform/windows_layer.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using windows::narrow;
using windows::widen;

std::vector<std::wstring> own_arguments() {
    int count = 0;
    LPWSTR* raw = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> out(raw, raw + count);
    ::LocalFree(raw);
    return out;
}

fs::path self() { return platform().current_exe().value(); }

// A copy of this program at `exe`, its folder created.
fs::path copy_of_self(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    fs::copy_file(self(), exe);
    return exe;
}

// The exit code of a child that could not make a window at all.
constexpr int kNoWindows = 77;

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return test::eventually(done, limit);
}

// Runs a copy of this program as a watched child and waits (bounded) for its exit code.
std::optional<std::uint32_t> run_child(const Command& command) {
    auto process = platform().spawn_watched(command);
    if (!process) return std::nullopt;
    std::optional<std::uint32_t> code;
    eventually([&] {
        auto r = (*process)->try_wait();
        if (r && *r) code = **r;
        return code.has_value();
    });
    return code;
}

std::optional<std::uint32_t> run_child(const fs::path& exe, std::vector<std::string> args) {
    return run_child(Command{narrow(exe.wstring()), std::move(args)});
}

// The path a copy of this program reports as its own, found by running it.
fs::path current_exe_of_child(const fs::path& exe) {
    TempDir dir;
    if (run_child(exe, {"--child-exe", narrow((dir / "exe.txt").wstring())}) != 0u) return {};
    return path_from_utf8(test::read_file(dir / "exe.txt"));
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    ::SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
}

// Restores an environment variable of this process when dropped.
class SavedEnv {
public:
    explicit SavedEnv(std::string name) : name_(std::move(name)) {
        wchar_t buffer[32768];
        ::SetLastError(0);
        DWORD n = ::GetEnvironmentVariableW(widen(name_).c_str(), buffer, 32768);
        if (n > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) value_ = narrow(std::wstring_view(buffer, n));
    }
    ~SavedEnv() { set_env(name_, value_); }

private:
    std::string name_;
    std::optional<std::string> value_;
};

TEST(WindowsText, Utf8AndUtf16RoundTrip) {
    const std::string text = "Año \xE2\x80\xA6 \xF0\x9F\x90\x89";
    EXPECT_EQ(widen(text), L"Año \u2026 \U0001F409");
    EXPECT_EQ(narrow(widen(text)), text);
    EXPECT_EQ(path_from_utf8("C:\\Año").wstring(), L"C:\\Año");
}

// Many players see Windows in Spanish, whose texts reach the status line inside our UTF-8 ones.
// Its own test entry runs this with a Spanish Unix locale, which Wine makes the user's.
TEST(WindowsSpanish, SystemErrorTextsArriveAsUtf8) {
    ASSERT_EQ(PRIMARYLANGID(::GetUserDefaultUILanguage()), LANG_SPANISH) << "needs a Spanish locale";
    const Error sharing = Error::from_code(std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
    EXPECT_TRUE(is_valid_utf8(sharing.message())) << sharing.message();
    EXPECT_EQ(sharing.message(), "Violación de recurso compartido (os error 32)");

    // A code the system has no text for still names its number.
    const Error unknown = Error::from_code(std::error_code(0x3FFFFFF0, std::system_category()));
    EXPECT_TRUE(is_valid_utf8(unknown.message()));
    EXPECT_THAT(unknown.message(), ::testing::EndsWith("(os error 1073741808)"));
}

TEST(WindowsEnvironment, ReadsVariablesAndFallsBackToTheProfileFolders) {
    SavedEnv saved_probe("WYVERN_PROBE"), saved_local("LOCALAPPDATA"), saved_roaming("APPDATA");
    set_env("WYVERN_PROBE", "C:\\Jugadores\\Año");
    EXPECT_EQ(platform().env("WYVERN_PROBE"), "C:\\Jugadores\\Año");
    set_env("WYVERN_PROBE", "");
    EXPECT_EQ(platform().env("WYVERN_PROBE"), "");
    set_env("WYVERN_PROBE", std::nullopt);
    EXPECT_EQ(platform().env("WYVERN_PROBE"), std::nullopt);

    set_env("LOCALAPPDATA", std::nullopt);
    set_env("APPDATA", std::nullopt);
    auto local = platform().env("LOCALAPPDATA");
    auto roaming = platform().env("APPDATA");
    ASSERT_TRUE(local && roaming);
    EXPECT_TRUE(path_from_utf8(*local).is_absolute()) << *local;
    EXPECT_TRUE(path_from_utf8(*roaming).is_absolute()) << *roaming;
    EXPECT_NE(*local, *roaming);
}

TEST(WindowsTempFile, CreatedExclusivelyPersistedByRenameAndDeletedWhenDropped) {
    TempDir dir;
    fs::path dropped;
    {
        auto temp = TempFile::create_in(dir.path());
        ASSERT_TRUE(temp);
        dropped = temp->path();
        EXPECT_TRUE(is_temp_file_name(narrow(dropped.filename().wstring())));
        ASSERT_TRUE(temp->write_all("abc"));
    }
    EXPECT_FALSE(fs::exists(dropped));

    test::write_file(dir / "target", "old");
    ASSERT_TRUE(write_file_atomic(dir / "target", "new"));
    EXPECT_EQ(test::read_file(dir / "target"), "new");
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());

    fs::create_directories(dir / "occupied" / "inner");
    auto temp = TempFile::create_in(dir.path());
    ASSERT_TRUE(temp);
    auto kept = temp->path();
    EXPECT_FALSE(temp->persist(dir / "occupied"));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(TempFile::create_in(dir / "missing"));
}

// A reader that shares everything, as ours do (another thread's, or another program's), holding
// a file for a moment.
class ReaderForAMoment {
public:
    explicit ReaderForAMoment(const fs::path& file)
        : handle_(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr)) {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
        done_ = std::async(std::launch::async, [h = handle_] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::CloseHandle(h);
        });
    }
    ~ReaderForAMoment() { done_.wait(); }

private:
    HANDLE handle_;
    std::future<void> done_;
};

TEST(WindowsTempFile, ReplacesAFileThatAReaderStillHasOpen) {
    TempDir dir;
    test::write_file(dir / "target", "old");
    {
        ReaderForAMoment reader(dir / "target");
        EXPECT_TRUE(write_file_atomic(dir / "target", "new"));
    }
    EXPECT_EQ(test::read_file(dir / "target"), "new");
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
}

// Whether renaming `from` to `to` by path is refused (and then nothing moved).
bool rename_refused(const fs::path& from, const fs::path& to) {
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        ::MoveFileExW(to.c_str(), from.c_str(), 0);
        return false;
    }
    return true;
}

// Sets a file's last write time to a day ago.
void age(const fs::path& file) {
    HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= 24ull * 3600 * 10'000'000;
    FILETIME old{t.LowPart, t.HighPart};
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &old));
    ::CloseHandle(h);
}

TEST(WindowsRealFolder, MakesRenamesAndDeletesThroughTheHeldFolders) {
    TempDir dir;
    {
        auto game = RealFolder::open(dir / "game");
        ASSERT_TRUE(game);
        auto deep = game->open_below("mods/extra");
        ASSERT_TRUE(deep) << deep.error().one_line();
        EXPECT_EQ(deep->path(), dir / "game" / "mods" / "extra");

        // Held folders cannot be renamed away and replaced while we work in them.
        EXPECT_TRUE(rename_refused(dir / "game" / "mods", dir / "moved"));
        EXPECT_TRUE(rename_refused(dir / "game" / "mods" / "extra", dir / "moved"));

        ASSERT_TRUE(write_file_atomic(*deep, "año.jar", "abc"));
        EXPECT_EQ(test::read_file(dir / "game/mods/extra" / widen("año.jar")), "abc");
        auto status = deep->entry_status("año.jar");
        ASSERT_TRUE(status && *status);
        EXPECT_TRUE((*status)->is_file());
        EXPECT_EQ((*status)->size, 3u);
        EXPECT_EQ(deep->list().value_or(std::vector<std::string>{}), std::vector<std::string>{"año.jar"});

        auto staged = write_temp_file(*deep, "new");
        ASSERT_TRUE(staged);
        ASSERT_TRUE(staged->persist_as("año.jar"));
        EXPECT_EQ(test::read_file(dir / "game/mods/extra" / widen("año.jar")), "new");
        auto file = deep->open_read("año.jar");
        ASSERT_TRUE(file);
        std::byte buffer[8];
        EXPECT_EQ(read_some(*file, buffer).value_or(0), 3u);
        EXPECT_EQ(read_some(*file, buffer).value_or(1), 0u);
        file->close();

        // Only one plain component is an entry's name.
        for (std::string name : {"..", ".", "a\\b", "a/b", "x:stream", ""}) {
            EXPECT_TRUE(deep->remove_file(name)) << name;
            EXPECT_FALSE(deep->open_read(name)) << name;
        }
        EXPECT_FALSE(game->open_below("mods/../.."));

        EXPECT_FALSE(deep->remove_file("año.jar"));
        EXPECT_FALSE(fs::exists(dir / "game/mods/extra" / widen("año.jar")));
        EXPECT_EQ(deep->entry_status("año.jar").value_or(EntryStatus{}), std::nullopt);
        EXPECT_TRUE(deep->remove_file("año.jar"));
    }
    {
        auto game = RealFolder::open(dir / "game", Missing::fail);
        ASSERT_TRUE(game);
        test::write_file(dir / "game/mods/extra/deeper/file", "x");
        test::write_file(dir / "game/plain", "x");
        EXPECT_EQ(game->remove_tree("plain"), false);
        EXPECT_EQ(game->remove_tree("missing"), false);
        EXPECT_EQ(game->remove_tree("mods"), true);
        EXPECT_FALSE(fs::exists(dir / "game/mods"));
        EXPECT_TRUE(fs::exists(dir / "game/plain"));
    }
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
}

// The game watchdog's probe of "game.lock", say, while the instance is uninstalled.
TEST(WindowsRealFolder, RemovesATreeWhileAReaderStillHasAFileInItOpen) {
    TempDir dir;
    test::write_file(dir / "game/pack/game.lock", "");
    auto game = RealFolder::open(dir / "game", Missing::fail);
    ASSERT_TRUE(game);
    {
        ReaderForAMoment reader(dir / "game/pack/game.lock");
        auto removed = game->remove_tree("pack");
        ASSERT_TRUE(removed) << removed.error().one_line();
        EXPECT_TRUE(*removed);
    }
    EXPECT_FALSE(fs::exists(dir / "game/pack"));
}

TEST(WindowsRealFolder, AFileOrAMissingFolderOnTheWayStopsTheChain) {
    TempDir dir;
    test::write_file(dir / "game/config", "not a folder");
    auto game = RealFolder::open(dir / "game", Missing::fail);
    ASSERT_TRUE(game);
    auto through_file = game->open_below("config/sub");
    ASSERT_FALSE(through_file);
    EXPECT_EQ(through_file.error().message(), "La ruta no es una carpeta real: " + narrow((dir / "game" / "config").wstring()));
    EXPECT_FALSE(fs::exists(dir / "game/config/sub"));

    auto missing = game->open_below("absent/sub", Missing::fail);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found());
    EXPECT_FALSE(fs::exists(dir / "game/absent"));
    auto base = RealFolder::open(dir / "nowhere", Missing::fail);
    ASSERT_FALSE(base);
    EXPECT_TRUE(base.error().is_not_found());
    EXPECT_FALSE(RealFolder::open(dir / "game/config", Missing::fail));
}

TEST(WindowsRealFolder, StaleTemporaryFilesGoUnlessSomeoneStillHoldsThem) {
    TempDir dir;
    auto folder = RealFolder::open(dir.path());
    ASSERT_TRUE(folder);
    for (auto name : {".wyvern-Stale1.tmp", ".wyvern-Held01.tmp", ".wyvern-Fresh1.tmp"})
        test::write_file(dir / name, "x");
    fs::create_directories(dir / ".wyvern-Folder.tmp");
    const auto foreign = test::write_foreign_temp_file(dir.path());
    auto ours = TempFile::create_in(*folder);
    ASSERT_TRUE(ours);
    for (auto name : {".wyvern-Stale1.tmp", ".wyvern-Held01.tmp", ".wyvern-Folder.tmp"}) age(dir / name);
    age(ours->path());
    age(foreign);
    // Another process's writer holds its temporary file unshared for deletion, as ours do.
    HANDLE held = ::CreateFileW((dir / ".wyvern-Held01.tmp").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // Nor can anyone else take ours while it is being written.
    EXPECT_FALSE(::DeleteFileW(ours->path().c_str()));

    folder->remove_stale_temp_files(std::chrono::system_clock::now() - std::chrono::hours(1), TempNaming::ours);
    ::CloseHandle(held);
    EXPECT_FALSE(fs::exists(dir / ".wyvern-Stale1.tmp"));
    EXPECT_TRUE(fs::exists(dir / ".wyvern-Held01.tmp"));
    EXPECT_TRUE(fs::exists(ours->path()));
    EXPECT_TRUE(fs::exists(dir / ".wyvern-Fresh1.tmp"));
    EXPECT_TRUE(fs::is_directory(dir / ".wyvern-Folder.tmp"));
    EXPECT_TRUE(fs::exists(foreign));
}

// A junction `link` to the folder `target`, through the reparse point call; false when the
// system cannot make one (Wine 8 has no reparse points).
bool make_junction(const fs::path& link, const fs::path& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
    HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The mount point data: tag, sizes, then the substitute name and the print name, each
    // ended by a NUL.
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    const auto names_size = static_cast<WORD>((substitute.size() + print.size() + 2) * sizeof(wchar_t));
    std::vector<WORD> data(4 + 4 + names_size / sizeof(WORD));
    *reinterpret_cast<DWORD*>(data.data()) = IO_REPARSE_TAG_MOUNT_POINT;
    data[2] = static_cast<WORD>(8 + names_size);
    data[4] = 0;
    data[5] = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    data[6] = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    data[7] = static_cast<WORD>(print.size() * sizeof(wchar_t));
    auto* names = reinterpret_cast<wchar_t*>(data.data() + 8);
    std::copy(substitute.begin(), substitute.end(), names);
    std::copy(print.begin(), print.end(), names + substitute.size() + 1);
    DWORD returned = 0;
    const BOOL made = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(),
                                        static_cast<DWORD>(data.size() * sizeof(WORD)), nullptr, 0, &returned, nullptr);
    ::CloseHandle(h);
    if (!made) ::RemoveDirectoryW(link.c_str());
    return made && (::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(WindowsRealFolder, NothingIsWrittenOrDeletedThroughAJunction) {
    TempDir dir;
    test::write_file(dir / "elsewhere/keep.jar", "theirs");
    fs::create_directories(dir / "game");
    if (!make_junction(dir / "game/mods", dir / "elsewhere"))
        GTEST_SKIP() << "no junctions here (error " << ::GetLastError() << "); Wine 8 has no reparse points";
    {
        auto game = RealFolder::open(dir / "game", Missing::fail);
        ASSERT_TRUE(game);
        auto mods = game->open_below("mods/sub");
        ASSERT_FALSE(mods);
        EXPECT_EQ(mods.error().message(), "La ruta no es una carpeta real: " + narrow((dir / "game" / "mods").wstring()));
        EXPECT_EQ(game->entry_status("mods").value().value().kind, EntryStatus::Kind::link);
        EXPECT_EQ(game->remove_tree("mods"), false);
        EXPECT_FALSE(game->remove_file("mods"));
    }
    EXPECT_FALSE(fs::exists(dir / "game/mods"));
    EXPECT_EQ(test::read_file(dir / "elsewhere/keep.jar"), "theirs");
    EXPECT_FALSE(fs::exists(dir / "elsewhere/sub"));
}

TEST(WindowsLock, WholeFileLockIsExclusivePerHandleAndAcrossProcesses) {
    TempDir dir;
    auto& p = platform();
    const auto path = dir / "launcher.lock";
    test::write_file(path, "keep");
    auto first = p.open_lock_file(path);
    ASSERT_TRUE(first) << first.error().one_line();
    ASSERT_EQ(p.try_lock_exclusive(*first).value(), LockAttempt::acquired);
    EXPECT_EQ(test::read_file(path), "keep");

    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(first->fd(), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "a started program must not inherit the lock file";

    auto second = p.open_existing_file(path);
    ASSERT_TRUE(second);
    EXPECT_EQ(p.try_lock_exclusive(*second).value(), LockAttempt::held_elsewhere);
    EXPECT_EQ(run_child(self(), {"--child-lock", narrow(path.wstring())}), 0u);

    first->close();
    EXPECT_EQ(p.try_lock_exclusive(*second).value(), LockAttempt::acquired);
    EXPECT_EQ(run_child(self(), {"--child-lock", narrow(path.wstring())}), 0u);

    auto missing = p.open_existing_file(dir / "game.lock");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found());
    auto created = p.open_lock_file(dir / "new.lock");
    ASSERT_TRUE(created);
    EXPECT_EQ(fs::file_size(dir / "new.lock"), 0u);
}

TEST(WindowsLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    TempDir dir;
    const auto link = dir / "launcher.lock";
    const auto target = dir / "elsewhere.lock";
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
    if ((::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
        ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "symbolic links are not made here";
    EXPECT_FALSE(platform().open_lock_file(link));
    EXPECT_FALSE(fs::exists(target));
}

// Other programs' files: only a file on a disk is read, up to the cap; a pipe or a device in
// its place is refused at once.
TEST(WindowsReadRegularFile, ReadsUpToTheCapAndRefusesAnythingElse) {
    TempDir dir;
    std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
    fs::create_directory(dir / "folder");
    const std::wstring pipe_name = L"\\\\.\\pipe\\wyvern-read-test-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE pipe = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();

    EXPECT_EQ(platform().read_regular_file(dir / "ten", 10), Result<std::string>("0123456789"));
    EXPECT_EQ(platform().read_regular_file(dir / "ten", 1000), Result<std::string>("0123456789"));
    struct Case {
        fs::path path;
        std::errc error;
    } cases[] = {
        {dir / "ten", std::errc::file_too_large},  // with a cap of 9
        {fs::path(pipe_name), std::errc::invalid_argument},
        {fs::path(L"\\\\.\\NUL"), std::errc::invalid_argument},
    };
    for (const auto& c : cases) {
        auto read = std::async(std::launch::async, [&] { return platform().read_regular_file(c.path, 9); });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.path;
        auto result = read.get();
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().code(), std::make_error_code(c.error)) << c.path << ": " << result.error().one_line();
    }
    // A folder is refused by the open itself, as is what is not there.
    EXPECT_FALSE(platform().read_regular_file(dir / "folder", 9));
    EXPECT_FALSE(platform().read_regular_file(dir / "missing", 9));
    ::CloseHandle(pipe);
}

TEST(WindowsProcess, CommandLineQuotesEachArgumentSoItReadsBackWhole) {
    struct Case {
        std::string arg;
        std::wstring quoted;
    } cases[] = {
        {"plain", L"plain"},
        {"", L"\"\""},
        {"with space", L"\"with space\""},
        {"tab\there", L"\"tab\there\""},
        {"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {"C:\\dir\\", L"C:\\dir\\"},
        {"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
        {"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {"100%&^!", L"\"100%&^!\""},
        {"C:\\Games&Co\\Prism", L"\"C:\\Games&Co\\Prism\""},
        {"a|b<c>d(e)", L"\"a|b<c>d(e)\""},
        {"x,y;z=1", L"\"x,y;z=1\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows::command_line(L"C:\\p q\\x.exe", {c.arg}), L"\"C:\\p q\\x.exe\" " + c.quoted) << c.arg;
}

TEST(WindowsProcess, ArgumentsReachAProgramInAFolderWithOddCharacters) {
    TempDir dir;
    const auto exe = copy_of_self(dir / L"dir with space & 100% (x) ^!" / L"child.exe");
    const auto out = dir / "args.txt";
    const std::vector<std::string> args = {
        "", "plain", "two words", "quote \" inside", "trailing\\", "C:\\my dir\\", "a\\\\\"b",
        "%PATH% ^& !x! | <y>", "Año \xE2\x80\xA6", "tab\tand\nnewline",
    };
    std::vector<std::string> command{"--child-args", narrow(out.wstring())};
    command.insert(command.end(), args.begin(), args.end());
    ASSERT_EQ(run_child(exe, command), 0u);

    std::vector<std::string> seen;
    std::string all = test::read_file(out);
    for (std::size_t start = 0;;) {
        auto end = all.find('\0', start);
        seen.push_back(all.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    EXPECT_EQ(seen, args);
}

TEST(WindowsProcess, StartRefusesMissingFoldersAndBatchFilesAndResolvesBareNames) {
    TempDir dir;
    test::write_file(dir / "run.cmd", "@echo off\r\n");
    test::write_file(dir / "run.bat", "@echo off\r\n");
    fs::create_directories(dir / "folder.exe");
    auto& p = platform();
    EXPECT_FALSE(p.spawn_detached({narrow((dir / "missing.exe").wstring()), {}}));
    EXPECT_FALSE(p.spawn_detached({narrow((dir / "folder.exe").wstring()), {}}));
    EXPECT_FALSE(p.spawn_detached({narrow((dir / "run.cmd").wstring()), {}}));
    EXPECT_FALSE(p.spawn_detached({narrow((dir / "RUN.BAT").wstring()), {}}));
    // Names Windows reads as these batch files.
    for (const char* name : {"run.bat.", "run.cmd ", "run.bat. .", "run.cmd::$DATA"}) {
        EXPECT_FALSE(p.spawn_detached({narrow((dir / name).wstring()), {}})) << name;
        EXPECT_FALSE(p.spawn_watched({narrow((dir / name).wstring()), {}})) << name;
    }
    EXPECT_FALSE(p.spawn_watched({narrow((dir / "missing.exe").wstring()), {}}));

    copy_of_self(dir / "tool.exe");
    SavedEnv saved("PATH");
    set_env("PATH", "\"" + narrow((dir / "nowhere;x").wstring()) + "\";" + narrow(dir.path().wstring()));
    EXPECT_EQ(p.resolve_program("tool"), dir / "tool.exe");
    EXPECT_EQ(p.resolve_program("tool.exe"), dir / "tool.exe");
    EXPECT_EQ(p.resolve_program("folder"), std::nullopt);
    EXPECT_EQ(p.resolve_program("absent"), std::nullopt);
    EXPECT_TRUE(p.spawn_detached({"tool", {"--child-exit", "0"}}));

    // A relative entry would name a folder of the working folder.
    copy_of_self(dir / "sub" / "near.exe");
    copy_of_self(dir / "near.exe");
    test::InFolder working(dir.path());
    for (const char* path : {".", "sub", ".\\sub", "sub;.", "C:sub", "\\sub"}) {
        set_env("PATH", path);
        EXPECT_EQ(p.resolve_program("near"), std::nullopt) << path;
    }
    set_env("PATH", "sub;" + narrow((dir / "sub").wstring()));
    EXPECT_EQ(p.resolve_program("near"), dir / "sub" / "near.exe");
}

// A program whose owner is checked starts from the file that was checked, by that file's own path
// whatever spelling the command used; it still gets that spelling as its argv[0].
TEST(WindowsProcess, AProgramCheckedForItsOwnerStartsFromTheHeldFile) {
    TempDir dir;
    const auto exe = copy_of_self(dir / L"Child Folder" / L"child.exe");
    std::wstring upper = exe.wstring();
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    std::wstring slashes = exe.wstring();
    std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
    std::wstring short_form(MAX_PATH, L'\0');
    short_form.resize(::GetShortPathNameW(exe.c_str(), short_form.data(), MAX_PATH));
    const std::wstring spellings[] = {exe.wstring(), upper, slashes, short_form,
                                      (dir / L"Child Folder" / L".." / L"Child Folder" / L"child.exe").wstring()};
    const auto seen = dir / "seen.txt";
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(narrow(spelling));
        Command command{narrow(spelling), {"--child-image", narrow(seen.wstring())}};
        command.check_owner = true;
        ASSERT_EQ(run_child(command), 0u);
        EXPECT_EQ(test::read_file(seen), narrow(exe.wstring()) + '\0' + narrow(spelling));
    }
}

// A volume Windows names by no letter (a RAM disk, a letter made by subst) has its program started
// by the volume's GUID name, and, where Windows names the file by neither, by the path that was
// checked, the file still held. Wine names every file by its letter and starts nothing by a GUID
// name: the platform leaves those names out instead.
TEST(WindowsProcess, AProgramOnAVolumeWithoutALetterStillStarts) {
    TempDir dir;
    const auto exe = copy_of_self(dir / L"Child Folder" / L"child.exe");
    TestPlatform machine;
    ScopedPlatform scoped(machine);
    machine.leave_volume_unnamed(VOLUME_NAME_DOS);
    {
        HANDLE held = ::CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const auto by_volume = windows::start_path_of_held_file(machine, held);
        const std::wstring guid_name = machine.Platform::final_path_of_held_file(held, VOLUME_NAME_GUID);
        ::CloseHandle(held);
        EXPECT_THAT(guid_name, ::testing::StartsWith(L"\\\\?\\Volume{"));
        EXPECT_EQ(by_volume, fs::path(guid_name));
    }
    machine.leave_volume_unnamed(VOLUME_NAME_GUID);
    const auto seen = dir / "seen.txt";
    Command command{narrow(exe.wstring()), {"--child-image", narrow(seen.wstring())}};
    command.check_owner = true;
    ASSERT_EQ(run_child(command), 0u);
    EXPECT_EQ(test::read_file(seen), narrow(exe.wstring()) + '\0' + narrow(exe.wstring()));
}

TEST(WindowsProcess, StartsInTheFolderAskedFor) {
    TempDir dir;
    fs::create_directories(dir / L"place & 100%");
    Command command{narrow(self().wstring()), {"--child-cwd", narrow((dir / "seen.txt").wstring())},
                    dir / L"place & 100%"};
    auto watched = platform().spawn_watched(command);
    ASSERT_TRUE(watched);
    ASSERT_TRUE(eventually([&] { return (*watched)->try_wait().value().has_value(); }));
    EXPECT_EQ(path_from_utf8(test::read_file(dir / "seen.txt")), dir / L"place & 100%");
    fs::remove(dir / "seen.txt");
    ASSERT_TRUE(platform().spawn_detached(command));
    ASSERT_TRUE(eventually([&] { return fs::exists(dir / "seen.txt") && fs::file_size(dir / "seen.txt") > 0; }));
    EXPECT_EQ(path_from_utf8(test::read_file(dir / "seen.txt")), dir / L"place & 100%");

    command.folder = dir / "missing";
    EXPECT_FALSE(platform().spawn_detached(command));
    EXPECT_FALSE(platform().spawn_watched(command));
}

TEST(WindowsProcess, WatchedChildGetsItsExitCodeAndStandardErrorWhileOutputGoesNowhere) {
    auto process = platform().spawn_watched({narrow(self().wstring()), {"--child-stderr", "200000", "3"}});
    ASSERT_TRUE(process) << process.error().one_line();
    std::optional<std::uint32_t> code;
    ASSERT_TRUE(eventually([&] {
        code = (*process)->try_wait().value();
        return code.has_value();
    }));
    EXPECT_EQ(*code, 3u);
    EXPECT_EQ((*process)->try_wait().value(), 3u);
    const std::string err = (*process)->take_stderr();
    ASSERT_EQ(err.size(), 200000u);
    EXPECT_EQ(err.find_first_not_of('e'), std::string::npos);

    EXPECT_EQ(run_child(self(), {"--child-exit", "3221225477"}), 3221225477u);
}

TEST(WindowsProcess, DroppingAWatchedChildLeavesItRunningAndAGrandchildCannotHoldUpItsStandardError) {
    {
        auto running = platform().spawn_watched({narrow(self().wstring()), {"--child-sleep", "3000"}});
        ASSERT_TRUE(running);
        EXPECT_EQ((*running)->try_wait().value(), std::nullopt);
    }
    auto process = platform().spawn_watched({narrow(self().wstring()), {"--child-grandchild"}});
    ASSERT_TRUE(process);
    ASSERT_TRUE(eventually([&] { return (*process)->try_wait().value().has_value(); }));
    // The grandchild still holds the pipe; taking what came must not wait for it.
    EXPECT_EQ((*process)->take_stderr(), "child done\n");
}

// A key below HKEY_CURRENT_USER\Software of the test's own, deleted with everything below it.
class ScratchKey {
public:
    ScratchKey() : name_(L"Software\\WyvernholmeTest-" + widen(random_name_part())) {}
    ~ScratchKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str()); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    void set(const wchar_t* value, DWORD type, const void* data, std::size_t bytes) const {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, name_.c_str(), value, type, data, static_cast<DWORD>(bytes)),
                  ERROR_SUCCESS);
    }
    void set(const wchar_t* value, DWORD type, const std::wstring& text) const {
        set(value, type, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
    [[nodiscard]] std::string name() const { return narrow(name_); }

private:
    std::wstring name_;
};

TEST(WindowsRegistry, TextValuesWholeInUnicodeAndExpanded) {
    ScratchKey key;
    key.set(L"Dir", REG_SZ, L"C:\\Jos\u00e9\\Prism Launcher");
    key.set(L"Lines", REG_SZ, L"C:\\One\r\nC:\\Two");
    key.set(L"Long", REG_SZ, std::wstring(5000, L'x'));
    key.set(nullptr, REG_SZ, L"\"C:\\P\\prism.exe\" \"%1\"");
    // Expanded from this process's environment, as Windows does for a program's own values.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"WYVERN_TEST_FOLDER", L"D:\\Caf\u00e9 & Co"));
    key.set(L"Expand", REG_EXPAND_SZ, L"%WYVERN_TEST_FOLDER%\\prismlauncher.exe,0");
    const DWORD number = 7;
    key.set(L"Number", REG_DWORD, &number, sizeof number);

    const auto value = [&](RegRoot root, const std::string& sub, const std::string& name) {
        return platform().reg_value({root, key.name() + sub, name});
    };
    EXPECT_EQ(value(RegRoot::current_user, "", "Dir"), "C:\\José\\Prism Launcher");
    EXPECT_EQ(value(RegRoot::current_user, "", "Lines"), "C:\\One\r\nC:\\Two");
    EXPECT_EQ(value(RegRoot::current_user, "", "Long"), std::string(5000, 'x'));
    EXPECT_EQ(value(RegRoot::current_user, "", ""), "\"C:\\P\\prism.exe\" \"%1\"");
    EXPECT_EQ(value(RegRoot::current_user, "", "Expand"), "D:\\Café & Co\\prismlauncher.exe,0");
    ::SetEnvironmentVariableW(L"WYVERN_TEST_FOLDER", nullptr);
    // Another type, a missing value, key or root: nothing.
    EXPECT_EQ(value(RegRoot::current_user, "", "Number"), std::nullopt);
    EXPECT_EQ(value(RegRoot::current_user, "", "Absent"), std::nullopt);
    EXPECT_EQ(value(RegRoot::current_user, "\\Missing", "Dir"), std::nullopt);
    EXPECT_EQ(value(RegRoot::local_machine, "", "Dir"), std::nullopt);
}

// The owner a file reads as, in SDDL form.
std::wstring owner_of(const fs::path& file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring out;
    LPWSTR text = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, &descriptor) == ERROR_SUCCESS &&
        ::ConvertSidToStringSidW(owner, &text)) {
        out = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return out;
}

// Gives a file to another Unix user, which Wine reads as another account's (Windows lets no
// program of ours give a file away); Wine starts a Unix program as one of its own. False outside
// Wine, or where we may not give files away (not root).
bool give_to_another_unix_user(const fs::path& file) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) return false;
    char* name = unix_name(file.c_str());
    if (!name) return false;
    const std::string unix_path = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    const fs::path chown = L"Z:\\bin\\chown";
    std::wstring line = windows::command_line(chown, {"4242", unix_path});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(chown.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Wine does not wait for a Unix process: its handle is signalled at once.
    return eventually([&] { return owner_of(file) != owner_of(self()); }, std::chrono::seconds(10));
}

TEST(WindowsFileOwner, OursIsTakenAnotherAccountsIsNot) {
    TempDir dir;
    const auto file = dir / L"prismlauncher.exe";
    test::write_file(file, "");
    EXPECT_TRUE(platform().owned_by_user_or_system(file));
    EXPECT_FALSE(platform().owned_by_user_or_system(dir / L"missing.exe"));
    if (!give_to_another_unix_user(file)) GTEST_SKIP() << "no file of another account can be made here";
    EXPECT_FALSE(platform().owned_by_user_or_system(file)) << narrow(owner_of(file));
}

// Held as a start holds it, but shared for deletion, so that another file can take its name.
FileHandle hold_renamable(const fs::path& file) {
    return FileHandle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The owner a start checks is the held file's, whatever its name leads to by now.
TEST(WindowsFileOwner, AHeldFileIsJudgedWhateverItsNameLeadsToByNow) {
    TempDir dir;
    const auto path = dir / L"prismlauncher.exe";
    copy_of_self(path);
    copy_of_self(dir / L"theirs.exe");
    if (!give_to_another_unix_user(dir / L"theirs.exe")) GTEST_SKIP() << "no file of another account can be made here";
    Command command{narrow(path.wstring()), {"--child-exit", "0"}};
    command.check_owner = true;

    const FileHandle ours = hold_renamable(path);
    ASSERT_TRUE(ours.fd() != INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::MoveFileExW(path.c_str(), (dir / L"ours.exe").c_str(), 0));
    ASSERT_TRUE(::MoveFileExW((dir / L"theirs.exe").c_str(), path.c_str(), 0));
    EXPECT_TRUE(platform().held_file_owned_by_user_or_system(path, ours.fd()));
    auto refused = platform().spawn_detached(command);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code().value(), static_cast<int>(ERROR_ACCESS_DENIED)) << refused.error().one_line();

    const FileHandle theirs = hold_renamable(path);
    ASSERT_TRUE(theirs.fd() != INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::MoveFileExW(path.c_str(), (dir / L"theirs.exe").c_str(), 0));
    ASSERT_TRUE(::MoveFileExW((dir / L"ours.exe").c_str(), path.c_str(), 0));
    EXPECT_FALSE(platform().held_file_owned_by_user_or_system(path, theirs.fd()));
    EXPECT_EQ(run_child(command), 0u);
}

TEST(WindowsDrives, RootsOfPresentDrivesOnly) {
    const DWORD drives = ::GetLogicalDrives();
    ASSERT_NE(drives & (1u << ('C' - 'A')), 0u);
    EXPECT_EQ(platform().drive_root('C'), fs::path(L"C:\\"));
    EXPECT_EQ(platform().drive_root('c'), fs::path(L"C:\\"));
    for (char letter = 'D'; letter <= 'Y'; ++letter) {
        if (drives & (1u << (letter - 'A'))) continue;
        EXPECT_EQ(platform().drive_root(letter), std::nullopt) << letter;
        break;
    }
    EXPECT_EQ(platform().drive_root('1'), std::nullopt);
}

TEST(WindowsExecutable, ReplacedWhileRunningWithTheOldFileDeletedAfterExit) {
    TempDir dir;
    const auto folder = dir / L"Program 100% & Co";
    const auto exe = copy_of_self(folder / L"launcher.exe");
    test::write_file(dir / "new-build.exe", "NEW BUILD");
    test::write_file(dir / "swapped.exe", "SWAPPED");
    ASSERT_EQ(current_exe_of_child(exe), exe);

    // Once the child holds the build open it is moved away and another file put in at its name:
    // what it holds open is what goes in.
    ASSERT_EQ(run_child(exe, {"--child-replace", narrow((dir / "new-build.exe").wstring()),
                              narrow((dir / "swapped.exe").wstring())}),
              0u);
    EXPECT_EQ(test::read_file(exe), "NEW BUILD");
    EXPECT_EQ(test::read_file(dir / "new-build.exe"), "SWAPPED");
    EXPECT_EQ(test::read_file(dir / "new-build.exe.moved"), "NEW BUILD");
    // The old file went aside and is deleted once its process is gone.
    EXPECT_TRUE(eventually([&] {
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator()) == 1;
    })) << "the old executable stayed beside the new one";
}

// What a run ended half way through an install left beside the executable goes at the next
// start, and so does an old executable moved aside that was never deleted, read-only as it may
// have been; only plain files of our temporary naming. The folder is usually Downloads: another
// program's temporary file of the common form stays.
TEST(WindowsExecutable, StaleTemporaryFilesBesideItAreSwept) {
    TempDir dir;
    const auto folder = dir / L"app";
    const auto exe = copy_of_self(folder / L"launcher.exe");
    test::write_file(folder / ".wyvern-Ab12Cd.tmp", "half a build");
    test::write_file(folder / ".wyvern-Old9Ex.tmp", "an old build moved aside");
    test::write_file(folder / ".tmpAb12Cd", "another program's");
    test::write_file(folder / ".tmp-notours", "x");
    for (const auto& entry : fs::directory_iterator(folder))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(::SetFileAttributesW((folder / ".wyvern-Old9Ex.tmp").c_str(), FILE_ATTRIBUTE_READONLY));
    fs::create_directories(folder / ".wyvern-Dir9Yy.tmp");
    ASSERT_EQ(run_child(exe, {"--child-sweep"}), 0u);
    EXPECT_FALSE(fs::exists(folder / ".wyvern-Ab12Cd.tmp"));
    EXPECT_FALSE(fs::exists(folder / ".wyvern-Old9Ex.tmp"));
    for (const char* kept : {"launcher.exe", ".tmpAb12Cd", ".tmp-notours", ".wyvern-Dir9Yy.tmp"})
        EXPECT_TRUE(fs::exists(folder / kept)) << kept;
}

TEST(WindowsSelfDelete, DeletesExactlyTheGivenPathsWhateverCharactersTheyHold) {
    TempDir dir;
    SavedEnv saved("WYVERN_PROBE");
    set_env("WYVERN_PROBE", "probe");
    // The first folder is reached as the working folder, by plain names; the second by whole
    // paths in the scripts' variable. Each decoy is the name a path would turn into if cmd.exe
    // expanded or parsed it.
    const struct {
        std::wstring folder;
        std::wstring decoy_folder;
    } cases[] = {
        {L"100% & !WYVERN_PROBE! ^(x)", L"100% & probe ^(x)"},
        {L"a ^& (b) ',;= José 山田", L"a & (b) ',;= José 山田"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.folder));
        const auto folder = dir / c.folder;
        const auto exe = folder / L"x %WYVERN_PROBE% ^& !WYVERN_PROBE! (y).exe";
        const std::vector<fs::path> decoys = {
            folder / L"x probe ^& probe (y).exe",
            folder / L"x probe ^& !WYVERN_PROBE! (y).exe",
            folder / L"x %WYVERN_PROBE% ^& probe (y).exe",
            folder / L"x %WYVERN_PROBE% & !WYVERN_PROBE! (y).exe",
            dir / c.decoy_folder / L"Wyvernholme SMP Launcher" / L"launcher.lock",
        };
        const auto data = folder / L"Wyvernholme SMP Launcher";
        test::write_file(exe, "exe");
        for (const auto& d : decoys) test::write_file(d, "decoy");
        test::write_file(data / "launcher.lock", "");
        test::write_file(data / "cache" / "entry", "x");

        ASSERT_TRUE(platform().check_self_delete(exe, data));
        ASSERT_TRUE(platform().schedule_self_delete(exe, data));
        EXPECT_TRUE(eventually([&] {
            return !fs::exists(exe) && !fs::exists(data) && test::leftover_temp_files(folder).empty();
        }));
        for (const auto& d : decoys) EXPECT_TRUE(fs::exists(d)) << narrow(d.wstring());

        const auto alone = folder / L"%CD%.exe";
        test::write_file(alone, "exe");
        ASSERT_TRUE(platform().schedule_self_delete(alone, std::nullopt));
        EXPECT_TRUE(eventually([&] { return !fs::exists(alone) && test::leftover_temp_files(folder).empty(); }));
        for (const auto& d : decoys) EXPECT_TRUE(fs::exists(d)) << narrow(d.wstring());
    }
}

// What a script could not reach is refused before anything moves: a folder it could name neither
// way, and a path of MAX_PATH characters or more.
TEST(WindowsSelfDelete, RefusesWhatTheScriptsCouldNotReachBeforeMovingAnything) {
    TempDir dir;
    const auto exe = dir / L"app" / L"launcher.exe";
    test::write_file(exe, "exe");
    // Wine 8 makes no share of its own; the refusal needs none, as it reads only the path.
    const fs::path unreachable[] = {
        L"\\\\server\\share\\100%\\Wyvernholme SMP Launcher",
        L"\\\\server\\share\\!x!\\Wyvernholme SMP Launcher",
        dir / std::wstring(240, L'd') / L"Wyvernholme SMP Launcher",
        dir / L"odd %name%",
    };
    for (const auto& data : unreachable) {
        SCOPED_TRACE(narrow(data.wstring()));
        EXPECT_FALSE(platform().check_self_delete(exe, data));
        EXPECT_FALSE(platform().schedule_self_delete(exe, data));
    }
    // An executable in a folder of 245 characters: its own path is shorter than MAX_PATH, its
    // moved-aside name would not be.
    const fs::path deep = dir / std::wstring(245 - dir.path().wstring().size() - 1, L'e');
    const auto deep_exe = deep / L"a.exe";
    test::write_file(deep_exe, "exe");
    auto checked = platform().check_self_delete(deep_exe, std::nullopt);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code(), std::error_code(ERROR_FILENAME_EXCED_RANGE, std::system_category()));
    EXPECT_FALSE(platform().schedule_self_delete(deep_exe, std::nullopt));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / L"app"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_TRUE(fs::exists(deep_exe));
}

// Checked as the rename would meet it, without renaming anything.
TEST(WindowsSelfDelete, CheckedWithoutMovingTheExecutable) {
    TempDir dir;
    const auto exe = dir / L"app" / L"launcher.exe";
    test::write_file(exe, "exe");
    EXPECT_TRUE(platform().check_self_delete(exe, dir / L"Wyvernholme SMP Launcher"));
    {
        // Another program holding the file without delete sharing keeps it from being renamed.
        HANDLE held = ::CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        FileHandle holder(held);
        EXPECT_FALSE(platform().check_self_delete(exe, std::nullopt));
    }
    EXPECT_FALSE(platform().check_self_delete(dir / L"app" / L"missing.exe", std::nullopt));
    EXPECT_FALSE(platform().check_self_delete(dir / L"gone" / L"launcher.exe", std::nullopt));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / L"app"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(exe));
}

TEST(WindowsShell, OpeningWhatIsNotThereFails) {
    TempDir dir;
    auto opened = platform().open_with_default_handler(narrow((dir / "missing.txt").wstring()));
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is_not_found()) << opened.error().one_line();
}

TEST(WindowsFatalError, MessageBoxShowsTheTextUntilClosed) {
    auto code = run_child(self(), {"--child-fatal", "No se pudo abrir: \"launcher.lock\" · %x%"});
    if (code == kNoWindows)
        GTEST_SKIP() << "no window could be made (under Wine without a display, set the graphics driver to "
                        "\"null\" in HKCU\\Software\\Wine\\Drivers, as scripts/test-windows does)";
    EXPECT_EQ(code, 0u);
}

// ---- the child side ----

int child_main(const std::vector<std::wstring>& args) {
    const std::wstring& mode = args[1];
    if (mode == L"--child-exit") {
        ::ExitProcess(static_cast<UINT>(std::stoul(args.at(2))));
    }
    if (mode == L"--child-sleep") {
        ::Sleep(static_cast<DWORD>(std::stoul(args.at(2))));
        return 0;
    }
    if (mode == L"--child-args") {
        std::string all;
        for (std::size_t i = 3; i < args.size(); ++i) {
            all += narrow(args[i]);
            if (i + 1 < args.size()) all += '\0';
        }
        test::write_file(fs::path(args.at(2)), all);
        return 0;
    }
    if (mode == L"--child-stderr") {
        std::string err(std::stoul(args.at(2)), 'e');
        DWORD n = 0;
        if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "out", 3, &n, nullptr)) return 98;
        for (std::size_t at = 0; at < err.size(); at += n)
            if (!::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), err.data() + at, static_cast<DWORD>(err.size() - at),
                             &n, nullptr))
                return 99;
        return std::stoi(args.at(3));
    }
    if (mode == L"--child-grandchild") {
        // Started with every inheritable handle, standard error included, and left running.
        STARTUPINFOW info{};
        info.cb = sizeof info;
        info.dwFlags = STARTF_USESTDHANDLES;
        info.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        std::wstring line = L"\"" + self().wstring() + L"\" --child-sleep 4000";
        if (!::CreateProcessW(self().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &info, &pi))
            return 97;
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        DWORD n = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "child done\n", 11, &n, nullptr);
        return 0;
    }
    if (mode == L"--child-lock") {
        auto file = platform().open_lock_file(fs::path(args.at(2)));
        if (!file) return 2;
        auto attempt = platform().try_lock_exclusive(*file);
        if (!attempt) return 3;
        return *attempt == LockAttempt::held_elsewhere ? 0 : 1;
    }
    if (mode == L"--child-cwd") {
        std::wstring cwd(32768, L'\0');
        cwd.resize(::GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
        // Without the separator a root folder keeps.
        if (cwd.size() > 3 && cwd.back() == L'\\') cwd.pop_back();
        test::write_file(fs::path(args.at(2)), narrow(cwd));
        return 0;
    }
    if (mode == L"--child-exe") {
        test::write_file(fs::path(args.at(2)), narrow(self().wstring()));
        return 0;
    }
    if (mode == L"--child-image") {
        test::write_file(fs::path(args.at(2)), narrow(self().wstring()) + '\0' + narrow(args.at(0)));
        return 0;
    }
    if (mode == L"--child-sweep") {
        platform().remove_stale_update_files();
        return 0;
    }
    if (mode == L"--child-replace") {
        // Held as a verified download is: shared for deletion, positioned at its end.
        HANDLE build = ::CreateFileW(args.at(2).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (build == INVALID_HANDLE_VALUE) return 3;
        FileHandle held(build);
        ::SetFilePointer(build, 0, nullptr, FILE_END);
        const std::wstring moved = args.at(2) + L".moved";
        if (!::MoveFileExW(args.at(2).c_str(), moved.c_str(), 0)) return 4;
        if (!::MoveFileExW(args.at(3).c_str(), args.at(2).c_str(), 0)) return 5;
        auto replaced = platform().replace_executable(held.fd());
        if (!replaced) {
            std::fputs(replaced.error().one_line().c_str(), stderr);
            return 1;
        }
        // Still running from the file that went aside.
        return self().filename() == L"launcher.exe" ? 0 : 2;
    }
    if (mode == L"--child-fatal") {
        std::atomic<bool> seen{false}, found{false}, returned{false};
        std::thread closer([&] {
            const std::wstring expected = args.at(2);
            while (!returned) {
                if (HWND box = ::FindWindowW(nullptr, L"Wyvernholme Launcher")) {
                    wchar_t text[512] = {};
                    ::GetDlgItemTextW(box, 0xFFFF, text, 512);
                    found = true;
                    seen = expected == text;
                    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                    return;
                }
                ::Sleep(20);
            }
        });
        platform().show_fatal_error(narrow(args.at(2)));
        returned = true;
        closer.join();
        if (!found) return kNoWindows;
        return seen ? 0 : 1;
    }
    return 100;
}

}  // namespace
}  // namespace wyvern::platform

int main(int argc, char** argv) {
    auto args = wyvern::platform::own_arguments();
    if (args.size() >= 2 && args[1].starts_with(L"--child-")) return wyvern::platform::child_main(args);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
