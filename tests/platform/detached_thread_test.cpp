#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/detached_thread.hpp"

namespace wyvern::platform {
namespace {

using namespace std::chrono_literals;

// Keeps every core busy, so that a thread is often preempted while it ends: the moment a thread
// library can take an ending thread's record for the next thread's.
class BusyCores {
public:
    BusyCores() {
        const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            spinners_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& spinner : spinners_) spinner.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

// Each start is waited for before the next, so the thread before it is still ending then.
TEST(DetachedThread, EveryStartRunsItsOwnWorkWhileTheThreadBeforeItEnds) {
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        int ran = -1;
    };
    // Shared with the threads: one that runs late must not outlive what it writes to.
    const auto seen = std::make_shared<Seen>();
    const BusyCores busy;
    for (int i = 0; i < 400; ++i) {
        // Move-only work, as the executors hand over.
        start_detached([seen, own = std::make_unique<int>(i)] {
            std::lock_guard lock(seen->mutex);
            seen->ran = *own;
            seen->changed.notify_all();
        });
        std::unique_lock lock(seen->mutex);
        ASSERT_TRUE(seen->changed.wait_for(lock, 10s, [&] { return seen->ran == i; }))
            << "start " << i << " has not run; the last that ran: " << seen->ran;
    }
}

}  // namespace
}  // namespace wyvern::platform
