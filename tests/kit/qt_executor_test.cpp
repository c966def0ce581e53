/*
 * Posts one immediate task and one 10 ms timer task to QtForegroundExecutor from a second thread,
 * then pumps Qt events here to check that both ran and that the immediate one ran on this thread.
 */
#include <thread>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "kit/qt/executor.hpp"
#include "kit/qt/harness.hpp"

namespace wyvern::kit::qt {
namespace {

using namespace std::chrono_literals;

TEST(QtForegroundExecutor, RunsPostsFromOtherThreadsOnTheUiThread) {
    testing::ensure_application();
    QtForegroundExecutor fg;
    std::thread::id ran_on;
    bool timer_ran = false;
    std::thread t([&] {
        fg.post([&] { ran_on = std::this_thread::get_id(); });
        fg.post_after(10ms, [&] { timer_ran = true; });
    });
    t.join();
    // Events are pumped in 10 ms slices until both tasks have run or 5 s pass, so a task that
    // never runs fails the checks below instead of hanging the test.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((!timer_ran || ran_on == std::thread::id()) && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(timer_ran);
}

}  // namespace
}  // namespace wyvern::kit::qt
