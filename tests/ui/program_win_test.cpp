// The program itself under Windows: a start-up that cannot go on says why in a message box
// (a windowed program has no error stream) and ends with code 1.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <windows.h>

#include <gtest/gtest.h>

#include "main/startup.hpp"
#include "platform/windows_layer.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Shared with find_box through the LPARAM of EnumWindows: the child's process id goes in, and the
// first dialog window found in that process comes out. It stays null until one is found.
struct Found {
    DWORD process;
    HWND box = nullptr;
};

// Matches a top-level window on two things: the process that owns it, and the system dialog class
// "#32770" that message boxes use.
BOOL CALLBACK find_box(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<Found*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t cls[32] = {};
    ::GetClassNameW(window, cls, 32);
    if (owner == found->process && std::wstring_view(cls) == L"#32770") {
        found->box = window;
        // Returning FALSE stops EnumWindows once the box is found, so later dialogs cannot
        // overwrite it.
        return FALSE;
    }
    return TRUE;
}

// Appends the text of every Static child of the box, since a message box shows its message in such
// a control. Empty controls add nothing.
BOOL CALLBACK collect_text(HWND child, LPARAM param) {
    wchar_t cls[32] = {}, text[512] = {};
    ::GetClassNameW(child, cls, 32);
    if (std::wstring_view(cls) == L"Static" && ::GetWindowTextW(child, text, 512) > 0)
        *reinterpret_cast<std::wstring*>(param) += text;
    return TRUE;
}

TEST(Program, FatalStartupErrorShowsInAMessageBox) {
    // Another instance holds the data folder's lock.
    wyvern::test::TempDir temp;
    const fs::path data = temp.path() / std::string(wyvern::main::kDataFolderName);
    fs::create_directories(data);
    HANDLE lock = ::CreateFileW((data / "launcher.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    OVERLAPPED from_start{};
    // Locks the whole file range from offset 0 exclusively. LOCKFILE_FAIL_IMMEDIATELY makes the
    // test fail at once instead of waiting if the lock is already held.
    ASSERT_TRUE(::LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from_start));

    wchar_t previous[1024] = {};
    const bool had = ::GetEnvironmentVariableW(L"LOCALAPPDATA", previous, 1024) > 0;
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", temp.path().c_str());
    // Quoted so that a path with spaces stays one argument.
    std::wstring command = L"\"" + wyvern::platform::windows::widen(WYVERN_LAUNCHER_EXE) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // The child inherits the changed LOCALAPPDATA, so it looks for its data folder, and the held
    // lock, under the temp directory. The command buffer must be writable because CreateProcessW
    // may modify it.
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", had ? previous : nullptr);
    ASSERT_TRUE(started) << ::GetLastError();

    // The box's window exists before its text control does: wait for both.
    Found found{child.dwProcessId};
    std::wstring text, title(64, L'\0');
    // Tries at most 300 times with 50 ms between tries, about 15 seconds, until the box shows some
    // text.
    for (int i = 0; i < 300 && text.empty(); ++i) {
        if (!found.box) ::EnumWindows(&find_box, reinterpret_cast<LPARAM>(&found));
        if (found.box) ::EnumChildWindows(found.box, &collect_text, reinterpret_cast<LPARAM>(&text));
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (found.box) {
        // Shrinks the 64-character buffer to the length that GetWindowTextW returns.
        title.resize(static_cast<std::size_t>(::GetWindowTextW(found.box, title.data(), 64)));
        ::PostMessageW(found.box, WM_COMMAND, IDOK, 0);
    }
    // Pressing OK should let the program exit. If it has not ended within 10 seconds it is killed
    // with code 99, which the exit-code check then rejects.
    const bool ended = ::WaitForSingleObject(child.hProcess, 10'000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(child.hProcess, 99);
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    ::UnlockFileEx(lock, 0, MAXDWORD, MAXDWORD, &from_start);
    ::CloseHandle(lock);

    // The process handles and the lock are all released above, before any assertion can return
    // early.
    ASSERT_TRUE(found.box) << "no message box";
    EXPECT_EQ(wyvern::platform::windows::narrow(text), "Wyvernholme Launcher ya está abierto");
    EXPECT_EQ(title, L"Wyvernholme Launcher");
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 1u);
}

}  // namespace
