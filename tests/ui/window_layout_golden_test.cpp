// The whole window's layout compared with headless Chromium's for the same trees (exported
// as HTML with the committed box font; tools/layout/regen.py lays the pages out and records
// the boxes). Each tree is also compared with its committed page, so a changed window
// without regenerated boxes fails here instead of comparing stale data.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QFontDatabase>
#include <gtest/gtest.h>

#include "launcher_scene.hpp"
#include "kit/golden_boxes.hpp"
#include "kit/html_export.hpp"

namespace wyvern::ui::testing {
namespace {

namespace launch = app::launch;
namespace ping_state = app::ping_state;

// Rooted at WYVERN_SOURCE_ROOT, so the committed pages, boxes and font are found whatever the
// working folder is.
const fs::path here = fs::path(WYVERN_SOURCE_ROOT) / "tests" / "ui";
const fs::path golden_dir = here / "data" / "layout";
const fs::path font_file = here.parent_path() / "kit" / "data" / "wyvern-box.ttf";

// Paths the window shows are fixed, so that the pages do not depend on the temporary folder.
const fs::path machine = "/home/player";

// Every case gets the same changelog and two optional mods, so the packs differ only by their mod
// count.
PackShape pack_with(int mods) {
    PackShape p;
    p.mods = mods;
    p.changelog = "- Nuevas estructuras en el End\n- Menos lag en las granjas";
    p.optional = {{"shaders", "Shaders (Complementary)", true, 3'456'789}, {"minimap", "Minimapa", false, 1'234'567}};
    return p;
}

// Replaces the data folder, the launcher bridges and the instance-folder and location-label
// services, so every path in the window derives from /home/player and the exported HTML is the
// same on any machine.
void fixed_paths(Scene& s, bool prism, bool official, bool curseforge) {
    s.v().data_dir = machine / ".local/share/Wyvernholme SMP Launcher";
    s.v().launchers = bridges(machine, prism, official, curseforge);
    s.services->on_instance_dir = [](const auto&, LauncherKind, const fs::path& data, std::string_view name) {
        return std::optional<fs::path>(data / "instances" / std::string(name));
    };
    s.services->on_location_label = executable_label;
}

struct WindowGolden {
    const char* name;
    int width, height;
    std::function<void(Scene&)> setup;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const WindowGolden& c, std::ostream* os) { *os << c.name; }

// Each name matches a pair of committed files in golden_dir, NAME.html and NAME.boxes, and each
// setup fills the scene before it is rendered.
const WindowGolden window_goldens[] = {
    {"window_play_update_available", 1100, 640,
     [](Scene& s) {
         fixed_paths(s, true, true, false);
         s.v().pack = make_pack(pack_with(37));
         s.v().ping = ping_state::Online{12, 50, 38};
         s.available(0, 3, 0);
     }},
    {"window_installation_long_list", 1100, 640,
     [](Scene& s) {
         s.english();
         fixed_paths(s, false, true, false);
         s.v().tab = app::Tab::Installation;
         s.v().pack = make_pack(pack_with(200));
         s.v().status = launch::Busy{"Descargando mods (57/203) mod-57.jar", 0.28f};
     }},
    {"window_settings_confirm_en", 1100, 640,
     [](Scene& s) {
         s.english();
         fixed_paths(s, true, true, false);
         s.v().tab = app::Tab::Settings;
         s.v().pack = make_pack(pack_with(30));
         s.v().uninstall_confirm = true;
     }},
    {"window_no_bridge_small", 880, 560,
     [](Scene& s) {
         fixed_paths(s, false, false, false);
         s.v().ping = ping_state::Failed{};
     }},
    {"window_settings_small", 880, 560,
     [](Scene& s) {
         fixed_paths(s, true, false, true);
         s.v().tab = app::Tab::Settings;
         s.v().settings.memory_gb = 8;
         s.v().status = launch::Error{"No se pudieron guardar los ajustes: disco lleno"};
     }},
};

void load_test_font() {
    kit::qt::testing::ensure_application();
    // The static registers the font once per process. addApplicationFont returns -1 on failure, so
    // loaded stays false and every later call fails the ASSERT too.
    static bool loaded = QFontDatabase::addApplicationFont(QString::fromStdString(font_file.string())) >= 0;
    ASSERT_TRUE(loaded);
}

using kit::golden::GoldenBox;
using kit::golden::read_boxes;
using kit::golden::read_text;

class WindowLayoutGolden : public ::testing::TestWithParam<WindowGolden> {};

TEST_P(WindowLayoutGolden, MatchesBrowserBoxes) {
    load_test_font();
    const WindowGolden& c = GetParam();
    Scene s;
    c.setup(s);
    Element tree = s.render();
    // The font is forced onto the root, so the Qt layout and the exported page use the same
    // family.
    tree.style().font_family = "WyvernBox";
    const auto w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    const std::string html = kit::export_html(tree, w, h);
    if (const char* out = std::getenv("WYVERN_LAYOUT_EXPORT")) {
        // Regeneration mode (tools/layout/regen.py): write the pages, compare nothing.
        fs::create_directories(out);
        std::ofstream(fs::path(out) / (std::string(c.name) + ".html"), std::ios::binary) << html;
        GTEST_SKIP() << "exported";
    }
    // The committed boxes belong to the committed page, so a tree whose HTML differs stops here
    // before any box is compared.
    ASSERT_EQ(read_text(golden_dir / (std::string(c.name) + ".html")), html)
        << "the window changed: run tools/layout/regen.py";

    const std::vector<GoldenBox> golden = read_boxes(golden_dir / (std::string(c.name) + ".boxes"));
    kit::qt::Renderer renderer;
    std::map<std::string, float> scroll;
    const kit::LayoutTree lay = kit::layout_tree(tree, {w, h, nullptr, &scroll}, renderer.text(), renderer.images());
    // The golden boxes address layout nodes by index, so both lists must have the same length.
    ASSERT_EQ(golden.size(), lay.nodes.size());
    int misses = 0;
    for (const GoldenBox& g : golden) {
        const kit::LayoutNode& n = lay.nodes[static_cast<std::size_t>(g.index)];
        const kit::RectF& b = n.box;
        // Each edge may differ by 0.5 px and the scroll range by 1 px; for example, an x of 100.4
        // against 100.0 passes and 100.6 fails. A negative g.scroll skips the scroll check for
        // that box.
        const bool ok = std::abs(b.x - g.x) <= 0.5f && std::abs(b.y - g.y) <= 0.5f && std::abs(b.w - g.w) <= 0.5f &&
                        std::abs(b.h - g.h) <= 0.5f && (g.scroll < 0 || std::abs(n.scroll_max - g.scroll) <= 1.0f);
        // The failure is printed only for the first 8 misses, but misses counts all of them for
        // the final EXPECT.
        if (!ok && misses++ < 8)
            ADD_FAILURE() << c.name << " element " << g.index << " (" << n.key << "): got " << b.x << " " << b.y << " " << b.w
                          << " " << b.h << " s" << n.scroll_max << ", browser " << g.x << " " << g.y << " " << g.w << " " << g.h
                          << " s" << g.scroll;
    }
    EXPECT_EQ(misses, 0);
}

// Tests are named by the case, such as
// Window/WindowLayoutGolden.MatchesBrowserBoxes/window_no_bridge_small.
INSTANTIATE_TEST_SUITE_P(Window, WindowLayoutGolden, ::testing::ValuesIn(window_goldens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wyvern::ui::testing
