#include "kit/executor.hpp"

#include <algorithm>
#include <deque>
#include <system_error>

#include "platform/detached_thread.hpp"

namespace wyvern::kit {

struct ThreadPoolExecutor::Shared {
    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::size_t seq;
        Task task;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> ready;
    std::vector<Timed> timed;
    std::size_t seq = 0;
    bool stopping = false;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t max_threads = 1;

    // Starts one more worker; the caller holds the mutex. Without a thread to be had the
    // task waits for a busy one.
    static void add_worker(const std::shared_ptr<Shared>& self) {
        try {
            platform::start_detached([self] { worker(self); });
            ++self->threads;
        } catch (const std::system_error&) {
        }
    }

    static void worker(std::shared_ptr<Shared> self) {
        std::unique_lock lock(self->mutex);
        while (!self->stopping) {
            auto now = std::chrono::steady_clock::now();
            // Move due timers to the ready queue, earliest first.
            std::sort(self->timed.begin(), self->timed.end(),
                      [](const Timed& a, const Timed& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
            while (!self->timed.empty() && self->timed.front().due <= now) {
                self->ready.push_back(std::move(self->timed.front().task));
                self->timed.erase(self->timed.begin());
            }
            if (!self->ready.empty()) {
                Task task = std::move(self->ready.front());
                self->ready.pop_front();
                lock.unlock();
                task();
                lock.lock();
                continue;
            }
            ++self->idle;
            if (self->timed.empty()) self->wake.wait(lock);
            else self->wake.wait_until(lock, self->timed.front().due);
            --self->idle;
        }
    }
};

ThreadPoolExecutor::ThreadPoolExecutor(std::size_t threads, std::size_t max_threads)
    : shared_(std::make_shared<Shared>()) {
    std::lock_guard lock(shared_->mutex);
    shared_->max_threads = std::max<std::size_t>({1, threads, max_threads});
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) Shared::add_worker(shared_);
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->ready.clear();
        shared_->timed.clear();
    }
    shared_->wake.notify_all();
}

void ThreadPoolExecutor::post(Task task) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->ready.push_back(std::move(task));
        if (shared_->idle < shared_->ready.size() && shared_->threads < shared_->max_threads)
            Shared::add_worker(shared_);
    }
    shared_->wake.notify_one();
}

void ThreadPoolExecutor::post_after(Millis delay, Task task) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->timed.push_back({std::chrono::steady_clock::now() + delay, shared_->seq++, std::move(task)});
    }
    shared_->wake.notify_all();
}

void ManualExecutor::post(Task task) { post_after(Millis(0), std::move(task)); }

void ManualExecutor::post_after(Millis delay, Task task) {
    std::lock_guard lock(mutex_);
    queue_.push_back({now_ + std::max(delay, Millis(0)), seq_++, std::move(task)});
}

bool ManualExecutor::pop_due(Task& out) {
    std::lock_guard lock(mutex_);
    auto best = queue_.end();
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if (it->due <= now_ && (best == queue_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)))
            best = it;
    if (best == queue_.end()) return false;
    out = std::move(best->task);
    queue_.erase(best);
    return true;
}

std::size_t ManualExecutor::run_until_idle() {
    std::size_t ran = 0;
    Task task;
    while (pop_due(task)) {
        task();
        ++ran;
    }
    return ran;
}

std::size_t ManualExecutor::advance(Millis by) {
    std::size_t ran = run_until_idle();
    Millis target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + by;
    }
    while (true) {
        {
            std::lock_guard lock(mutex_);
            Millis next = target;
            for (const auto& e : queue_) next = std::min(next, std::max(e.due, now_));
            now_ = next;
        }
        ran += run_until_idle();
        std::lock_guard lock(mutex_);
        if (now_ >= target) break;
    }
    return ran;
}

Millis ManualExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace wyvern::kit
