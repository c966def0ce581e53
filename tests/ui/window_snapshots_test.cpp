// Key states of the whole window, painted offscreen at the first and the smallest window
// size with the machine's fonts. They are looked at by a person, not compared by pixel:
// with WYVERN_SNAPSHOT_DIR set the PNGs are written there, otherwise only into memory. Each
// render also checks that the key controls lie inside the window.
#include <cstdlib>

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "launcher_scene.hpp"
#include "support/layout_audit.hpp"

namespace wyvern::ui::testing {
namespace {

namespace launch = app::launch;
namespace update_state = app::update_state;
namespace ping_state = app::ping_state;

// A made-up landscape for the hero: sky over hills.
fs::path write_banner(const fs::path& folder) {
    // The ellipses are centred below the 900 px bottom edge (y 1000 and 1050, with radii 400 and
    // 420), so only their tops show, from y 600 and 630.
    QImage img(1600, 900, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, QColor(0x4A, 0x7F, 0xC0));
    sky.setColorAt(1, QColor(0xE8, 0xC0, 0x80));
    p.fillRect(img.rect(), sky);
    p.setBrush(QColor(0x3C, 0x6E, 0x2A));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(400, 1000), 700, 400);
    p.drawEllipse(QPointF(1300, 1050), 800, 420);
    p.end();
    const fs::path path = folder / "banner.png";
    img.save(QString::fromStdString(path.string()));
    return path;
}

// Three optional mods, one more than the golden test's packs, with the zoom mod enabled.
PackShape full_pack(int mods) {
    PackShape p;
    p.mods = mods;
    p.changelog = "- Nuevas estructuras en el End\n- Menos lag en las granjas\n- Zoom opcional";
    p.optional = {{"shaders", "Shaders (Complementary)", true, 3'456'789},
                  {"minimap", "Minimapa", false, 1'234'567},
                  {"zoom", "Zoom suave", true, 50'000}};
    return p;
}

// An 80-character server address.
const std::string long_server = "survival-eu-west-01.play.wyvernholme-community-network.example.org.mc-host:25565";

// Prism Launcher detected, a pack of `mods` mods shaped by `shape`, an ordinary server status.
void prism_pack(Scene& s, int mods, const std::function<void(PackShape&)>& shape) {
    // shape runs after full_pack's defaults and before make_pack, so it can override any field.
    s.set_bridges(true, false, false);
    PackShape p = full_pack(mods);
    shape(p);
    s.v().pack = make_pack(p);
    s.v().ping = ping_state::Online{45, 100, 85};
}

// hover names an id to hover, and an empty string means none. tooltip also fires the tooltip
// timer, but only after that hover succeeds.
struct Snapshot {
    const char* name;
    std::function<void(Scene&)> setup;
    const char* hover = "";
    bool tooltip = false;
};

// Tests are named by the case.
void PrintTo(const Snapshot& c, std::ostream* os) { *os << c.name; }

// The same setups feed the PNG test, the layout-rule test and the scroll test, which finds its
// cases by name.
const Snapshot snapshots[] = {
    {"play_update_available_es",
     [](Scene& s) {
         s.set_bridges(true, true, false);
         s.v().pack = make_pack(full_pack(37));
         // The banner goes into the scene's own folder.
         s.v().banner = write_banner(s.dir.path());
         s.v().ping = ping_state::Online{12, 50, 38};
         s.available(0, 3, 0);
     }},
    {"play_nothing_en",
     [](Scene& s) {
         s.english();
         s.v().ping = ping_state::Failed{};
         s.v().update = update_state::UpToDate{};
     },
     "feed-install"},
    {"play_pack_pending_launching_es",
     [](Scene& s) {
         s.set_bridges(true, false, false);
         s.v().pack = make_pack(full_pack(20));
         // Makes the installed pack count as older than the offered one.
         s.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
         s.v().status = launch::Launching{};
         s.v().ping = ping_state::Online{0, 20, 5};
     }},
    {"installation_long_list_busy_en",
     [](Scene& s) {
         s.english();
         s.v().tab = app::Tab::Installation;
         s.set_bridges(false, true, false);
         s.v().pack = make_pack(full_pack(200));
         s.v().status = launch::Busy{"Descargando mods (57/203) mod-57.jar", 0.28f};
         // Places instances under the data folder, with the same shape as in the golden test.
         s.services->on_instance_dir = [](const auto&, LauncherKind, const fs::path& data, std::string_view name) {
             return std::optional<fs::path>(data / "instances" / std::string(name));
         };
     }},
    {"installation_no_pack_es",
     [](Scene& s) {
         s.v().tab = app::Tab::Installation;
         s.set_bridges(false, false, true);
         s.v().status = launch::Error{"No se pudo abrir CurseForge: Permission denied (os error 13)"};
     },
     "inst-repair"},
    {"notes_check_failed_en",
     [](Scene& s) {
         s.english();
         s.v().tab = app::Tab::PatchNotes;
         s.set_bridges(true, false, false);
         s.v().pack = make_pack(full_pack(10));
         s.v().update = update_state::Failed{"Tipo de manifiesto inválido"};
     },
     "top-retry-update", true},
    {"settings_confirm_en",
     [](Scene& s) {
         s.english();
         s.v().tab = app::Tab::Settings;
         s.set_bridges(true, true, false);
         s.v().pack = make_pack(full_pack(30));
         s.v().uninstall_confirm = true;
         s.v().settings.optional_mods = {{"minimap", true}};
         // CurseForge gets no label; every other launcher gets a Program Files path built from its
         // debug name.
         s.services->on_location_label = [](const auto&, LauncherKind k) -> std::optional<std::string> {
             if (k == LauncherKind::CurseForge) return std::nullopt;
             return std::string("C:\\Program Files\\") + std::string(records::debug_name(k)) + "\\launcher.exe";
         };
     }},
    {"settings_nothing_es",
     [](Scene& s) {
         s.v().tab = app::Tab::Settings;
         s.v().settings.memory_gb = 7;
         s.v().settings.auto_connect = false;
         s.v().status = launch::Info{"Puente activo cambiado a Prism Launcher"};
     },
     "bridge-Official", true},
    {"settings_running_es",
     [](Scene& s) {
         s.v().tab = app::Tab::Settings;
         s.set_bridges(true, true, true);
         s.v().settings.preferred_launcher = LauncherKind::Official;
         s.v().pack = make_pack(full_pack(5));
         s.v().status = launch::Running{};
         s.v().update = update_state::Installing{};
     },
     "bridge-Official"},
    {"play_running_update_busy_en",
     [](Scene& s) {
         s.english();
         s.set_bridges(false, false, true);
         s.v().pack = make_pack(full_pack(3));
         s.v().status = launch::Running{};
         s.available(1, 0, 0);
         s.v().ping = ping_state::Online{3, 20, 42};
     },
     "server-ping"},
    {"play_long_texts_en",
     [](Scene& s) {
         s.english();
         prism_pack(s, 12, [](PackShape& p) { p.server = long_server; });
         s.v().status = launch::Info{
             "Prism Launcher linked: /home/player/Applications/PrismLauncher-Linux-x86_64/usr/bin/prismlauncher"};
     }},
    {"play_pack_banner_idle_long_server_es",
     [](Scene& s) {
         prism_pack(s, 12, [](PackShape& p) { p.server = long_server; });
         s.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
     }},
    {"notes_long_changelog_es",
     [](Scene& s) {
         s.v().tab = app::Tab::PatchNotes;
         prism_pack(s, 12, [](PackShape& p) {
             p.changelog = "";
             for (int i = 1; i <= 40; ++i)
                 *p.changelog += "- Cambio número " + std::to_string(i) + " de esta revisión del pack\n";
         });
     }},
    {"installation_twelve_mods_es",
     [](Scene& s) {
         s.v().tab = app::Tab::Installation;
         prism_pack(s, 12, [](PackShape& p) { p.optional.clear(); });
     }},
};

class WindowSnapshot : public ::testing::TestWithParam<std::tuple<Snapshot, std::pair<int, int>>> {};

TEST_P(WindowSnapshot, PaintsWithTheControlsInside) {
    const auto& [shot, size] = GetParam();
    const auto [w, h] = size;
    Scene s;
    // A fixed instances folder, so the layout does not depend on how long the machine's
    // temporary folder's path is.
    s.services->on_read_prism_cfg = [](const fs::path&, std::string_view) {
        return std::optional<fs::path>("C:\\Users\\Player\\AppData\\Roaming\\PrismLauncher\\instances");
    };
    shot.setup(s);
    // The driver is sized to the case's window, and the image and layout below come from its
    // current frame.
    kit::qt::testing::WindowDriver driver(s.root(), w, h);
    // Where the small window shows the hovered element only after scrolling, it is not hovered.
    if (*shot.hover && driver.hover(shot.hover) && shot.tooltip) driver.window().fire_tooltip_timer();
    const QImage image = driver.grab();
    ASSERT_EQ(image.width(), w);
    // Each of these ids must exist and lie inside the window with 0.5 px of slack on the right and
    // bottom, so a right edge at 880.4 passes at width 880.
    for (const char* id : {"sidebar-bridge", "side-folder", "server-ping", "tab-settings", "play-cta", "strip-bridge-box"}) {
        const kit::LayoutNode* n = driver.frame().layout.find(id);
        ASSERT_NE(n, nullptr) << id;
        EXPECT_TRUE(n->box.x >= 0 && n->box.right() <= static_cast<float>(w) + 0.5f && n->box.y >= 0 &&
                    n->box.bottom() <= static_cast<float>(h) + 0.5f)
            << id << " at " << n->box.x << "," << n->box.y << " " << n->box.w << "x" << n->box.h;
    }
    if (const char* out = std::getenv("WYVERN_SNAPSHOT_DIR")) {
        // For example, play_nothing_en_880x560.png.
        const std::string file = std::string(out) + "/" + shot.name + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        EXPECT_TRUE(kit::qt::testing::save_png(image, file)) << file;
    }
}

std::string snapshot_name(const ::testing::TestParamInfo<WindowSnapshot::ParamType>& info) {
    // The width alone separates the two sizes, giving for example play_nothing_en_1100. With 14
    // cases and 2 sizes there are 28 tests.
    return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param).first);
}

INSTANTIATE_TEST_SUITE_P(States, WindowSnapshot,
                         ::testing::Combine(::testing::ValuesIn(snapshots),
                                            ::testing::Values(std::pair<int, int>{1100, 640},
                                                              std::pair<int, int>{880, 560})),
                         snapshot_name);

// Every state, in both languages, at the smallest, a middle and the first window size: every
// text and clickable element whole, uncovered and inside its boxes; what does not fit scrolls.
class WindowRule
    : public ::testing::TestWithParam<std::tuple<Snapshot, std::pair<int, int>, records::Language>> {};

TEST_P(WindowRule, EveryControlAndTextIsWhole) {
    const auto& [shot, size, language] = GetParam();
    Scene s;
    s.services->on_read_prism_cfg = [](const fs::path&, std::string_view) {
        return std::optional<fs::path>("C:\\Users\\Player\\AppData\\Roaming\\PrismLauncher\\instances");
    };
    shot.setup(s);
    // Set after setup, so it overrides s.english(). The case's _es or _en suffix then describes
    // only the setup.
    s.v().settings.language = language;
    kit::qt::testing::WindowDriver driver(s.root(), size.first, size.second);
    // Hovered where it shows without scrolling: a hover changes colours, never the layout.
    if (*shot.hover) driver.hover(shot.hover);
    // Each fault string from the audit becomes a separate failure, so every fault is reported.
    for (const std::string& fault : test::audit_layout(driver.frame().layout)) ADD_FAILURE() << fault;
}

// What does not fit scrolls: wheeled to its end, each scrolling box shows its lowest text.
TEST(WindowRule, WhatDoesNotFitScrollsToItsEnd) {
    // Each of these states must show at least one scrolling box at 880 by 560, as the EXPECT_GT at
    // the end requires.
    const char* const states[] = {"notes_long_changelog_es", "installation_long_list_busy_en",
                                  "play_pack_banner_idle_long_server_es", "settings_nothing_es"};
    for (const char* name : states) {
        SCOPED_TRACE(name);
        Scene s;
        for (const Snapshot& shot : snapshots)
            if (std::string_view(shot.name) == name) shot.setup(s);
        kit::qt::testing::WindowDriver driver(s.root(), 880, 560);
        int scrolled = 0;
        for (std::size_t i = 0; i < driver.frame().layout.nodes.size(); ++i) {
            const kit::LayoutNode& box = driver.frame().layout.nodes[i];
            // Only boxes with a positive scroll range can scroll.
            if (box.scroll_max <= 0) continue;
            // Copied because the wheel event replaces the frame; the box is found again by this
            // key in the new layout.
            const std::string key(box.key);
            // The wheel is aimed at the centre of the part of the box its clip leaves visible, so
            // the event lands on this box.
            const kit::RectF seen = box.box.intersected(box.clip);
            const QPointF centre(seen.x + seen.w / 2, seen.y + seen.h / 2);
            // An angle delta of -100000 asks for more than any content holds, so scrolling has to
            // stop at scroll_max.
            QWheelEvent wheel(centre, driver.window().mapToGlobal(centre), QPoint(0, 0), QPoint(0, -100000), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&driver.window(), &wheel);
            const kit::LayoutTree& after = driver.frame().layout;
            const auto at = std::find_if(after.nodes.begin(), after.nodes.end(),
                                         [&](const kit::LayoutNode& n) { return n.key == key; });
            ASSERT_NE(at, after.nodes.end()) << key;
            EXPECT_EQ(at->scroll_offset, at->scroll_max) << key;
            const kit::RectF view = at->padding_box();
            const kit::TextLine* last = nullptr;
            for (auto n = at + 1; n != after.nodes.end(); ++n) {
                // Climbs the parent chain until it reaches the scrolling box or passes the root at
                // -1. Only a descendant keeps a non-negative a, and among descendants the last
                // line with the greatest y wins.
                int a = n->parent;
                while (a >= 0 && a != at - after.nodes.begin()) a = after.nodes[static_cast<std::size_t>(a)].parent;
                if (a >= 0 && !n->lines.empty() && (!last || n->lines.back().y > last->y)) last = &n->lines.back();
            }
            ASSERT_NE(last, nullptr) << key;
            EXPECT_GE(last->y, view.y) << key << " " << last->text;
            // 16 px is taken as a line's height, so the lowest line must end within the padding
            // box, with 0.5 px of slack.
            EXPECT_LE(last->y + 16, view.bottom() + 0.5f) << key << " " << last->text;
            ++scrolled;
        }
        EXPECT_GT(scrolled, 0);
    }
}

std::string rule_name(const ::testing::TestParamInfo<WindowRule::ParamType>& info) {
    const Snapshot& shot = std::get<0>(info.param);
    std::string name = shot.name;
    // Strips the setup's language suffix and appends the width and the language really used, so
    // settings_nothing_es at 990 in English becomes settings_nothing_990_en.
    if (name.ends_with("_es") || name.ends_with("_en")) name.resize(name.size() - 3);
    const bool english = std::get<2>(info.param) == records::Language::English;
    return name + "_" + std::to_string(std::get<1>(info.param).first) + (english ? "_en" : "_es");
}

// 14 cases, 3 sizes and 2 languages make 84 tests.
INSTANTIATE_TEST_SUITE_P(States, WindowRule,
                         ::testing::Combine(::testing::ValuesIn(snapshots),
                                            ::testing::Values(std::pair<int, int>{880, 560},
                                                              std::pair<int, int>{990, 600},
                                                              std::pair<int, int>{1100, 640}),
                                            ::testing::Values(records::Language::Spanish, records::Language::English)),
                         rule_name);

}  // namespace
}  // namespace wyvern::ui::testing
