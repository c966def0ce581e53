// The Windows host's executors: the UI thread's on the message loop, the background one on
// the system thread pool.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "kit/win32/executor.hpp"

namespace wyvern::kit::win32 {
namespace {

using namespace std::chrono_literals;

// Runs the thread's messages until `done` or the time is up.
void pump_until(const std::function<bool()>& done, std::chrono::milliseconds at_most = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + at_most;
    MSG msg;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TEST(ForegroundExecutor, RunsPostsFromOtherThreadsOnTheLoopInOrderAndTimersAfterTheirDelay) {
    ForegroundExecutor fg;
    std::vector<std::string> log;
    std::vector<std::thread::id> threads;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    std::thread other([&] {
        fg.post_after(Millis(150), [&] {
            waited = std::chrono::steady_clock::now() - start;
            log.push_back("timer");
            threads.push_back(std::this_thread::get_id());
        });
        fg.post([&] {
            log.push_back("first");
            threads.push_back(std::this_thread::get_id());
        });
        fg.post([&] { log.push_back("second"); });
    });
    other.join();
    pump_until([&] { return log.size() == 3; });
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "timer"}));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], std::this_thread::get_id());
    EXPECT_GE(waited, 150ms);
}

TEST(ForegroundExecutor, WhatWasNotRunWhenItIsDroppedNeverRuns) {
    bool ran = false;
    {
        ForegroundExecutor fg;
        fg.post([&] { ran = true; });
        fg.post_after(Millis(10), [&] { ran = true; });
    }
    pump_until([] { return false; }, 300ms);
    EXPECT_FALSE(ran);
}

TEST(PoolExecutor, RunsOffTheCallingThreadHonoursDelaysAndALongJobKeepsNoneWaiting) {
    PoolExecutor pool;
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> order;
    std::thread::id worker;
    auto release = std::make_shared<std::atomic<bool>>(false);
    // A job that holds its thread until the end does not hold the others up.
    pool.post([release] {
        while (!release->load()) std::this_thread::sleep_for(1ms);
    });
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration delayed{};
    pool.post_after(Millis(300), [&] {
        std::lock_guard l(m);
        delayed = std::chrono::steady_clock::now() - start;
        order.push_back(2);
        cv.notify_all();
    });
    pool.post([&] {
        std::lock_guard l(m);
        worker = std::this_thread::get_id();
        order.push_back(1);
        cv.notify_all();
    });
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, 5s, [&] { return order.size() == 2; }));
    release->store(true);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GE(delayed, 300ms);
}

TEST(PoolExecutor, DroppingItLetsTimedTasksGo) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    {
        PoolExecutor pool;
        pool.post_after(Millis(50), [ran] { ran->store(true); });
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(ran->load());
}

}  // namespace
}  // namespace wyvern::kit::win32
