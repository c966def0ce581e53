// The window frame on the element tree: sidebar bridge box, instance rows, navigation, footer,
// the top banner chosen by update and pack state, the header's tabs and server status.
#include <functional>

#include <gtest/gtest.h>

#include "launcher_scene.hpp"

namespace wyvern::ui::testing {
namespace {

namespace launch = app::launch;
namespace update_state = app::update_state;
namespace ping_state = app::ping_state;

// The main column's first child when it is a banner (not the header); null otherwise.
const Element* banner_of(const Element& root) {
    // The frame's second child is the main column. at() throws rather than reading past a tree
    // that has fewer children.
    const Element& main_column = root.children().at(1);
    const Element& first = main_column.children().at(0);
    // The header is told apart by containing the tab-play tab; anything else in first place is
    // taken to be the banner.
    return kit::find_element(first, "tab-play") ? nullptr : &first;
}

// One row of the frame table: how to set up a scene, plus what the sidebar bridge box, the top
// banner and the server status box must show after rendering.
struct FrameCase {
    const char* name;
    // Runs on a fresh Scene before rendering. An empty lambda keeps the defaults, which the
    // NothingDetected rows describe.
    std::function<void(Scene&)> setup;
    // Sidebar bridge box.
    const char* bridge_icon;
    const char* bridge_name;
    // Compared with the value that dot_colour returns for the box.
    std::uint32_t bridge_dot;
    const char* bridge_state;
    // Top banner: its background, dot, message and button ("" for none of each).
    std::uint32_t banner_bg;
    std::uint32_t banner_dot;
    const char* banner_message;
    const char* banner_button;
    const char* banner_button_label;
    // Whether the banner button has a click handler. When false, the button must also be drawn at
    // 0.5 opacity.
    bool banner_button_clickable;
    // Server status box.
    const char* ping_text;
    std::uint32_t ping_dot;
    const char* smp_subtitle;
};

// Tests are named by the case.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// An all-default shape. With it, the pack brings Fabric 0.20.1 and Rev. 42 into the expected texts
// below.
const PackShape plain_pack{};

// Each row becomes one test, named by its first field. Dot colours repeat across rows: 0x52CC4B
// for ready or online, 0xE0A538 for the install prompt, 0x737373 while the ping is still being
// checked.
const FrameCase frame_cases[] = {
    {"NothingDetectedSpanish", [](Scene&) {},
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Instalar puente",
     0, 0, "", "", "", false,
     "Comprobando…", 0x737373, "26.3 · Fabric"},
    {"NothingDetectedEnglish", [](Scene& s) { s.english(); },
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Install bridge",
     0, 0, "", "", "", false,
     "Checking…", 0x737373, "26.3 · Fabric"},
    {"PrismReadyOnline",
     [](Scene& s) {
         s.set_bridges(true, true, false);
         // Only Prism reports an existing instance, which changes its state from the install
         // prompt to "Puente listo · Abrir".
         s.services->on_instance_exists = [](const auto&, LauncherKind k, const auto&, std::string_view) {
             return k == LauncherKind::Prism;
         };
         s.v().pack = make_pack(plain_pack);
         // Online{3, 20, 42} reads back as "Online · 3/20 (42 ms)".
         s.v().ping = ping_state::Online{3, 20, 42};
     },
     "icons/prism.png", "Prism Launcher", 0x52CC4B, "Puente listo · Abrir",
     0, 0, "", "", "", false,
     "Online · 3/20 (42 ms)", 0x52CC4B, "26.3 · Fabric 0.20.1"},
    {"PreferredMissingFallsBackToOfficialOffline",
     [](Scene& s) {
         s.english();
         s.set_bridges(false, true, true);
         // Prism is preferred but missing in this row, so the box shows the official launcher
         // instead.
         s.v().settings.preferred_launcher = LauncherKind::Prism;
         // A failed ping shows "Offline" with the 0xE35B5B dot.
         s.v().ping = ping_state::Failed{};
     },
     "icons/official.png", "Minecraft Launcher", 0x52CC4B, "Detected · Open",
     0, 0, "", "", "", false,
     "Offline", 0xE35B5B, "26.3 · Fabric"},
    {"PreferredCurseForgeEmptyServer",
     [](Scene& s) {
         s.set_bridges(true, true, true);
         s.v().settings.preferred_launcher = LauncherKind::CurseForge;
         // Zero players out of zero slots is still shown as online.
         s.v().ping = ping_state::Online{0, 0, 7};
     },
     "icons/curseforge.png", "CurseForge", 0x52CC4B, "Detectado · Abrir",
     0, 0, "", "", "", false,
     "Online · 0/0 (7 ms)", 0x52CC4B, "26.3 · Fabric"},
    {"PackUpdatePending",
     [](Scene& s) {
         s.v().pack = make_pack(plain_pack);
         // The launcher itself is up to date, so the pack hook alone decides the banner.
         s.v().update = update_state::UpToDate{};
         // Reports the installed pack as older than the loaded one, which raises the pack banner
         // naming Rev. 42.
         s.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
     },
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Instalar puente",
     0x1F2B22, 0x52CC4B, "Hay una actualización nueva del modpack disponible (Rev. 42)", "top-sync-pack",
     "Actualizar mods", true,
     "Comprobando…", 0x737373, "26.3 · Fabric 0.20.1"},
    {"PackUpdatePendingWhileBusy",
     [](Scene& s) {
         s.english();
         s.v().pack = make_pack(plain_pack);
         // A busy status keeps the banner but leaves its button without a click.
         s.v().status = launch::Busy{"Instalando mods", 0.5f};
         s.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
     },
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Install bridge",
     0x1F2B22, 0x52CC4B, "A new modpack update is available (Rev. 42)", "top-sync-pack", "Update mods", false,
     "Checking…", 0x737373, "26.3 · Fabric 0.20.1"},
    {"LauncherUpdateWinsOverPackUpdate",
     [](Scene& s) {
         s.english();
         // available(1, 4, 0) is shown as v1.4.0. The launcher update takes the banner even though
         // the pack is also stale.
         s.available(1, 4, 0);
         s.v().pack = make_pack(plain_pack);
         s.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
     },
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Install bridge",
     0x1F2B22, 0x52CC4B, "New Wyvernholme Launcher version available: v1.4.0 — Update required before playing.",
     "top-apply-launcher-update", "Update v1.4.0", true,
     "Checking…", 0x737373, "26.3 · Fabric 0.20.1"},
    {"LauncherUpdateWhileRunning",
     [](Scene& s) {
         s.available(0, 3, 0);
         // While the game runs, the update button is shown but takes no click.
         s.v().status = launch::Running{};
     },
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Instalar puente",
     0x1F2B22, 0x52CC4B, "Nueva versión de Wyvernholme Launcher disponible: v0.3.0 — Actualiza antes de jugar.",
     "top-apply-launcher-update", "Actualizar v0.3.0", false,
     "Comprobando…", 0x737373, "26.3 · Fabric"},
    {"Installing",
     [](Scene& s) {
         // During install the banner has no button, so its whole text must equal the message.
         s.v().update = update_state::Installing{};
         s.v().status = launch::Busy{"Descargando", std::nullopt};
     },
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Instalar puente",
     0x1F2B22, 0x52CC4B, "Actualizando Wyvernholme Launcher… Reiniciando.", "", "", false,
     "Comprobando…", 0x737373, "26.3 · Fabric"},
    {"CheckFailedRetryClickableWhileBusy",
     [](Scene& s) {
         s.english();
         // The failure text is not the banner message; it goes to the retry button's tooltip,
         // which a later test checks.
         s.v().update = update_state::Failed{"No se pudo descargar: tiempo agotado"};
         // Retry stays clickable even while a launch is under way, unlike the other banner
         // buttons.
         s.v().status = launch::Launching{app::Clock::now()};
     },
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Install bridge",
     0x2D1F1F, 0xE35B5B, "Could not check for launcher updates.", "top-retry-update", "Retry", true,
     "Checking…", 0x737373, "26.3 · Fabric"},
    {"CheckFailedWithoutRepositoryShowsPackBanner",
     [](Scene& s) {
         // With no repository set, the failed check yields the banner to the pending pack update.
         s.services->repository_set = false;
         s.v().update = update_state::Failed{"x"};
         s.v().pack = make_pack(plain_pack);
         s.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
     },
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Instalar puente",
     0x1F2B22, 0x52CC4B, "Hay una actualización nueva del modpack disponible (Rev. 42)", "top-sync-pack",
     "Actualizar mods", true,
     "Comprobando…", 0x737373, "26.3 · Fabric 0.20.1"},
    {"CheckFailedWithoutRepositoryNoPack",
     [](Scene& s) {
         // With no repository and no pack, no banner is shown at all.
         s.services->repository_set = false;
         s.v().update = update_state::Failed{"x"};
     },
     "icons/prism.png", "Prism Launcher", 0xE0A538, "Instalar puente",
     0, 0, "", "", "", false,
     "Comprobando…", 0x737373, "26.3 · Fabric"},
};

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

// Renders once, then checks each part of the frame against the row.
TEST_P(FrameTable, ShowsTheState) {
    const FrameCase& c = GetParam();
    Scene s;
    c.setup(s);
    const Element root = s.render();

    const Element& box = get(root, "sidebar-bridge");
    EXPECT_EQ(image_of(box), c.bridge_icon);
    EXPECT_EQ(texts(box), (std::vector<std::string>{c.bridge_name, c.bridge_state}));
    EXPECT_EQ(dot_colour(box), c.bridge_dot);
    // The state line is always grey, whatever colour the dot has.
    EXPECT_EQ(text_colour(box, c.bridge_state), 0xA8A8A8u);
    EXPECT_TRUE(box.click_handler());

    const Element* banner = banner_of(root);
    // An empty banner_message means the row expects no banner.
    if (!*c.banner_message) {
        EXPECT_EQ(banner, nullptr) << joined(*banner);
    } else {
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(background(*banner), c.banner_bg);
        EXPECT_EQ(dot_colour(*banner), c.banner_dot);
        EXPECT_EQ(text_colour(*banner, c.banner_message), 0xF2F2F2u) << joined(*banner);
        // Searched on the whole tree: the row's button must be the only one of the three present,
        // and the other two must be absent everywhere.
        for (const char* id : {"top-sync-pack", "top-apply-launcher-update", "top-retry-update"})
            EXPECT_EQ(present(root, id), std::string_view(id) == c.banner_button) << id;
        if (*c.banner_button) {
            const Element& button = get(*banner, c.banner_button);
            EXPECT_TRUE(has_text(button, c.banner_button_label)) << joined(button);
            EXPECT_EQ(bool(button.click_handler()), c.banner_button_clickable);
            // Dimmed buttons carry opacity 0.5; clickable ones set no opacity at all.
            EXPECT_EQ(button.style().opacity, c.banner_button_clickable ? std::nullopt : std::optional<float>(0.5f));
            // The pointer cursor and the hover style are kept even on a dimmed button.
            EXPECT_EQ(button.cursor_style(), kit::Cursor::Pointer);
            EXPECT_TRUE(button.hover_style() != nullptr);
        } else {
            EXPECT_EQ(texts(*banner), (std::vector<std::string>{c.banner_message}));
        }
    }

    const Element& ping = get(root, "server-ping");
    EXPECT_EQ(texts(ping), (std::vector<std::string>{c.ping_text}));
    EXPECT_EQ(text_colour(ping, c.ping_text), 0xF2F2F2u);
    EXPECT_EQ(dot_colour(ping), c.ping_dot);
    // The ping box keeps its click handler in every row, even when offline.
    EXPECT_TRUE(ping.click_handler());

    const Element& smp = get(root, "inst-smp");
    EXPECT_EQ(texts(smp), (std::vector<std::string>{"Wyvernholme SMP", c.smp_subtitle}));
    EXPECT_TRUE(smp.click_handler());
}

// The naming lambda turns each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(States, FrameTable, ::testing::ValuesIn(frame_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The buttons whose handlers refuse while the view is busy (a run's status, or a run still in
// flight under another handler's line) are drawn dimmed, with no click, on every page.
TEST(Frame, ButtonsThatWouldRefuseAreDimmedWithoutAClick) {
    // A button that may refuse, the tab it sits on, and the setup that makes it appear.
    struct Control {
        const char* id;
        app::Tab tab;
        std::function<void(Scene&)> show;
    };
    // inst-repair and repair-pack need nothing beyond their tab; uninstall-confirm appears only
    // once the confirmation is open.
    const std::vector<Control> controls{
        {"top-sync-pack", app::Tab::Play,
         [](Scene& s) {
             s.v().pack = make_pack(PackShape{});
             s.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
         }},
        {"top-apply-launcher-update", app::Tab::Play, [](Scene& s) { s.available(1, 4, 0); }},
        {"inst-repair", app::Tab::Installation, [](Scene&) {}},
        {"repair-pack", app::Tab::Settings, [](Scene&) {}},
        {"uninstall-confirm", app::Tab::Settings, [](Scene& s) { s.v().uninstall_confirm = true; }},
    };
    struct State {
        const char* name;
        app::LaunchStatus status;
        bool run_in_flight;
        bool acts;
    };
    // Idle and error lines let buttons act. Busy, launching and running block them, and so does an
    // info line while a run is still in flight.
    const State states[] = {
        {"idle", launch::Idle{}, false, true},
        {"error line", launch::Error{"x"}, false, true},
        {"busy", launch::Busy{"Instalando mods", 0.5f}, true, false},
        {"launching", launch::Launching{}, false, false},
        {"game running", launch::Running{}, false, false},
        {"run under an info line", launch::Info{"Puente activo cambiado a Prism Launcher"}, true, false},
    };
    // Every control is crossed with every state, giving 5 × 6 = 30 renders.
    for (const auto& control : controls) {
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(control.id) + ", " + state.name);
            Scene s;
            s.set_bridges(true, false, false);
            s.v().tab = control.tab;
            control.show(s);
            // Status and the run flag are set after show, so no control's setup can override them.
            s.v().status = state.status;
            s.v().run_in_flight = state.run_in_flight;
            const Element root = s.render();
            const Element& button = get(root, control.id);
            EXPECT_EQ(bool(button.click_handler()), state.acts);
            EXPECT_EQ(button.style().opacity, state.acts ? std::nullopt : std::optional<float>(0.5f));
        }
    }
}

TEST(Frame, TheRetryButtonShowsTheFailureAsItsTooltip) {
    Scene s;
    s.v().update = update_state::Failed{"Tipo de manifiesto inválido: se esperaba wyvernholme-launcher"};
    const Element root = s.render();
    EXPECT_EQ(tooltip_text(get(root, "top-retry-update")),
              "Tipo de manifiesto inválido: se esperaba wyvernholme-launcher");
}

TEST(Frame, NavigationAndTabsFollowThePage) {
    // Which of side-news, side-settings, side-folder are active; which tab is.
    struct Case {
        app::Tab tab;
        bool news, settings;
        const char* tab_id;
    } cases[] = {
        {app::Tab::Play, false, false, "tab-play"},
        {app::Tab::Installation, false, false, "tab-install"},
        {app::Tab::PatchNotes, true, false, "tab-news"},
        {app::Tab::Settings, false, true, "tab-settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab_id);
        Scene s;
        s.v().tab = c.tab;
        const Element root = s.render();
        // An active navigation entry is recognised by its 0x313131 background.
        auto nav_active = [&](const char* id) { return background(get(root, id)) == 0x313131u; };
        EXPECT_EQ(nav_active("side-news"), c.news);
        EXPECT_EQ(nav_active("side-settings"), c.settings);
        EXPECT_FALSE(nav_active("side-folder"));
        // The SMP instance row keeps the selected background on every tab.
        EXPECT_EQ(background(get(root, "inst-smp")), 0x313131u);  // selected on every page
        for (const char* id : {"tab-play", "tab-install", "tab-news", "tab-settings"}) {
            // A tab's second child is its label. The current tab's label is bold (700) and the
            // others are 400.
            const Element& label = get(root, id).children().at(1);
            EXPECT_EQ(label.style().font_weight, std::string_view(id) == c.tab_id ? 700 : 400) << id;
        }
    }
}

TEST(Frame, TextsOfBothLanguages) {
    struct Case {
        bool english;
        std::vector<std::string> expected;
    } cases[] = {
        {false, {"Jugar", "Instalación", "Notas de la actualización", "Ajustes", "NOVEDADES", "AJUSTES", "CARPETA",
                 "Wyvernholme RPG", "Próximamente", "WYVERNHOLME SMP", "v0.2.3", "10 GB",
                 "NOT AN OFFICIAL MINECRAFT PRODUCT. NOT APPROVED BY OR ASSOCIATED WITH MOJANG OR MICROSOFT."}},
        {true, {"Play", "Installation", "Patch Notes", "Settings", "PATCH NOTES", "SETTINGS", "FOLDER",
                "Wyvernholme RPG", "Coming soon", "WYVERNHOLME SMP", "v0.2.3", "10 GB",
                "NOT AN OFFICIAL MINECRAFT PRODUCT. NOT APPROVED BY OR ASSOCIATED WITH MOJANG OR MICROSOFT."}},
    };
    for (const Case& c : cases) {
        Scene s;
        if (c.english) s.english();
        // A memory setting of 10 is expected back as the "10 GB" text.
        s.v().settings.memory_gb = 10;
        const Element root = s.render();
        for (const auto& t : c.expected) EXPECT_TRUE(has_text(root, t)) << t;
        // The RPG row, marked as coming soon, takes no clicks.
        EXPECT_FALSE(get(root, "inst-rpg").click_handler());
        EXPECT_EQ(root.element_id(), "launcher");
        EXPECT_EQ(root.style().font_family, "Segoe UI");
        EXPECT_EQ(background(root), 0x1C1C1Cu);
    }
}

}  // namespace
}  // namespace wyvern::ui::testing
