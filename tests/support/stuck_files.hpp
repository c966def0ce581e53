#pragma once

// Files that hang or flood a careless reader: a named pipe nobody writes to and a link to an
// endless device. A read of one runs under a bounded wait, so a fault fails the test instead
// of hanging the suite. Windows has neither in its file system: there the makers throw, and the
// tests that use them keep to their Linux run.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace wyvern::test {

// A named pipe at `path`, its folder made.
inline void make_fifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
#ifdef _WIN32
    throw std::runtime_error("no named pipe can stand in a Windows folder");
#else
    if (::mkfifo(path.c_str(), 0600) != 0) std::abort();
#endif
}

// A link at `path` to the endless "/dev/zero", its folder made.
inline void link_to_dev_zero(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
#ifdef _WIN32
    throw std::runtime_error("Windows has no endless device to link to");
#else
    std::filesystem::create_symlink("/dev/zero", path);
#endif
}

// What `work` gives, or none when it has not ended within `limit`. A reader stuck in the open
// of a named pipe at `fifo` is then let go by a writer's open, so the test ends cleanly; one
// that still runs (reading an endless device) cannot be stopped and ends the test program.
template <class Work>
std::optional<std::invoke_result_t<Work>> within(std::chrono::milliseconds limit, Work work,
                                                  const std::filesystem::path& fifo = {}) {
    std::packaged_task<std::invoke_result_t<Work>()> task(std::move(work));
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(limit) == std::future_status::ready) {
        runner.join();
        return result.get();
    }
#ifndef _WIN32
    if (!fifo.empty()) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
#else
    (void)fifo;  // no named pipes in the file system there
#endif
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        std::fprintf(stderr, "a read did not end within %lld ms and cannot be stopped\n",
                     static_cast<long long>(limit.count()));
        std::_Exit(1);
    }
    runner.join();
    return std::nullopt;
}

}  // namespace wyvern::test
