#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

namespace wyvern::prism::test_watch {

#ifdef _WIN32
// The names created in one folder while it is watched (the folder's change notifications), so a
// file that was created and deleted at once can still be seen.
class CreatedNames {
public:
    explicit CreatedNames(const std::filesystem::path& folder)
        : folder_(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
          event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        watching_ = folder_ != INVALID_HANDLE_VALUE && event_ && listen();
    }
    ~CreatedNames() {
        if (folder_ != INVALID_HANDLE_VALUE) {
            ::CancelIoEx(folder_, &overlapped_);
            DWORD n = 0;
            ::GetOverlappedResult(folder_, &overlapped_, &n, TRUE);
            ::CloseHandle(folder_);
        }
        if (event_) ::CloseHandle(event_);
    }
    CreatedNames(const CreatedNames&) = delete;
    CreatedNames& operator=(const CreatedNames&) = delete;

    [[nodiscard]] bool watching() const { return watching_; }

    // The notifications come a moment after the change: the first batch is waited for briefly.
    std::vector<std::string> take() {
        std::vector<std::string> names;
        for (DWORD wait = 2000; watching_ && ::WaitForSingleObject(event_, wait) == WAIT_OBJECT_0; wait = 100) {
            DWORD n = 0;
            if (!::GetOverlappedResult(folder_, &overlapped_, &n, FALSE)) break;
            for (DWORD at = 0; n > 0 && at < n;) {
                const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
                if (info->Action == FILE_ACTION_ADDED) {
                    const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
                    names.push_back(std::filesystem::path(name).string());
                }
                if (info->NextEntryOffset == 0) break;
                at += info->NextEntryOffset;
            }
            watching_ = listen();
        }
        return names;
    }

private:
    bool listen() {
        ::ResetEvent(event_);
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_;
        return ::ReadDirectoryChangesW(folder_, buffer_, sizeof buffer_, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, nullptr,
                                       &overlapped_, nullptr);
    }

    HANDLE folder_;
    HANDLE event_;
    OVERLAPPED overlapped_{};
    bool watching_ = false;
    alignas(DWORD) char buffer_[16384];
};
#else
// The names created in one folder while it is watched (inotify), so a file that was created and
// deleted at once can still be seen.
class CreatedNames {
public:
    explicit CreatedNames(const std::filesystem::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), wd_(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE)) {}
    ~CreatedNames() { ::close(fd_); }
    CreatedNames(const CreatedNames&) = delete;
    CreatedNames& operator=(const CreatedNames&) = delete;

    [[nodiscard]] bool watching() const { return fd_ >= 0 && wd_ >= 0; }

    std::vector<std::string> take() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) names.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int fd_;
    int wd_;
};
#endif

}  // namespace wyvern::prism::test_watch
