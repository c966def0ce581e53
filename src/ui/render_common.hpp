#pragma once

// Small pieces shared by the render files of the window.
#include <filesystem>
#include <string>
#include <string_view>

#include "app/handlers.hpp"
#include "app/launcher.hpp"
#include "kit/element.hpp"
#include "ui/style_kit.hpp"

namespace wyvern::ui::render {

using app::Launcher;
using app::LauncherKind;
using kit::Element;
using kit::px;
using kit::rgb;

// Lengths given in rem, in px.
constexpr float rems(float v) { return v * kit::rem_px; }

inline constexpr std::uint32_t good_colour = 0x52CC4B;
inline constexpr std::uint32_t error_colour = 0xE35B5B;
inline constexpr std::uint32_t action_colour = 0xE0A538;
inline constexpr std::uint32_t secondary_text = 0xA8A8A8;
inline constexpr std::uint32_t muted_text = 0x737373;

// Spanish or English, by the view's language setting.
inline std::string_view tr(const Launcher& view, std::string_view spanish, std::string_view english) {
    return app::tr(view.settings, spanish, english);
}

// The embedded icon of a bridge.
std::string_view bridge_icon(LauncherKind kind);

// A path as text for the user: anything that is not valid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A text box of the given size and weight, inheriting everything else.
Element text(std::string content, float size, int weight, std::uint32_t colour);

// A full-width horizontal line.
Element hline(float height, std::uint32_t colour);

// A square icon box with a status dot over the icon's lower right corner.
Element icon_with_dot(std::string_view icon, float box_size, float icon_size, std::uint32_t dot);

// "Verify & Repair" and "Latest Log" side by side, as the Installation and Settings pages
// show them.
Element repair_and_log_buttons(const Launcher& view, const app::ContextPtr& context, std::string repair_id,
                               ButtonStyle repair_style, std::string log_id);

// Gives the element the click handler its id has in the view's id table.
Element clickable(Element element, const app::ContextPtr& context);

// A button whose handler refuses while the view is busy takes clicks only while it is not;
// meanwhile it stays drawn, dimmed, with its cursor and hover look.
Element clickable_unless_busy(Element button, const Launcher& view, const app::ContextPtr& context);

}  // namespace wyvern::ui::render
