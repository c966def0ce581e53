#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "pack/refresh_lock.hpp"

namespace wyvern::pack {
namespace {

TEST(BreakableMutex, ExceptionThroughAHolderBreaksItForGood) {
    BreakableMutex mutex;
    {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
    }
    EXPECT_FALSE(mutex.is_broken());  // an ordinary exit leaves it usable

    EXPECT_THROW(
        {
            auto guard = mutex.lock();
            throw std::runtime_error("fault");
        },
        std::runtime_error);
    EXPECT_TRUE(mutex.is_broken());
    EXPECT_FALSE(mutex.lock());
    EXPECT_FALSE(mutex.lock());  // and the failed attempt did not leave it held
}

TEST(BreakableMutex, ExceptionAlreadyInFlightDoesNotBreakIt) {
    // A holder taken during unwinding (in a destructor) that leaves normally is not a fault.
    BreakableMutex mutex;
    struct TakesLockOnUnwind {
        BreakableMutex& m;
        ~TakesLockOnUnwind() { auto g = m.lock(); }
    };
    try {
        TakesLockOnUnwind t{mutex};
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(mutex.is_broken());
}

TEST(BreakableMutex, SecondHolderWaitsForTheFirst) {
    BreakableMutex mutex;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    auto work = [&] {
        auto guard = mutex.lock();
        int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --inside;
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace wyvern::pack
