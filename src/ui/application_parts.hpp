#pragma once

// What the application does alike on each window host.
#include <memory>

#include "app/context.hpp"
#include "kit/element.hpp"
#include "main/startup.hpp"

namespace wyvern::ui {

inline constexpr const char* kOpenFailure = "No se pudo abrir Wyvernholme Launcher: ";

// The window exists before the view it shows: a window that cannot be made must fail before
// any detection, job or watchdog starts.
class DeferredRoot final : public kit::View {
public:
    void set(std::shared_ptr<kit::View> target) { target_ = std::move(target); }
    kit::Element render() override { return target_ ? target_->render() : kit::Element::box(); }

private:
    std::shared_ptr<kit::View> target_;
};

// The process ends without destructors (jobs may still run), so a staged build that was never
// installed would stay behind in the data folder: it goes once the run loop has ended.
void drop_staged_update(const app::ContextPtr& context);

// The run's context, made of the host's parts (services, executors, prompt, redraw and quit),
// kept for the life of the process (jobs and tasks may outlive the window), and the view built
// on it shown through the root.
app::ContextPtr start_view(main::StartupData startup, app::Context host, DeferredRoot& root);

}  // namespace wyvern::ui
