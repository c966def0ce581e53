// The play card on the element tree: status line and colour, the primary button's label and
// whether it takes clicks, the bridge strip and the progress bar.
#include <chrono>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "launcher_scene.hpp"

namespace wyvern::ui::testing {
namespace {

namespace launch = app::launch;
namespace update_state = app::update_state;

// Renders the launcher scene and checks the play card. The CardCase table sets a launch status, an
// update state, one detected bridge and a pack flag through apply. card_of then finds the card in
// the element tree, and the parameterised test checks the bridge strip's two texts and icon, the
// primary button's label, colours, hover and cursor, and whether a progress bar child is present.
// The other tests lay the tree out with the Qt renderer to measure the progress fill, the button
// height and how long texts fit. One test starts a sync run, lets another handler replace its Busy
// line, and expects the button to stay disabled until the run reports.
enum class Bridge { None, Prism, Official, CurseForge };
// apply maps each value to a view update state. Available always means version 1.4.0, because
// apply calls available(1, 4, 0), and that is where the "v1.4.0" in the expected labels comes
// from.
enum class Update { NotChecked, Checking, UpToDate, Available, Installing, Failed };

// One row of the table. The fields above "Expected" are inputs that apply turns into scene state.
// The fields below are what the rendered card must show.
struct CardCase {
    const char* name;
    bool english;
    app::LaunchStatus status;
    Update update;
    Bridge bridge;
    // pack places a default-shaped pack in the view. pending is the answer every
    // installed_pack_is_older query gets. repository_set is copied onto the services.
    bool pack, pending, repository_set;
    // Expected.
    const char* status_text;
    // Compared with what text_colour reports for the status text inside the strip.
    std::uint32_t status_colour;
    const char* label;
    bool enabled;
    // Only whether this is set is checked, through the card's child count. The fill width for a
    // given fraction is measured separately in TheFillCoversTheClampedShareOfTheTrack.
    std::optional<float> fraction;
};

// Tests are named by the case.
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

// Rows show the precedence the card is expected to follow. A Busy, Launching or Running status
// fixes a disabled label whatever the update state is. ErrorWithUpdateAvailable keeps the error
// line but offers the launcher update. IdleUpdateAvailable shows the update even though a pack
// update is pending. Without a repository and a bridge, IdleFailedWithoutRepositoryNoBridge asks
// to install Prism instead of retrying.
const CardCase card_cases[] = {
    {"BusyWithoutFraction", false, launch::Busy{"Instalando mods", std::nullopt}, Update::UpToDate, Bridge::Prism,
     true, true, true, "Instalando mods", 0xF2F2F2, "ACTUALIZANDO…", false, std::nullopt},
    {"BusyWithFraction", true, launch::Busy{"Descargando 3/40", 0.5f}, Update::Available, Bridge::None, false, false,
     true, "Descargando 3/40", 0xF2F2F2, "UPDATING…", false, 0.5f},
    {"Launching", true, launch::Launching{}, Update::Available, Bridge::Prism, false, false, true,
     "Launching Minecraft…", 0x52CC4B, "LAUNCHING…", false, std::nullopt},
    {"LaunchingSpanish", false, launch::Launching{}, Update::UpToDate, Bridge::Prism, false, false, true,
     "Iniciando Minecraft…", 0x52CC4B, "INICIANDO…", false, std::nullopt},
    {"Running", false, launch::Running{}, Update::Failed, Bridge::Official, false, false, true,
     "Minecraft en ejecución", 0x52CC4B, "EN EJECUCIÓN", false, std::nullopt},
    {"RunningEnglish", true, launch::Running{}, Update::UpToDate, Bridge::Official, false, false, true,
     "Minecraft is running", 0x52CC4B, "RUNNING", false, std::nullopt},
    {"InfoKeepsItsTextWhileTheButtonFollowsTheRows", false, launch::Info{"Puente activo cambiado a CurseForge"},
     Update::UpToDate, Bridge::CurseForge, true, false, true, "Puente activo cambiado a CurseForge", 0x52CC4B,
     "SINCRONIZAR Y ABRIR", true, std::nullopt},
    {"InfoWhileInstallingTheUpdate", true, launch::Info{"hola"}, Update::Installing, Bridge::Prism, false, false,
     true, "hola", 0x52CC4B, "CHECKING…", false, std::nullopt},
    {"ErrorWithUpdateAvailable", true, launch::Error{"No se pudo abrir CurseForge: sin permiso"}, Update::Available,
     Bridge::CurseForge, false, false, true, "No se pudo abrir CurseForge: sin permiso", 0xE35B5B,
     "UPDATE LAUNCHER v1.4.0", true, std::nullopt},
    {"IdleUpdateAvailable", false, launch::Idle{}, Update::Available, Bridge::Prism, true, true, true,
     "Actualización obligatoria del launcher disponible: v1.4.0", 0xE0A538, "ACTUALIZAR LAUNCHER v1.4.0", true,
     std::nullopt},
    {"IdleChecking", false, launch::Idle{}, Update::Checking, Bridge::Prism, false, false, true,
     "Verificando versión del launcher…", 0xA8A8A8, "VERIFICANDO…", false, std::nullopt},
    {"IdleInstalling", true, launch::Idle{}, Update::Installing, Bridge::None, false, false, true,
     "Checking launcher version…", 0xA8A8A8, "CHECKING…", false, std::nullopt},
    {"IdleCheckFailed", true, launch::Idle{}, Update::Failed, Bridge::None, true, true, true,
     "Could not verify launcher version. Retry before playing.", 0xE35B5B, "RETRY UPDATE", true, std::nullopt},
    {"IdleCheckFailedSpanish", false, launch::Idle{}, Update::Failed, Bridge::Prism, false, false, true,
     "No se pudo verificar si el launcher está actualizado. Reintenta antes de jugar.", 0xE35B5B,
     "REINTENTAR UPDATE", true, std::nullopt},
    {"IdleFailedWithoutRepositoryNoBridge", false, launch::Idle{}, Update::Failed, Bridge::None, false, false, false,
     "Instala Prism (Recomendado), Minecraft Launcher o CurseForge", 0xE0A538, "INSTALAR PRISM", true, std::nullopt},
    {"IdleNoBridgeEnglish", true, launch::Idle{}, Update::UpToDate, Bridge::None, true, true, true,
     "Install Prism (Recommended), Minecraft Launcher, or CurseForge", 0xE0A538, "INSTALL PRISM", true,
     std::nullopt},
    {"IdlePrismNoPack", true, launch::Idle{}, Update::UpToDate, Bridge::Prism, false, false, true,
     "Prism Launcher · play.wyvernholme.test:25565", 0xA8A8A8, "PLAY", true, std::nullopt},
    {"IdlePrismNoPackSpanish", false, launch::Idle{}, Update::NotChecked, Bridge::Prism, false, false, true,
     "Prism Launcher · play.wyvernholme.test:25565", 0xA8A8A8, "JUGAR", true, std::nullopt},
    {"IdlePrismPending", true, launch::Idle{}, Update::UpToDate, Bridge::Prism, true, true, true,
     "Prism Launcher · play.wyvernholme.test:25565", 0xA8A8A8, "UPDATE & PLAY", true, std::nullopt},
    {"IdlePrismPendingSpanish", false, launch::Idle{}, Update::UpToDate, Bridge::Prism, true, true, true,
     "Prism Launcher · play.wyvernholme.test:25565", 0xA8A8A8, "ACTUALIZAR Y JUGAR", true, std::nullopt},
    {"IdleCurseForgePending", true, launch::Idle{}, Update::UpToDate, Bridge::CurseForge, true, true, true,
     "CurseForge · play.wyvernholme.test:25565", 0xA8A8A8, "UPDATE & OPEN", true, std::nullopt},
    {"IdleOfficialPendingSpanish", false, launch::Idle{}, Update::UpToDate, Bridge::Official, true, true, true,
     "Minecraft Launcher · play.wyvernholme.test:25565", 0xA8A8A8, "ACTUALIZAR Y ABRIR", true, std::nullopt},
    {"IdleOfficialNoPackNotChecked", true, launch::Idle{}, Update::NotChecked, Bridge::Official, false, false, true,
     "Minecraft Launcher · play.wyvernholme.test:25565", 0xA8A8A8, "SYNC & OPEN", true, std::nullopt},
    {"IdleCurseForgeUpToDateSpanish", false, launch::Idle{}, Update::UpToDate, Bridge::CurseForge, true, false, true,
     "CurseForge · play.wyvernholme.test:25565", 0xA8A8A8, "SINCRONIZAR Y ABRIR", true, std::nullopt},
};

// Turns a row into scene state: language, launch status, update state, detected bridges, pack, the
// pack-age stub and the repository flag.
void apply(Scene& s, const CardCase& c) {
    if (c.english) s.english();
    s.v().status = c.status;
    switch (c.update) {
    // Leaves whatever update state the Scene starts with. IdlePrismNoPackSpanish expects this
    // default to give the plain "JUGAR" label.
    case Update::NotChecked: break;
    case Update::Checking: s.v().update = update_state::Checking{}; break;
    case Update::UpToDate: s.v().update = update_state::UpToDate{}; break;
    case Update::Available: s.available(1, 4, 0); break;
    case Update::Installing: s.v().update = update_state::Installing{}; break;
    // The failure reason is not expected on the card. IdleCheckFailed expects a fixed retry
    // sentence, not "sin conexión".
    case Update::Failed: s.v().update = update_state::Failed{"sin conexión"}; break;
    }
    // A row has a single Bridge value, so at most one of the three flags is true. None passes
    // three false flags.
    s.set_bridges(c.bridge == Bridge::Prism, c.bridge == Bridge::Official, c.bridge == Bridge::CurseForge);
    if (c.pack) s.v().pack = make_pack(PackShape{});
    // The stub ignores both arguments, so every pack-age comparison in the scene gives the row's
    // answer. The flag is captured by value, so the stub does not refer to the row.
    s.services->on_installed_pack_is_older = [pending = c.pending](const auto&, const auto&) { return pending; };
    s.services->repository_set = c.repository_set;
}

// The play card: the page's last child (or, on the Play page, its second).
const Element& card_of(const Element& root) {
    // Every step uses at(), so a tree of a different shape throws std::out_of_range instead of
    // reading the wrong node. A column with fewer than two children makes size() - 2 wrap to a
    // huge index, which at() also rejects.
    const auto& column = root.children().at(1).children();
    return column.at(column.size() - 2).children().at(1);
}

// Parameterised fixture with no state of its own. Each instantiated test receives one CardCase
// through GetParam.
class PlayCardTable : public ::testing::TestWithParam<CardCase> {};

TEST_P(PlayCardTable, ShowsStatusAndAction) {
    const CardCase& c = GetParam();
    Scene s;
    apply(s, c);
    const Element root = s.render();
    const Element& card = card_of(root);

    const Element& strip = get(card, "strip-bridge-box");
    // The strip holds exactly two texts. The first is the instance name, which is
    // "Wyvernholme-SMP" in a default scene and the stored setting in
    // ShowsTheInstanceNameAsStoredAndThePacksServer. The second is the row's status line.
    EXPECT_EQ(texts(strip), (std::vector<std::string>{"Wyvernholme-SMP", c.status_text}));
    EXPECT_EQ(text_colour(strip, c.status_text), c.status_colour);
    // The icon depends only on the bridge, not on the status. With no bridge detected, the generic
    // smp icon is expected.
    EXPECT_EQ(image_of(strip), c.bridge == Bridge::None         ? "icons/smp.png"
                               : c.bridge == Bridge::Prism      ? "icons/prism.png"
                               : c.bridge == Bridge::Official   ? "icons/official.png"
                                                                : "icons/curseforge.png");
    // The strip takes clicks in every row, including those where the button is disabled.
    EXPECT_TRUE(strip.click_handler());

    const Element& button = get(card, "play-cta");
    // Handler, background, hover style and cursor are checked together, so all four signals of an
    // enabled button must agree.
    EXPECT_EQ(bool(button.click_handler()), c.enabled);
    EXPECT_EQ(background(button), c.enabled ? 0x3C8527u : 0x2A2A2Au);
    EXPECT_EQ(button.hover_style() != nullptr, c.enabled);
    EXPECT_EQ(button.cursor_style(), c.enabled ? kit::Cursor::Pointer : kit::Cursor::Default);
    // The enabled label carries a shadow copy under the white one.
    const std::vector<std::string> labels(c.enabled ? 2 : 1, c.label);
    // For example, an enabled "PLAY" expects {"PLAY", "PLAY"}, while a disabled "LAUNCHING…"
    // expects the single entry {"LAUNCHING…"}.
    EXPECT_EQ(texts(button), labels);
    if (c.enabled) {
        // The two label copies sit under the button's second child. Index 0 is the shadow copy and
        // index 1 is the white front copy.
        const Element& block = button.children().at(1).children().at(0);
        EXPECT_EQ(hex(block.children().at(0).style().text_color), 0x193F0Fu);
        EXPECT_EQ(hex(block.children().at(1).style().text_color), 0xFFFFFFu);
    } else {
        // The disabled form has one label, so its colour can be looked up by text.
        EXPECT_EQ(text_colour(button, c.label), 0x737373u);
    }
    // A progress bar adds a third child to the card. BusyWithFraction expects 3 children and every
    // other row expects 2.
    EXPECT_EQ(card.children().size(), c.fraction ? 3u : 2u) << "progress bar";
}

// Each row's name becomes its test name. Google Test needs these names to be unique and made only
// of letters, digits and underscores, so a new row must follow that.
INSTANTIATE_TEST_SUITE_P(States, PlayCardTable, ::testing::ValuesIn(card_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The stored instance name and the pack's server are expected verbatim. The trailing space after
// port 25570 must still be there, so the card does no trimming of either text.
TEST(PlayCard, ShowsTheInstanceNameAsStoredAndThePacksServer) {
    Scene s;
    // With Prism as the only bridge, the second strip line starts with "Prism Launcher · ".
    s.set_bridges(true, false, false);
    s.v().settings.prism_instance = "Mi Instancia";
    PackShape shape;
    shape.server = "mc.example.org:25570 ";
    s.v().pack = make_pack(shape);
    const Element root = s.render();
    EXPECT_EQ(texts(get(card_of(root), "strip-bridge-box")),
              (std::vector<std::string>{"Mi Instancia", "Prism Launcher · mc.example.org:25570 "}));
}

// The fill's width must be the track's content width times the fraction clamped to [0, 1]. For
// example, 1.7 gives the full width, -0.2 gives zero, and a NaN fraction also gives zero.
TEST(PlayCard, TheFillCoversTheClampedShareOfTheTrack) {
    struct Case {
        float fraction;
        float share;
    } cases[] = {{0.5f, 0.5f}, {1.7f, 1.0f}, {-0.2f, 0.0f}, {0.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        Scene s;
        // The test chooses the Installation tab and finds the progress track by its style, since
        // no id is used for it.
        s.v().tab = app::Tab::Installation;
        s.v().status = launch::Busy{"Descargando", c.fraction};
        kit::qt::Renderer renderer;
        kit::Frame frame = renderer.frame(s.render(), 1100, 640);
        const kit::LayoutNode* track = nullptr;
        for (const auto& n : frame.layout.nodes)
            if (n.element->style().height == kit::px(12) && background(*n.element) == 0x141414u) track = &n;
        ASSERT_NE(track, nullptr);
        const kit::RectF inside = track->content_box();
        // A 12 px style height leaves an 8 px content box, so 4 px of the height go to the track's
        // edges.
        EXPECT_EQ(inside.h, 8.0f);
        ASSERT_FALSE(track->children.empty());
        // children holds indices into layout.nodes, so the fill is looked up by the track's first
        // child index.
        const kit::LayoutNode& fill = frame.layout.nodes.at(static_cast<std::size_t>(track->children[0]));
        // For 0.5 the fill must be half the content width, within 0.01 px.
        EXPECT_NEAR(fill.box.w, inside.w * c.share, 0.01);
        EXPECT_EQ(fill.box.h, inside.h);
        // The fill starts at the content box's left edge and takes its full height, so it grows
        // from the left.
        EXPECT_EQ(fill.box.x, inside.x);
    }
}

// A bridge click, a re-detection or a failed save puts its own line in place of a run's Busy
// line; the run goes on, and Play, which would refuse, must not look as if it would act.
TEST(PlayCard, ARunInFlightKeepsThePlayButtonDisabledUnderAnotherHandlersLine) {
    // Each entry puts its own status line in place of the run's Busy line while the sync run is
    // still going.
    const std::vector<std::pair<const char*, std::function<void(app::Launcher&, const app::ContextPtr&)>>> replacers{
        {"bridge card", [](app::Launcher& v, const app::ContextPtr& c) {
             // Clicks the Prism card, which is also the only detected bridge in this scene.
             app::on_bridge_card_clicked(v, c, LauncherKind::Prism);
         }},
        {"re-detection", [](app::Launcher& v, const app::ContextPtr& c) { app::on_redetect_launchers(v, c); }},
        {"failed save", [](app::Launcher& v, const app::ContextPtr& c) { app::on_ram_selected(v, c, 8); }},
    };
    for (const auto& [name, replace] : replacers) {
        SCOPED_TRACE(name);
        Scene s;
        s.services->repository_set = false;
        s.v().update = update_state::UpToDate{};
        s.set_bridges(true, false, false);
        // Re-detection finds the same single Prism bridge, so the only thing that changes is the
        // status line.
        s.services->on_detect = [root = s.dir.path()](const auto&) { return bridges(root, true, false, false); };
        // Only the RAM case needs a failing save, so that on_ram_selected writes a failure line of
        // its own.
        if (std::string(name) == "failed save")
            s.services->on_save_settings = [](const auto&, const auto&) -> Result<> { return fail("Disco lleno"); };
        // Starts the run whose result later clears run_in_flight. Its work sits on the background
        // executor until the loop below runs it.
        app::on_sync_pack_clicked(s.v(), s.context);
        replace(s.v(), s.context);
        // Precondition: the replacement line is not Busy. Otherwise the case would not show the
        // button staying disabled under another handler's line.
        ASSERT_FALSE(app::is_busy(s.v().status));
        const Element root = s.render();
        const Element& button = get(card_of(root), "play-cta");
        EXPECT_FALSE(button.click_handler());
        // The label stays the Busy-form "ACTUALIZANDO…" as a single text, which is the disabled
        // form with no shadow copy.
        EXPECT_EQ(texts(button), std::vector<std::string>{"ACTUALIZANDO…"});
        // The strip shows the replacing handler's line, read back through status_text of the
        // current status.
        EXPECT_EQ(texts(get(card_of(root), "strip-bridge-box")).at(1), status_text(s.v().status));
        // Until its result: then Play acts again.
        for (int pass = 0; pass < 5; ++pass) {
            s.background->run_until_idle();
            s.foreground->advance(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(s.v().run_in_flight);
        EXPECT_TRUE(get(card_of(s.render()), "play-cta").click_handler());
    }
}

// The disabled and enabled forms must lay out to the same 45 px, so switching between them does
// not shift the card.
TEST(PlayCard, BothButtonFormsHaveTheSameHeight) {
    float heights[2];
    for (int enabled = 0; enabled < 2; ++enabled) {
        Scene s;
        // Index 0 renders Running, which gives the disabled form in the table. Index 1 renders
        // Idle.
        s.v().status = enabled ? app::LaunchStatus(launch::Idle{}) : app::LaunchStatus(launch::Running{});
        kit::qt::Renderer renderer;
        kit::Frame frame = renderer.frame(s.render(), 1100, 640);
        // find's result is dereferenced without a check, so a missing "play-cta" fails by crashing
        // rather than by an assertion.
        heights[enabled] = frame.layout.find("play-cta")->box.h;
    }
    EXPECT_EQ(heights[0], 45.0f);
    EXPECT_EQ(heights[1], 45.0f);
}

// However long the status line and the server address, the button and the card keep their
// place and the strip ends before the button; a long line ends in "…".
TEST(PlayCard, LongTextsMoveNeitherTheButtonNorTheCard) {
    // Shape 1 shows this long path as an Info status line. Shape 2 uses an 80-character server
    // address. Shape 0 is the baseline.
    const std::string long_path = "Prism Launcher linked: /home/player/Applications/PrismLauncher-Linux-x86_64/usr/bin/"
                                  "prismlauncher";
    const std::string long_server(80, 's');
    for (int width : {880, 1100}) {
        SCOPED_TRACE(width);
        std::optional<kit::RectF> button, card;
        // Shape 0 records the reference boxes. Shapes 1 and 2 must match them exactly at the same
        // window width.
        for (int shape = 0; shape < 3; ++shape) {
            Scene s;
            s.set_bridges(true, false, false);
            PackShape pack;
            if (shape == 2) pack.server = long_server;
            s.v().pack = make_pack(pack);
            if (shape == 1) s.v().status = launch::Info{long_path};
            kit::qt::Renderer renderer;
            kit::Frame frame = renderer.frame(s.render(), static_cast<float>(width), 640);
            const kit::LayoutNode* cta = frame.layout.find("play-cta");
            const kit::LayoutNode* strip = frame.layout.find("strip-bridge-box");
            ASSERT_TRUE(cta && strip);
            // The button's parent is the button block, and that block's parent is the card whose
            // box is compared.
            const kit::LayoutNode& whole = frame.layout.nodes.at(static_cast<std::size_t>(cta->parent));
            const kit::LayoutNode& card_node = frame.layout.nodes.at(static_cast<std::size_t>(whole.parent));
            if (!button) {
                button = cta->box;
                card = card_node.box;
            }
            EXPECT_EQ(cta->box, *button) << shape;
            EXPECT_EQ(card_node.box, *card) << shape;
            // The strip's right edge may touch the button's left edge but must not cross it.
            EXPECT_LE(strip->box.right(), cta->box.x) << shape;
            // The strip's node index is the stop point for the ancestor walk below.
            const int strip_at = frame.layout.index_of("strip-bridge-box");
            for (const kit::LayoutNode& n : frame.layout.nodes) {
                int a = n.parent;
                while (a >= 0 && a != strip_at) a = frame.layout.nodes[static_cast<std::size_t>(a)].parent;
                if (a < 0 || n.lines.empty()) continue;
                // Each text inside the strip must stay on one line, and that line must end within
                // the strip's box.
                EXPECT_EQ(n.lines.size(), 1u) << n.element->content();
                EXPECT_LE(n.lines[0].x + n.lines[0].width, strip->box.right()) << n.element->content();
            }
        }
    }
}

}  // namespace
}  // namespace wyvern::ui::testing
