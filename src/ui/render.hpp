#pragma once

#include "app/launcher.hpp"
#include "ui/kit/element.hpp"

namespace wyvern::ui {

// The whole window's element tree, built anew from the view on every frame. Reads the view
// and changes nothing; clickable elements register the view's handlers through the context.
kit::Element render_launcher_view(const app::Launcher& view, const app::ContextPtr& context);

// The window's root view: renders the launcher view through the function above.
class LauncherRoot final : public kit::View {
public:
    LauncherRoot(std::shared_ptr<app::Launcher> view, app::ContextPtr context)
        : view_(std::move(view)), context_(std::move(context)) {}
    kit::Element render() override { return render_launcher_view(*view_, context_); }
    [[nodiscard]] const std::shared_ptr<app::Launcher>& view() const { return view_; }

private:
    std::shared_ptr<app::Launcher> view_;
    app::ContextPtr context_;
};

}  // namespace wyvern::ui
