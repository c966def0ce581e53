#include "kit/qt/executor.hpp"

#include <deque>
#include <mutex>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

namespace wyvern::kit::qt {

// Tasks wait in a queue of our own and Qt only carries a pointer across. Qt frees a queued
// call's functor on whichever thread drops the last reference to it, which can be the posting
// worker after the UI thread ran it: a task (and what it captured) must never be freed there.
// The queue's lock is also the hand-over the thread sanitizer sees, which Qt's locks are not.
struct QtForegroundExecutor::Impl {
    // Lives on the UI thread; queued calls and timers are tied to it.
    QObject context;
    std::mutex mutex;
    std::deque<Task> queue;

    void run_next() {
        Task task;
        {
            std::lock_guard lock(mutex);
            if (queue.empty()) return;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
    }
};

QtForegroundExecutor::QtForegroundExecutor() : impl_(std::make_unique<Impl>()) {}
QtForegroundExecutor::~QtForegroundExecutor() = default;

void QtForegroundExecutor::post(Task task) {
    Impl* impl = impl_.get();
    {
        std::lock_guard lock(impl->mutex);
        impl->queue.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(&impl->context, [impl] { impl->run_next(); }, Qt::QueuedConnection);
}

void QtForegroundExecutor::post_after(Millis delay, Task task) {
    // Timers must start on the UI thread, so hop there first.
    Impl* impl = impl_.get();
    post([impl, delay, task = std::move(task)]() mutable {
        QTimer::singleShot(static_cast<int>(delay.count()), &impl->context, [task = std::move(task)] { task(); });
    });
}

}  // namespace wyvern::kit::qt
