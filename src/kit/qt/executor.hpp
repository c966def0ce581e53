#pragma once

#include <memory>

#include "kit/executor.hpp"

namespace wyvern::kit::qt {

// The UI thread's executor, on the Qt event loop of the application.
class QtForegroundExecutor final : public Executor {
public:
    QtForegroundExecutor();
    ~QtForegroundExecutor() override;
    void post(Task task) override;
    void post_after(Millis delay, Task task) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wyvern::kit::qt
