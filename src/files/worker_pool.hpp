#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wyvern::files {

// A few threads that hash and write files for one operation, then go: the destructor runs what
// is still queued and joins them all. Jobs start in the order they were posted (unless posted
// first), several at once.
class WorkerPool {
public:
    // `threads` workers, fewer when the system gives fewer; with none, post() runs the job itself.
    explicit WorkerPool(std::size_t threads = machine_size());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // From any thread. A job must not wait for a later job.
    void post(std::function<void()> job);
    // The same, ahead of every job waiting: for a job that others wait for.
    void post_first(std::function<void()> job);
    // Several jobs, in their order, for the price of one wake-up.
    void post_all(std::vector<std::function<void()>> jobs);
    [[nodiscard]] std::size_t size() const { return threads_.size(); }

    // One worker a core, at least 2 and at most 8: hashing a file is one core's work, and past
    // eight the disk, not the cores, sets the pace.
    static std::size_t machine_size();

private:
    void push(std::function<void()> job, bool first);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace wyvern::files
