#pragma once

#include <memory>

#include "kit/executor.hpp"

namespace wyvern::kit::win32 {

// The UI thread's executor: tasks and timers run on the message loop of the thread that made
// it (a hidden message-only window receives them). Post from any thread; drop it on its own.
class ForegroundExecutor final : public kit::Executor {
public:
    ForegroundExecutor();
    ~ForegroundExecutor() override;
    ForegroundExecutor(const ForegroundExecutor&) = delete;
    ForegroundExecutor& operator=(const ForegroundExecutor&) = delete;
    void post(Task task) override;
    void post_after(Millis delay, Task task) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The background executor on the system's thread pool. A job still running never holds up the
// end of the process, and dropping the executor lets its queued and timed tasks go without
// waiting for running ones.
class PoolExecutor final : public kit::Executor {
public:
    PoolExecutor();
    ~PoolExecutor() override;
    void post(Task task) override;
    void post_after(Millis delay, Task task) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace wyvern::kit::win32
