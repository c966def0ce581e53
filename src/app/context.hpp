#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/services.hpp"
#include "kit/executor.hpp"
#include "kit/path_prompt.hpp"

namespace wyvern::app {

struct Launcher;
using Clock = std::chrono::steady_clock;

// The window's handle on the view and on what the view's code may use: the UI thread's
// executor and the background pool, the back end, the system's path prompt, the redraw and
// quit requests and the monotonic clock. Made once by the application (or by a test) and
// shared; tasks hold it weakly, so a queue that is never run keeps nothing alive.
struct Context {
    std::shared_ptr<Services> services;
    std::shared_ptr<kit::Executor> foreground;
    std::shared_ptr<kit::Executor> background;
    std::shared_ptr<kit::PathPrompter> prompter;
    // Marks the view for redraw: the next frame is built from its state.
    std::function<void()> request_redraw = [] {};
    // Ends the application's run loop after the work in hand.
    std::function<void()> quit = [] {};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // The one view, once built.
    std::weak_ptr<Launcher> view;
};
using ContextPtr = std::shared_ptr<Context>;

}  // namespace wyvern::app
