#include "platform/bounded_probe.hpp"

#include <condition_variable>
#include <system_error>
#include <utility>

#include "platform/detached_thread.hpp"

namespace wyvern::platform {

namespace {

// How long a thread may take to begin: Windows holds a new thread back while another one loads a
// DLL, which the window's start does for seconds. That wait is not the drive's.
constexpr std::chrono::seconds kStartLimit{30};

}  // namespace

struct BoundedProbes::Pending {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::chrono::steady_clock::time_point deadline;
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
            try {
                start_detached([pending, bound = bound_, check = std::move(check)] {
                    {
                        std::lock_guard start_lock(pending->mutex);
                        pending->started = true;
                        pending->deadline = std::chrono::steady_clock::now() + bound;
                        pending->changed.notify_all();
                    }
                    const bool answer = check();
                    std::lock_guard done_lock(pending->mutex);
                    pending->done = true;
                    pending->answer = answer;
                    pending->changed.notify_all();
                });
            } catch (const std::system_error&) {
                return false;
            }
            slots_[slot] = pending;
        }
    }
    std::unique_lock wait(pending->mutex);
    if (!pending->changed.wait_for(wait, kStartLimit, [&] { return pending->started; })) return false;
    return pending->changed.wait_until(wait, pending->deadline, [&] { return pending->done; }) && pending->answer;
}

}  // namespace wyvern::platform
