#pragma once

#ifdef _WIN32
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/handle_lock_win.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "main/startup.hpp"
#include "platform/platform.hpp"

namespace wyvern::test {

#ifdef _WIN32
// The lock on a file that a running launcher holds on "launcher.lock", kept for `hold` or until
// this object is dropped. Windows locks belong to handles, so a handle of our own stands for
// the other process.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& path, std::chrono::milliseconds hold) : lock_(path, true) {
        if (!lock_.held()) throw std::runtime_error("the lock could not be taken");
        timer_ = std::jthread([this, hold](std::stop_token stop) {
            std::unique_lock guard(mutex_);
            std::condition_variable_any().wait_for(guard, stop, hold, [] { return false; });
            lock_.release();
        });
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    HandleLock lock_;
    std::mutex mutex_;
    std::jthread timer_;
};
#else
// A real child process that takes the exclusive lock on a file, the way a running launcher
// holds "launcher.lock", and keeps it for `hold` (then exits) or until this object is dropped.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& path, std::chrono::milliseconds hold) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
        std::string file = path.string();
        timespec pause{static_cast<time_t>(hold.count() / 1000), static_cast<long>(hold.count() % 1000) * 1000000L};
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            ::close(ready[0]);
            int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) ? '1' : '0';
            [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
            while (::nanosleep(&pause, &pause) != 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = '0';
        auto n = ::read(ready[0], &ok, 1);
        ::close(ready[0]);
        if (n != 1 || ok != '1') throw std::runtime_error("the child could not take the lock");
    }
    ~LockHolder() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t pid_ = -1;
};
#endif

// True when "launcher.lock" in `data_dir` is locked by another open file, in this process or
// another: a new start-up attempt is refused.
inline bool instance_lock_is_held(const std::filesystem::path& data_dir) {
    auto attempt = main::acquire_instance_lock(data_dir, false);
    return !attempt && attempt.error().one_line() == "Wyvernholme Launcher ya está abierto";
}

// A platform whose monotonic clock moves only when the code sleeps, so a 15-second wait runs
// at once.
class FakeClockPlatform : public platform::TestPlatform {
public:
    std::chrono::steady_clock::time_point now() const override { return start_ + elapsed_; }
    void sleep_for(std::chrono::milliseconds duration) const override {
        elapsed_ += duration;
        ++sleeps_;
    }
    [[nodiscard]] int sleeps() const { return sleeps_; }
    [[nodiscard]] std::chrono::milliseconds elapsed() const { return elapsed_; }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    mutable std::chrono::milliseconds elapsed_{0};
    mutable int sleeps_ = 0;
};

}  // namespace wyvern::test
