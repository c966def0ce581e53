/*
 * Builds named frames of the launcher window, each from a fresh LauncherState that wires a
 * launcher view to fake services, manual executors and a path prompter. Its service fakes answer
 * instance folders, the Prism config and launcher locations with fixed strings. pack_of makes
 * packs of a chosen size. launcher_frame runs a setup on a new state and returns a frame whose
 * callback renders that state again on each call. launcher_frames lists five states, from a play
 * tab with a 37-mod pack to a smaller window with no bridges, no pack and a failed ping.
 */
#pragma once

// The launcher's window in several states as frames for the comparison of the two window
// hosts' pictures (kit_qt_pictures paints them with the Qt host, the Windows tests with the
// Windows host): fake services, manual executors, the committed test font. Every path the
// window shows is one string, so that both systems show the same text.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/launcher.hpp"
#include "kit/sample_frames.hpp"
#include "platform/text.hpp"  // fake_services.hpp uses it without including it
#include "support/fake_services.hpp"
#include "ui/render.hpp"

namespace wyvern::ui::frames {

namespace fs = std::filesystem;
using records::LauncherKind;

struct LauncherState {
    // The services and the context are made by member initialisers, so the constructor body can
    // wire them. The view is created there.
    std::shared_ptr<test::FakeServices> services = std::make_shared<test::FakeServices>();
    app::ContextPtr context = std::make_shared<app::Context>();
    std::shared_ptr<app::Launcher> view;

    LauncherState() {
        context->services = services;
        context->foreground = std::make_shared<kit::ManualExecutor>();
        context->background = std::make_shared<kit::ManualExecutor>();
        context->prompter = std::make_shared<kit::ManualPathPrompter>();
        // The instance lock is built from a default FileHandle.
        view = std::make_shared<app::Launcher>(app::Launcher{
            .data_dir = "C:/Users/player/AppData/Roaming/Wyvernholme SMP Launcher",
            .settings = {},
            .banner = std::nullopt,
            .pack = std::nullopt,
            .launchers = {},
            .instance_lock = main::InstanceLock(platform::FileHandle{}),
        });
        context->view = view;
        // Every argument except the name is ignored: the name "Wyvernholme" gives
        // ".../PrismLauncher/instances/Wyvernholme".
        services->on_instance_dir = [](const auto&, LauncherKind, const auto&, std::string_view name) {
            return std::optional<fs::path>("C:/Users/player/AppData/Roaming/PrismLauncher/instances/" + std::string(name));
        };
        services->on_read_prism_cfg = [](const fs::path&, std::string_view) {
            return std::optional<fs::path>("C:/Users/player/AppData/Roaming/PrismLauncher/instances");
        };
        // An undetected kind has no label. Any kind other than Prism or Official is checked
        // against the CurseForge install, and the label is built from the kind's debug_name.
        services->on_location_label = [](const app::DetectedLaunchers& d, LauncherKind k) -> std::optional<std::string> {
            const bool found = k == LauncherKind::Prism      ? d.prism.has_value()
                               : k == LauncherKind::Official ? d.official.has_value()
                                                             : d.curseforge.has_value();
            if (!found) return std::nullopt;
            return "C:\\Program Files\\" + std::string(records::debug_name(k)) + "\\launcher.exe";
        };
    }
    // Each true flag sets that install with paths under the fixed user folder. A false flag leaves
    // the field as it was, which is empty in a new state.
    void bridges(bool prism, bool official, bool curseforge) {
        const std::string root = "C:/Users/player/";
        if (prism) view->launchers.prism = prism::PrismInstall{root + "Prism/prismlauncher.exe", root + "PrismData"};
        if (official) view->launchers.official = bridge::OfficialLauncher{root + ".minecraft", root + "Minecraft/MinecraftLauncher.exe"};
        if (curseforge)
            view->launchers.curseforge =
                bridge::CurseForgeInstall{root + "CurseForge/CurseForge.exe", root + "curseforge", root + "curseforge/minecraft/Instances"};
    }
    void english() { view->settings.language = records::Language::English; }
    // Only the returned tree's root style gets the committed test font. The view itself is not
    // changed.
    kit::Element render() const {
        kit::Element tree = render_launcher_view(*view, context);
        tree.style().font_family = kit::frames::test_font;
        return tree;
    }
};

// `mods` plain mods "mod-N.jar" of N * 1,000,000 + 234,567 bytes, a resource pack and two
// optional mods.
inline records::Pack pack_of(int mods) {
    records::Pack p;
    p.kind = "wyvernholme-pack";
    // With the Spanish changelog and the fixed versions, every frame built from this pack shows
    // the same text. For example, mod-3.jar is 3 * 1,000,000 + 234,567 = 3,234,567 bytes.
    p.revision = 42;
    p.minecraft = "26.3";
    p.fabric = "0.20.1";
    p.changelog = "- Nuevas estructuras en el End\n- Menos lag en las granjas";
    p.resource_pack = records::ResourcePackFile{std::string(records::kDefaultResourcePackTarget), 12'345'678,
                                                std::string(64, 'a'), "0123456789abcdef0123456789abcdef01234567",
                                                "https://pack.test/rp.zip"};
    for (int i = 1; i <= mods; ++i)
        p.mods.push_back({"mod-" + std::to_string(i) + ".jar", static_cast<std::uint64_t>(i) * 1'000'000 + 234'567,
                          std::string(64, 'b'), "https://pack.test/m.jar", std::nullopt});
    // Shaders defaults on and the minimap defaults off, so both switch states appear. A pack of N
    // plain mods lists N + 2 mods in all.
    p.mods.push_back({"shaders.jar", 3'456'789, std::string(64, 'c'), "https://pack.test/o.jar",
                      records::OptionalMeta{"shaders", "Shaders (Complementary)", true}});
    p.mods.push_back({"minimap.jar", 1'234'567, std::string(64, 'c'), "https://pack.test/o.jar",
                      records::OptionalMeta{"minimap", "Minimapa", false}});
    return p;
}

inline kit::frames::SampleFrame launcher_frame(const char* name, int width, int height,
                                               const std::function<void(LauncherState&)>& setup,
                                               std::set<std::string> hovered = {}, std::map<std::string, float> scroll = {}) {
    // The state is held by a shared_ptr captured in the callback, so it outlives this call.
    // Hovered entries and scroll offsets are passed through unchanged, keyed by strings such as
    // "play-cta" and "settings-scroll".
    auto state = std::make_shared<LauncherState>();
    setup(*state);
    return {name, width, height, [state] { return state->render(); }, std::move(hovered), std::move(scroll)};
}

inline std::vector<kit::frames::SampleFrame> launcher_frames() {
    namespace launch = app::launch;
    namespace ping_state = app::ping_state;
    return {
        launcher_frame("launcher_play", 1100, 640,
                       [](LauncherState& s) {
                           s.bridges(true, true, false);
                           s.view->pack = pack_of(37);
                           s.view->ping = ping_state::Online{12, 50, 38};
                       }),
        // A tab and the play button hovered while a sync reports its progress.
        launcher_frame("launcher_play_busy_hover", 1100, 640,
                       [](LauncherState& s) {
                           s.english();
                           s.bridges(true, false, true);
                           s.view->pack = pack_of(12);
                           // The Busy status carries both a message and a progress fraction, here
                           // 0.36.
                           s.view->status = launch::Busy{"Descargando mods (5/14) mod-5.jar", 0.36f};
                           s.view->run_in_flight = true;
                       },
                       {"tab-settings", "play-cta"}),
        launcher_frame("launcher_installation_long_list", 1100, 640,
                       [](LauncherState& s) {
                           s.english();
                           s.bridges(false, true, false);
                           s.view->tab = app::Tab::Installation;
                           // 200 plain mods plus 2 optional make 202 rows, more than a 640 px
                           // window can show.
                           s.view->pack = pack_of(200);
                           s.view->status = launch::Busy{"Descargando mods (57/203) mod-57.jar", 0.28f};
                       }),
        launcher_frame("launcher_settings_confirm_en", 1100, 640,
                       [](LauncherState& s) {
                           s.english();
                           s.bridges(true, true, false);
                           s.view->tab = app::Tab::Settings;
                           s.view->pack = pack_of(30);
                           s.view->uninstall_confirm = true;
                       },
                       {}, {{"settings-scroll", 160}}),
        launcher_frame("launcher_no_bridge_small", 880, 560,
                       [](LauncherState& s) { s.view->ping = ping_state::Failed{}; }),
    };
}

}  // namespace wyvern::ui::frames
