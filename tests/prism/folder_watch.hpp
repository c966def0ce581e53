#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace wyvern::prism::test_watch {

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

}  // namespace wyvern::prism::test_watch
