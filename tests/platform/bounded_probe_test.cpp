#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/bounded_probe.hpp"
#include "support/eventually.hpp"

namespace wyvern::platform {
namespace {

using namespace std::chrono_literals;

// A check that hangs until released, as a look at a vanished share does.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> entered{0};
    std::atomic<int> left{0};

    bool wait_then(bool answer) {
        ++entered;
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open; });
        ++left;
        return answer;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

TEST(BoundedProbe, AStalledCheckIsNoAnswerAndHoldsItsSlotUntilItEnds) {
    BoundedProbes probes(3, 200ms);
    EXPECT_TRUE(probes.answers(0, [] { return true; }));
    EXPECT_FALSE(probes.answers(1, [] { return false; }));
    EXPECT_FALSE(probes.answers(7, [] { return true; })) << "a slot that is not there";

    auto gate = std::make_shared<Gate>();
    EXPECT_FALSE(probes.answers(2, [gate] { return gate->wait_then(true); }));
    // Past its bound, the hanging check answers for its slot at once, without a second thread;
    // the other slots go on.
    std::atomic<int> asked{0};
    EXPECT_FALSE(probes.answers(2, [&] { return ++asked, true; }));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(probes.answers(0, [] { return true; }));

    gate->release();
    ASSERT_TRUE(test::eventually([&] { return gate->left == 1; }, 10s));
    ASSERT_TRUE(test::eventually([&] { return probes.answers(2, [] { return true; }); }, 10s));
    EXPECT_EQ(gate->entered, 1);
}

// Two threads looking at one drive at once share the look and its answer.
TEST(BoundedProbe, AQuestionAskedWhileItsSlotsCheckRunsWaitsForThatAnswer) {
    BoundedProbes probes(1, 60s);
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> first{false};
    std::thread asker([&] { first = probes.answers(0, [gate] { return gate->wait_then(true); }); });
    // Not an assertion: both threads are joined below, which the opened gate lets end.
    EXPECT_TRUE(test::eventually([&] { return gate->entered == 1; }, 10s));
    std::thread opener([gate] {
        std::this_thread::sleep_for(100ms);
        gate->release();
    });
    EXPECT_TRUE(probes.answers(0, [] { return true; }));
    asker.join();
    opener.join();
    EXPECT_TRUE(first);
}

}  // namespace
}  // namespace wyvern::platform
