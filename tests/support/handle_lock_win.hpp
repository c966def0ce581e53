#pragma once

// Windows only: an exclusive lock over a whole file, taken on a handle of its own. Windows
// locks belong to a handle, not to a process, so a lock held here is held against every other
// open of the file in this process too: it stands for another process holding it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <utility>

namespace wyvern::test {

class HandleLock {
public:
    // Locks `path` (created when `create`); held() tells whether it was taken.
    HandleLock(const std::filesystem::path& path, bool create) {
        file_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return;
        OVERLAPPED whole{};
        held_ = ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
    }
    ~HandleLock() { release(); }
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    [[nodiscard]] bool held() const { return held_; }
    void release() {
        if (file_ == INVALID_HANDLE_VALUE) return;
        ::CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE));  // closing lets go of the lock
        held_ = false;
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool held_ = false;
};

}  // namespace wyvern::test
