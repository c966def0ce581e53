#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace wyvern::kit {

using Task = std::function<void()>;
using Millis = std::chrono::milliseconds;

// Runs tasks: the foreground one on the UI thread, the background one on a thread pool.
// Both may be called from any thread.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(Task task) = 0;
    // Runs the task once the delay has passed.
    virtual void post_after(Millis delay, Task task) = 0;
};

// A private pool of detached threads: a job still running never holds up the end of the
// process, and dropping the pool lets queued tasks go without waiting for running ones. It
// starts with `threads` and adds one whenever a task arrives while every thread is busy, up
// to `max_threads`, so a few long jobs (a download, a ping to a silent host) never keep a
// new one waiting.
class ThreadPoolExecutor final : public Executor {
public:
    explicit ThreadPoolExecutor(std::size_t threads = 4, std::size_t max_threads = 32);
    ~ThreadPoolExecutor() override;
    void post(Task task) override;
    void post_after(Millis delay, Task task) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// A single-threaded executor for tests: nothing runs until the test says so, and time
// only moves when the test advances it.
class ManualExecutor final : public Executor {
public:
    void post(Task task) override;
    void post_after(Millis delay, Task task) override;

    // Runs every task that is due now, including tasks those tasks post; returns how many ran.
    std::size_t run_until_idle();
    // Moves the clock forward, running due tasks in order of their time.
    std::size_t advance(Millis by);
    [[nodiscard]] Millis now() const;
    [[nodiscard]] std::size_t pending() const;

private:
    struct Entry {
        Millis due;
        std::size_t seq;
        Task task;
    };
    bool pop_due(Task& out);
    mutable std::mutex mutex_;
    std::vector<Entry> queue_;
    Millis now_{0};
    std::size_t seq_ = 0;
};

}  // namespace wyvern::kit
