#pragma once

#include <cstdint>
#include <string>

#include "app/launcher.hpp"
#include "kit/element.hpp"

namespace wyvern::ui {

// The whole window's element tree, built anew from the view on every frame. Reads the view
// and changes nothing; clickable elements register the view's handlers through the context.
kit::Element render_launcher_view(const app::Launcher& view, const app::ContextPtr& context);

// The page of the view's tab (Play, Installation, Patch Notes or Settings), with its play card.
kit::Element render_page(const app::Launcher& view, const app::ContextPtr& context);
kit::Element render_settings_tab(const app::Launcher& view, const app::ContextPtr& context);
// The strip at the bottom of every page: bridge, instance, status line, the primary button
// and, while a run reports a fraction, the progress bar.
kit::Element render_play_card(const app::Launcher& view, const app::ContextPtr& context);

// A byte count in megabytes of 1,000,000 with one decimal digit, "12.3 MB"; never below
// `floor` megabytes.
std::string megabytes_text(std::uint64_t bytes, double floor = 0);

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
