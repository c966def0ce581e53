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

void WorkerPool::post(std::function<void()> job) { push(std::move(job), false); }

void WorkerPool::post_first(std::function<void()> job) { push(std::move(job), true); }

void WorkerPool::post_all(std::vector<std::function<void()>> jobs) {
    if (jobs.empty()) return;
    if (threads_.empty()) {
        for (auto& job : jobs) job();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (auto& job : jobs) jobs_.push_back(std::move(job));
    }
    if (jobs.size() == 1) {
        wake_.notify_one();
    } else {
        wake_.notify_all();
    }
}

void WorkerPool::push(std::function<void()> job, bool first) {
    if (threads_.empty()) {
        job();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (first) {
            jobs_.push_front(std::move(job));
        } else {
            jobs_.push_back(std::move(job));
        }
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

std::size_t WorkerPool::machine_size() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

}  // namespace wyvern::files
