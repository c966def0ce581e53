/*
 * Checks two executors. ManualExecutor runs only tasks that are due on a clock that moves when it
 * is told to. run_until_idle and advance return how many tasks ran, and a task posted by a running
 * task joins the same pass if it is already due. ThreadPoolExecutor runs tasks on worker threads
 * and holds delayed ones for at least their delay. When destroyed it drops still-queued tasks and
 * returns without waiting for a running one. With one thread it still starts a new task while
 * three earlier ones block.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/executor.hpp"

namespace wyvern::kit {
namespace {

using namespace std::chrono_literals;

TEST(ManualExecutor, RunsInTimeOrderOnlyAsTheClockMoves) {
    ManualExecutor ex;
    std::vector<std::string> log;
    ex.post_after(100ms, [&] { log.push_back("t100"); });
    ex.post_after(50ms, [&] {
        log.push_back("t50");
        ex.post([&] { log.push_back("posted at 50"); });
        ex.post_after(50ms, [&] { log.push_back("t100 later"); });
    });
    ex.post([&] { log.push_back("now-1"); });
    ex.post([&] { log.push_back("now-2"); });
    // Only the two plain posts run at time zero; both delayed tasks wait for the clock.
    EXPECT_EQ(ex.run_until_idle(), 2u);
    // Reaching 50 ms runs t50 and the task it posted at once. The two tasks due at 100 ms (one
    // posted for 100 ms, one for 50 + 50 ms) are still ahead.
    EXPECT_EQ(ex.advance(99ms), 2u);
    EXPECT_EQ(ex.now(), 99ms);
    ex.advance(1ms);
    // The two tasks due at 100 ms run in the order they were posted.
    EXPECT_EQ(log, (std::vector<std::string>{"now-1", "now-2", "t50", "posted at 50", "t100", "t100 later"}));
    EXPECT_EQ(ex.pending(), 0u);
}

TEST(ThreadPoolExecutor, RunsOffTheCallingThreadAndHonoursDelays) {
    ThreadPoolExecutor pool(2);
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> order;
    std::thread::id worker;
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration delayed{};
    // Long enough that a loaded machine still runs the plain post first.
    constexpr auto kDelay = 300ms;
    // The delayed task is posted first, so seeing 1 before 2 shows the pool orders tasks by due
    // time, not by posting order.
    pool.post_after(kDelay, [&] {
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
    // The predicate guards against spurious wakeups, and the 5 s limit turns a hang into a
    // failure.
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GE(delayed, kDelay);
}

TEST(ThreadPoolExecutor, DroppingThePoolDoesNotWaitForARunningJob) {
    struct Job {
        std::atomic<bool> started{false}, release{false}, finished{false}, queued_ran{false};
    };
    auto job = std::make_shared<Job>();
    // Held only by the queued task: it expires once the pool has let that task go.
    auto queued_token = std::make_shared<int>(0);
    // This expires only once the queued lambda, the token's sole owner, has been destroyed.
    std::weak_ptr<int> queued = queued_token;
    {
        // There is a single worker, and the first job occupies it, so the second task is still
        // queued when the pool goes out of scope.
        ThreadPoolExecutor pool(1, 1);
        pool.post([job] {
            job->started = true;
            // Bounded, so a pool that does wait ends the test with a failure instead of a hang.
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (!job->release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
            job->finished = true;
        });
        pool.post([job, token = std::move(queued_token)] { job->queued_ran = true; });
        while (!job->started) std::this_thread::sleep_for(1ms);
    }
    // The pool's scope has ended here while the first job is still looping.
    EXPECT_FALSE(job->finished) << "dropping the pool waited for the running job";
    EXPECT_TRUE(queued.expired()) << "the queued task outlived the pool";
    // Lets the orphaned first job finish; the shared Job keeps its flags alive after the pool is
    // gone.
    job->release = true;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!job->finished && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(job->finished);
    // The second task was dropped from the queue and never ran.
    EXPECT_FALSE(job->queued_ran);
}

TEST(ThreadPoolExecutor, ALongJobNeverKeepsANewOneWaiting) {
    // Three jobs block while the pool has one thread; the fourth must still start within 5 s.
    ThreadPoolExecutor pool(1);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto second_ran = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < 3; ++i)
        pool.post([release] {
            while (!release->load()) std::this_thread::sleep_for(1ms);
        });
    pool.post([second_ran] { second_ran->store(true); });
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!second_ran->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(second_ran->load());
    // Releases the blocked jobs before the pool is destroyed at the end of the test.
    release->store(true);
}

}  // namespace
}  // namespace wyvern::kit
