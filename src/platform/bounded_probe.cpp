#include "platform/bounded_probe.hpp"

#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

namespace wyvern::platform {

struct BoundedProbes::Pending {
    std::chrono::steady_clock::time_point deadline;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool answer = false;
};

BoundedProbes::BoundedProbes(std::size_t slots, std::chrono::milliseconds bound) : bound_(bound), slots_(slots) {}

bool BoundedProbes::answers(std::size_t slot, std::function<bool()> check) {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        if (slot >= slots_.size()) return false;
        if (const auto& last = slots_[slot]) {
            std::lock_guard last_lock(last->mutex);
            if (!last->done) pending = last;
        }
        if (!pending) {
            pending = std::make_shared<Pending>();
            pending->deadline = std::chrono::steady_clock::now() + bound_;
            try {
                std::thread([pending, check = std::move(check)] {
                    const bool answer = check();
                    std::lock_guard done_lock(pending->mutex);
                    pending->done = true;
                    pending->answer = answer;
                    pending->ended.notify_all();
                }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            slots_[slot] = pending;
        }
    }
    std::unique_lock wait(pending->mutex);
    return pending->ended.wait_until(wait, pending->deadline, [&] { return pending->done; }) && pending->answer;
}

}  // namespace wyvern::platform
