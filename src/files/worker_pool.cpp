/*
 * Runs posted jobs on a fixed set of threads, lowest rank first with posting order breaking ties;
 * posters push onto a heap under one mutex and wake workers, which pop each job and run it
 * unlocked.
 */
#include "files/worker_pool.hpp"

#include <algorithm>
#include <system_error>

namespace wyvern::files {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            break;  // the workers started so far will do
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(Job job) {
    std::vector<Job> one;
    one.push_back(std::move(job));
    post_all(std::move(one));
}

void WorkerPool::post_all(std::vector<Job> jobs) {
    if (jobs.empty()) return;
    // Without workers, jobs run here on the caller, in the given order rather than by rank.
    if (threads_.empty()) {
        for (auto& job : jobs) job.run();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (auto& job : jobs) {
            jobs_.push_back(Queued{job.rank, posted_++, std::move(job.run)});
            std::push_heap(jobs_.begin(), jobs_.end());
        }
    }
    if (jobs.size() == 1) {
        wake_.notify_one();
    } else {
        wake_.notify_all();
    }
}

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // Only stopping wakes a worker to an empty heap, so jobs still queued at stop run before
        // the joins.
        if (jobs_.empty()) return;
        std::pop_heap(jobs_.begin(), jobs_.end());
        auto job = std::move(jobs_.back().run);
        jobs_.pop_back();
        lock.unlock();
        job();
        lock.lock();
    }
}

std::size_t WorkerPool::machine_size() {
    // hardware_concurrency() may report 0, which clamps to 2; 16 cores give 8.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

}  // namespace wyvern::files
