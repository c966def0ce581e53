#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace wyvern::test {

// Polls `done` until it holds; false once `limit` has passed without it. What another process
// or a delayed command does is only seen later; the limit only keeps a broken build from hanging
// the suite.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

}  // namespace wyvern::test
