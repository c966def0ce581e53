#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace wyvern::platform {

namespace detail {
struct DetachedWork {
    virtual ~DetachedWork() = default;
    virtual void run() = 0;
};
void start_detached(std::unique_ptr<DetachedWork> work);
}  // namespace detail

// Runs `work` (which may be move-only) on a thread that nobody joins. Throws std::system_error
// when no thread can be had, as std::thread does.
//
// The thread is detached from its creation on. mingw's thread library frees a thread's record when
// the thread is detached after its function has returned, while the thread's exit, still to come,
// marks that record as its own: a thread started next on the reused record then never runs its
// function, or runs it on a null argument. A std::thread can only be detached once it has started.
template <class F>
void start_detached(F&& work) {
    struct Work final : detail::DetachedWork {
        std::decay_t<F> function;
        explicit Work(F&& f) : function(std::forward<F>(f)) {}
        void run() override { function(); }
    };
    detail::start_detached(std::make_unique<Work>(std::forward<F>(work)));
}

}  // namespace wyvern::platform
