#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace wyvern::platform {

// Asks questions that may never come back (a look at a drive whose network share is gone) and
// waits for each answer only so long, counted from when the check begins. A question runs on a
// thread of its own, which is left to end whenever the system lets it. A question asked while its
// slot's last check still runs waits for that check's answer instead, within that check's bound,
// so a stalled drive holds one thread, not one a question, and answers "no" at once once its
// bound has passed.
class BoundedProbes {
public:
    BoundedProbes(std::size_t slots, std::chrono::milliseconds bound);

    // The check's answer (or that of the slot's check still running) when it came within the
    // bound; false when it did not, or when no thread could be started for it.
    bool answers(std::size_t slot, std::function<bool()> check);

private:
    struct Pending;
    std::chrono::milliseconds bound_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Pending>> slots_;
};

}  // namespace wyvern::platform
