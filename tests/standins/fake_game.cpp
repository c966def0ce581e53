// Stands in for the game: wyvern-fake-game <game folder> <seconds>. Holds
// "<game folder>\wyvernholme-pack\game.lock" locked over the whole file for that long, as the
// game side does while the game runs, then releases it and ends. Its run is logged (as the
// fake launchers log theirs) once the lock is held, so a reader of the log knows the game runs.
// Exit codes: 0 after the time, 1 when the lock cannot be taken, 2 for a wrong command line.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "standin_log.hpp"

namespace {

bool parse_seconds(const std::wstring& text, DWORD& seconds) {
    if (text.empty() || text.size() > 6) return false;
    seconds = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        seconds = seconds * 10 + static_cast<DWORD>(c - L'0');
    }
    return true;
}

}  // namespace

int main() {
    using namespace wyvern::standin;
    const auto args = arguments();
    DWORD seconds = 0;
    if (args.size() != 2 || args[0].empty() || !parse_seconds(args[1], seconds)) {
        std::fputs("usage: wyvern-fake-game <game folder> <seconds>\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(args[0]) / L"wyvernholme-pack";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The launcher's probe opens the file for reading and writing beside us: share everything.
    HANDLE lock = ::CreateFileW((folder / L"game.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        std::fputs("fake game: cannot open game.lock\n", stderr);
        return 1;
    }
    OVERLAPPED from_start{};
    if (!::LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &from_start)) {
        std::fputs("fake game: game.lock is held by another process\n", stderr);
        ::CloseHandle(lock);
        return 1;
    }
    append_run(args);
    ::Sleep(seconds * 1000);
    OVERLAPPED again{};
    ::UnlockFileEx(lock, 0, MAXDWORD, MAXDWORD, &again);
    ::CloseHandle(lock);
    return 0;
}
