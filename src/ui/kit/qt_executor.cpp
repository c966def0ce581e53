#include "ui/kit/executor.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>


namespace wyvern::ui::kit {

struct QtForegroundExecutor::Impl {
    // Lives on the UI thread; queued calls and timers are tied to it.
    QObject context;
};

QtForegroundExecutor::QtForegroundExecutor() : impl_(std::make_unique<Impl>()) {}
QtForegroundExecutor::~QtForegroundExecutor() = default;

void QtForegroundExecutor::post(Task task) {
    QMetaObject::invokeMethod(&impl_->context, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtForegroundExecutor::post_after(Millis delay, Task task) {
    // Timers must start on the UI thread, so hop there first.
    QObject* context = &impl_->context;
    QMetaObject::invokeMethod(
        context,
        [context, delay, task = std::move(task)]() mutable {
            QTimer::singleShot(static_cast<int>(delay.count()), context, [task = std::move(task)] { task(); });
        },
        Qt::QueuedConnection);
}

}  // namespace wyvern::ui::kit
