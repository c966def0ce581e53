#pragma once

// The median and the fastest of a step run many times, in microseconds: the frame benchmarks
// of both window hosts time alike (and the Windows ones have no benchmark library).
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace wyvern::bench {

struct Timing {
    double median_us = 0, fastest_us = 0;
};

inline Timing timed(int iterations, const std::function<void()>& step) {
    std::vector<double> us;
    for (int i = 0; i < iterations; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.front()};
}

}  // namespace wyvern::bench
