#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wyvern::files {

// A few threads that hash and write files for one operation, then go: the destructor runs what
// is still queued and joins them all. Each job has a rank; a free worker takes the job of the
// lowest rank, the earliest posted among equals. Several jobs run at once.
class WorkerPool {
public:
    struct Job {
        std::uint64_t rank = 0;
        std::function<void()> run;
    };

    // `threads` workers, fewer when the system gives fewer; with none, post() runs the job itself.
    explicit WorkerPool(std::size_t threads = machine_size());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // From any thread. A job must not wait for one of a higher rank, or posted later.
    void post(Job job);
    // Several jobs for the price of one wake-up.
    void post_all(std::vector<Job> jobs);
    [[nodiscard]] std::size_t size() const { return threads_.size(); }

    // One worker a core, at least 2 and at most 8: hashing a file is one core's work, and past
    // eight the disk, not the cores, sets the pace.
    static std::size_t machine_size();

private:
    struct Queued {
        std::uint64_t rank;
        std::uint64_t order;
        std::function<void()> run;
        // The heap puts its greatest first: the lowest rank, then the earliest, counts greatest.
        bool operator<(const Queued& other) const {
            return rank != other.rank ? rank > other.rank : order > other.order;
        }
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Queued> jobs_;  // a heap
    std::uint64_t posted_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace wyvern::files
