#pragma once

#include <functional>
#include <memory>

#include "app/context.hpp"
#include "main/startup.hpp"
#include "platform/error.hpp"

namespace wyvern::ui {

inline constexpr int kWindowWidth = 1100;
inline constexpr int kWindowHeight = 640;
inline constexpr int kWindowMinWidth = 880;
inline constexpr int kWindowMinHeight = 560;
inline constexpr const char* kWindowTitle = "Wyvernholme Launcher";

// Where the first window goes on a display of the given size: the window's size clamped to
// the display and centred on it. Without a display: at (0, 0) with the full size.
struct Bounds {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};
struct DisplayArea {
    int x = 0, y = 0, width = 0, height = 0;
};
Bounds initial_window_bounds(const std::optional<DisplayArea>& display);

}  // namespace wyvern::ui

namespace wyvern::kit {
class View;
namespace qt {
class Window;
}  // namespace qt
}  // namespace wyvern::kit

namespace wyvern::ui {

// Makes the native window around a root view (not shown yet); a test can make it fail.
using WindowFactory = std::function<Result<kit::qt::Window*>(std::shared_ptr<kit::View> root)>;
// The real one: the window's options, its bounds on the primary display, a native window.
Result<kit::qt::Window*> create_main_window(std::shared_ptr<kit::View> root);

// Runs the GUI application with the launcher's one window and returns once it has quit.
// The process should end right after, without static destructors: background jobs may still
// be running on the pool.
void run_application(main::StartupData startup);
// The same with a chosen window factory and services (tests).
void run_application(main::StartupData startup, std::shared_ptr<app::Services> services, WindowFactory factory);

}  // namespace wyvern::ui
