#include "kit/qt/executor.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

// A queued call crosses to the UI thread through Qt's own locks, which the thread sanitizer
// cannot see (Qt is not built with it): the hand-over is told to it, so what a job made before
// posting counts as seen by the task.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define WYVERN_HAND_OVER(p) __tsan_release(p)
#define WYVERN_TAKE_OVER(p) __tsan_acquire(p)
#else
#define WYVERN_HAND_OVER(p) ((void)(p))
#define WYVERN_TAKE_OVER(p) ((void)(p))
#endif

namespace wyvern::kit::qt {

struct QtForegroundExecutor::Impl {
    // Lives on the UI thread; queued calls and timers are tied to it.
    QObject context;
};

QtForegroundExecutor::QtForegroundExecutor() : impl_(std::make_unique<Impl>()) {}
QtForegroundExecutor::~QtForegroundExecutor() = default;

void QtForegroundExecutor::post(Task task) {
    QObject* context = &impl_->context;
    WYVERN_HAND_OVER(context);
    QMetaObject::invokeMethod(
        context,
        [context, task = std::move(task)] {
            WYVERN_TAKE_OVER(context);
            task();
        },
        Qt::QueuedConnection);
}

void QtForegroundExecutor::post_after(Millis delay, Task task) {
    // Timers must start on the UI thread, so hop there first.
    QObject* context = &impl_->context;
    WYVERN_HAND_OVER(context);
    QMetaObject::invokeMethod(
        context,
        [context, delay, task = std::move(task)]() mutable {
            WYVERN_TAKE_OVER(context);
            QTimer::singleShot(static_cast<int>(delay.count()), context, [task = std::move(task)] { task(); });
        },
        Qt::QueuedConnection);
}

}  // namespace wyvern::kit::qt
