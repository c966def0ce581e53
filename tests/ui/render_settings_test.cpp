// The Settings page on the element tree: bridge cards by detection and preference, the Prism
// card's instances folder, memory chips, auto-join, language, optional mods, uninstall panel.
#include <gtest/gtest.h>

#include "launcher_scene.hpp"
#include "platform/config.hpp"

namespace wyvern::ui::testing {
namespace {

using app::Tab;

// Renders the Settings tab in prepared scenes and checks the element tree. BridgeCards derives
// each bridge card's badge word, colours, tooltip, icon and detail from a three-letter state
// string. SettingsTable rows list texts with colours, button backgrounds and ids that must be
// absent. Single tests cover the Prism instances folder read from its config, the values rows and
// chips capture at render time, and the labels and ids that stay the same in both languages.
// green, neutral and red are the button backgrounds the tables compare against.
constexpr std::uint32_t green = 0x3C8527, neutral = 0x2C2C2C, red = 0x6B2525;

// The order matches the states string and the pages, names and details arrays, all indexed by the
// same i.
const LauncherKind kinds[] = {LauncherKind::Prism, LauncherKind::Official, LauncherKind::CurseForge};

// For example, Prism gives "bridge-Prism", the id the window tests map back to a kind.
std::string card_id(LauncherKind k) { return "bridge-" + std::string(records::debug_name(k)); }

struct CardsCase {
    const char* name;
    bool prism, official, curseforge;
    std::optional<LauncherKind> preferred;
    bool english;
    // Always three letters. The test indexes positions 0 to 2 with no length check.
    const char* states;  // per card, Prism to CurseForge: A active, U use, I install
};

// Tests are named by the case.
void PrintTo(const CardsCase& c, std::ostream* os) { *os << c.name; }

// PreferredMissingFallsBackToPrism expects Prism active, Official usable and CurseForge to
// install, because the preferred CurseForge is absent. With no preference,
// OfficialBeforeCurseForge makes Official active. NothingDetectedEnglish keeps every card at
// install even though Official is preferred.
const CardsCase cards_cases[] = {
    {"NothingDetected", false, false, false, std::nullopt, false, "III"},
    {"NothingDetectedEnglish", false, false, false, LauncherKind::Official, true, "III"},
    {"PreferredMissingFallsBackToPrism", true, true, false, LauncherKind::CurseForge, false, "AUI"},
    {"OfficialBeforeCurseForge", false, true, true, std::nullopt, true, "IAU"},
    {"PreferredCurseForge", true, true, true, LauncherKind::CurseForge, false, "UUA"},
};

class BridgeCards : public ::testing::TestWithParam<CardsCase> {};

TEST_P(BridgeCards, ShowDetectionAndTheActiveBridge) {
    const CardsCase& c = GetParam();
    Scene s;
    s.v().tab = Tab::Settings;
    if (c.english) s.english();
    s.set_bridges(c.prism, c.official, c.curseforge);
    s.v().settings.preferred_launcher = c.preferred;
    // The tooltip expectation below calls executable_label too, so both sides use the same text.
    s.services->on_location_label = executable_label;
    // No configured instances folder, so Prism's detail falls back to PrismData/instances under
    // the scene folder.
    s.services->on_read_prism_cfg = [](const fs::path&, std::string_view) { return std::optional<fs::path>(); };
    const Element root = s.render();

    // A card whose launcher was not found is expected to show its download page as the tooltip.
    const auto& config = platform::config();
    const std::string pages[] = {config.prism_download_page, config.official_download_page,
                                 config.curseforge_download_page};
    const char* names[] = {"Prism Launcher", "Minecraft Launcher", "CurseForge"};
    // Only the Prism detail carries a path. The other two are fixed texts in the chosen language.
    const std::string details[] = {
        std::string(c.english ? "1-click · direct launch · " : "1 clic · entra directo · ") +
            (s.dir / "PrismData/instances").string(),
        c.english ? "Isolated profile · open and click Play" : "Perfil aislado · abrir y pulsar Jugar",
        c.english ? "Experimental · Prism or Official recommended" : "Experimental · recomendado usar Prism u Oficial"};
    for (int i = 0; i < 3; ++i) {
        const LauncherKind k = kinds[i];
        SCOPED_TRACE(card_id(k));
        const char state = c.states[i];
        // found is true for any letter except 'I', and active only for 'A', so an active card also
        // counts as found.
        const bool found = state != 'I', active = state == 'A';
        const Element& card = get(root, card_id(k));
        // The card's second child is the badge holding ACTIVE, USE or INSTALL.
        const Element& word = card.children().at(1);
        const char* word_text = active ? (c.english ? "ACTIVE" : "ACTIVO")
                                : found ? (c.english ? "USE" : "USAR")
                                        : (c.english ? "INSTALL" : "INSTALAR");
        EXPECT_EQ(texts(word), (std::vector<std::string>{word_text}));
        // Active uses the same value as green, found uses neutral, and a card to install has a
        // background of its own.
        EXPECT_EQ(background(word), active ? 0x3C8527u : found ? 0x2C2C2Cu : 0x2F2F2Fu);
        EXPECT_EQ(hex(card.style().border_color.top), active ? 0x52CC4Bu : 0x101010u);
        EXPECT_EQ(background(card), active ? 0x313131u : 0x1C1C1Cu);
        ASSERT_TRUE(card.hover_style());
        EXPECT_EQ(hex(card.hover_style()->border_color.left), active ? 0x86E06Eu : 0x565656u);
        EXPECT_EQ(card.cursor_style(), kit::Cursor::Pointer);
        EXPECT_TRUE(card.click_handler());
        // For a found launcher, the label is dereferenced without a check, so found cards rely on
        // executable_label returning a value.
        EXPECT_EQ(tooltip_text(card), found ? *executable_label(s.v().launchers, k) : pages[i]);

        const Element& icon_box = card.children().at(0).children().at(0);
        // Only undetected icons carry an opacity, 0.45. Detected ones leave it unset.
        EXPECT_EQ(icon_box.style().opacity, found ? std::nullopt : std::optional<float>(0.45f));
        EXPECT_EQ(dot_colour(icon_box), found ? 0x52CC4Bu : 0x737373u);
        EXPECT_EQ(image_of(icon_box), std::string("icons/") +
                                          (i == 0 ? "prism" : i == 1 ? "official" : "curseforge") + ".png");
        EXPECT_EQ(text_colour(card, names[i]), found ? 0xF2F2F2u : 0xA8A8A8u);
        const std::string detail = found ? details[i] : (c.english ? "Not installed" : "No instalado");
        EXPECT_TRUE(has_text(card, detail)) << joined(card);
        EXPECT_EQ(text_colour(card, detail), found ? 0xA8A8A8u : 0x737373u);
        // The recommendation appears on Prism only, whether or not Prism is detected or active.
        EXPECT_EQ(has_text(card, c.english ? "RECOMMENDED" : "RECOMENDADO"), k == LauncherKind::Prism);
    }
}

INSTANTIATE_TEST_SUITE_P(States, BridgeCards, ::testing::ValuesIn(cards_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPage, ThePrismCardNamesItsInstancesFolderFromItsConfiguration) {
    Scene s;
    s.v().tab = Tab::Settings;
    s.set_bridges(true, false, false);
    std::vector<std::string> keys;
    s.services->on_read_prism_cfg = [&](const fs::path& dir, std::string_view key) {
        keys.emplace_back(key);
        // The reader gets the Prism data folder, so the expected detail becomes
        // PrismData/custom/instances under the scene folder.
        return std::optional<fs::path>(dir / "custom/instances");
    };
    EXPECT_TRUE(has_text(s.render(), "1 clic · entra directo · " + (s.dir / "PrismData/custom/instances").string()));
    // One render reads the config once, asking only for InstanceDir.
    EXPECT_EQ(keys, (std::vector<std::string>{"InstanceDir"}));
}

// A row of the Settings table. setup runs after the tab is set to Settings and before rendering.
struct SettingsCase {
    const char* name;
    std::function<void(Scene&)> setup;
    // A colour of 0 means only presence is checked. For example, {"4 GB", 0} needs the text but
    // not its colour.
    std::vector<std::pair<std::string, std::uint32_t>> shown;  // text, colour (0: not checked)
    std::vector<std::pair<std::string, std::uint32_t>> buttons;  // id, background
    // Looked up in the whole root, not just the page, so these ids must not appear anywhere in the
    // window.
    std::vector<std::string> absent_ids;
};

// Tests are named by the case.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// Each optional entry gives an id, a label, the default state and a size in bytes. The expected
// sizes use units of 1,000,000 bytes with one decimal: 3,000,000 shows as "3.0 MB", 1,234,567 as
// "1.2 MB" and 50,000 as "0.1 MB".
PackShape optional_pack() {
    PackShape p;
    p.mods = 2;
    p.optional = {{"shaders", "Shaders", true, 50'000}, {"minimap", "Minimapa", false, 1'234'567},
                  {"zoom", "Zoom", true, 3'000'000}};
    return p;
}

// DefaultsSpanish expects the ram-6 chip, auto-connect and Español selected. No stored choice and
// no pack give the empty optional-mods message.
const SettingsCase settings_cases[] = {
    {"DefaultsSpanish", [](Scene&) {},
     {{"Ajustes", 0xF2F2F2},
      {"Launcher puente (requiere al menos 1 instalado)", 0xA8A8A8},
      {"Buscar Prism…", 0xF2F2F2},
      {"Carpeta Prism…", 0},
      {"Re-detectar", 0},
      {"Memoria RAM de la instancia", 0xA8A8A8},
      {"4 GB", 0},
      {"12 GB", 0},
      {"Entrar directo al servidor", 0xF2F2F2},
      {"Conexión automática al abrir desde Prism (-s)", 0xA8A8A8},
      {"Activado", 0},
      {"Idioma", 0xA8A8A8},
      {"Español", 0},
      {"English", 0},
      {"Verificar y reparar", 0},
      {"Último log", 0},
      {"Mods opcionales", 0xF2F2F2},
      {"No hay mods opcionales en el pack actual.", 0xA8A8A8},
      {"Desinstalar Wyvernholme", 0xF2F2F2},
      {"Elimina limpiamente este launcher, su caché y las instancias creadas en Prism, Minecraft Launcher y "
       "CurseForge. No toca tus otros perfiles ni cuentas.",
       0xA8A8A8},
      {"Desinstalar launcher", 0}},
     {{"ram-4", neutral}, {"ram-6", green}, {"ram-8", neutral}, {"ram-10", neutral}, {"ram-12", neutral},
      {"toggle-autoconnect", green}, {"lang-es", green}, {"lang-en", neutral}, {"repair-pack", neutral},
      {"open-log", neutral}, {"settings-locate-prism", neutral}, {"settings-locate-prism-data", neutral},
      {"settings-redetect", neutral}, {"uninstall-request", red}},
     {"uninstall-confirm", "uninstall-cancel"}},
    {"EnglishConfirmingUninstall",
     [](Scene& s) {
         s.english();
         // No chip stands for 7 GB, so every ram chip is expected neutral.
         s.v().settings.memory_gb = 7;
         s.v().settings.auto_connect = false;
         // The confirmation replaces uninstall-request with the confirm and cancel buttons.
         s.v().uninstall_confirm = true;
     },
     {{"Settings", 0},
      {"Bridge launcher (requires at least 1 installed)", 0},
      {"Locate Prism…", 0},
      {"Prism data…", 0},
      {"Re-detect", 0},
      {"Instance Memory (RAM)", 0},
      {"Auto-join server", 0},
      {"Join the SMP server automatically via Prism (-s)", 0},
      {"Off", 0},
      {"Language", 0},
      {"Español", 0},
      {"Verify & Repair", 0},
      {"Latest Log", 0},
      {"Optional Mods", 0},
      {"No optional mods in the current pack.", 0},
      {"Uninstall Wyvernholme", 0},
      {"Cleanly removes this launcher, its cache, and the Wyvernholme instances created in Prism, Minecraft "
       "Launcher, and CurseForge. Leaves other profiles and accounts untouched.",
       0},
      {"Confirm? This removes Wyvernholme instances from Prism, Official, and CurseForge, plus this launcher.",
       0xE0A538},
      {"Yes, uninstall", 0},
      {"Cancel", 0}},
     {{"ram-4", neutral}, {"ram-6", neutral}, {"ram-8", neutral}, {"ram-10", neutral}, {"ram-12", neutral},
      {"toggle-autoconnect", neutral}, {"lang-es", neutral}, {"lang-en", green}, {"uninstall-confirm", red},
      {"uninstall-cancel", neutral}},
     {"uninstall-request"}},
    {"SpanishConfirmation",
     [](Scene& s) { s.v().uninstall_confirm = true; },
     {{"¿Confirmar? Se borrarán las instancias de Wyvernholme en Prism, Oficial y CurseForge, más este launcher.",
       0xE0A538},
      {"Sí, desinstalar", 0},
      {"Cancelar", 0}},
     {},
     {"uninstall-request"}},
    {"OptionalModsByChoiceOrDefault",
     [](Scene& s) {
         s.v().settings.memory_gb = 12;
         s.v().pack = make_pack(optional_pack());
         // Stored choices win over defaults: minimap turns on and zoom turns off, while shaders
         // keeps its default on.
         s.v().settings.optional_mods = {{"minimap", true}, {"zoom", false}};
     },
     {{"Shaders", 0xF2F2F2}, {"0.1 MB", 0x737373}, {"Minimapa", 0}, {"1.2 MB", 0}, {"Zoom", 0}, {"3.0 MB", 0},
      {"Sí", 0}, {"No", 0}},
     {{"ram-12", green}, {"ram-6", neutral}, {"opt-shaders", green}, {"opt-minimap", green}, {"opt-zoom", neutral}},
     {}},
    {"OptionalModsEnglish",
     [](Scene& s) {
         s.english();
         s.v().pack = make_pack(optional_pack());
     },
     {{"On", 0}, {"Off", 0}},
     {{"opt-shaders", green}, {"opt-minimap", neutral}, {"opt-zoom", green}},
     {}},
    {"PackWithoutOptionalMods",
     [](Scene& s) {
         s.english();
         // The default pack shape has no optional mods, so the empty message shows and no opt- id
         // exists.
         s.v().pack = make_pack(PackShape{});
     },
     {{"No optional mods in the current pack.", 0xA8A8A8}},
     {},
     {"opt-mod-1"}},
};

class SettingsTable : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTable, ShowsTheSettings) {
    const SettingsCase& c = GetParam();
    Scene s;
    s.v().tab = Tab::Settings;
    c.setup(s);
    const Element root = s.render();
    const Element& page = get(root, "settings-scroll");
    for (const auto& [t, colour] : c.shown) {
        EXPECT_TRUE(has_text(page, t)) << "missing \"" << t << "\" in " << joined(page);
        if (colour) {
            EXPECT_EQ(text_colour(page, t), colour) << t;
        }
    }
    for (const auto& [id, bg] : c.buttons) {
        // ASSERT stops the case at the first missing button, so get is never asked for an id that
        // is not there.
        ASSERT_TRUE(present(page, id)) << id;
        EXPECT_EQ(background(get(page, id)), bg) << id;
        EXPECT_TRUE(get(page, id).click_handler()) << id;
    }
    for (const auto& id : c.absent_ids) EXPECT_FALSE(present(root, id)) << id;
    // The page's container must scroll vertically and take no clicks of its own.
    EXPECT_EQ(get(page, "settings-scroll").style().overflow, kit::Overflow::ScrollY);
    EXPECT_FALSE(get(page, "settings-scroll").click_handler());
}

INSTANTIATE_TEST_SUITE_P(States, SettingsTable, ::testing::ValuesIn(settings_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each row and chip stores the opposite of what it showed, or the value it names, as captured when
// the tree was built.
TEST(SettingsPage, RowsAndChipsStoreWhatTheyCapturedAtRenderTime) {
    Scene s;
    s.v().tab = Tab::Settings;
    s.v().pack = make_pack(optional_pack());
    s.v().settings.memory_gb = 7;  // no chip shows it
    // Every click renders a fresh tree and calls the element's handler directly, so it sees the
    // latest view.
    auto click = [&](const char* id) { get(s.render(), id).click_handler()(); };

    click("opt-shaders");  // shown on by its default: stores off
    EXPECT_EQ(s.v().settings.optional_mods.at("shaders"), false);
    EXPECT_EQ(background(get(s.render(), "opt-shaders")), neutral);
    click("opt-shaders");
    EXPECT_EQ(s.v().settings.optional_mods.at("shaders"), true);
    click("opt-minimap");  // shown off by its default: stores on
    EXPECT_EQ(s.v().settings.optional_mods.at("minimap"), true);

    click("ram-10");
    EXPECT_EQ(s.v().settings.memory_gb, 10u);
    EXPECT_EQ(background(get(s.render(), "ram-10")), green);
    // Four saves, one for each click: three mod toggles and one RAM chip.
    EXPECT_EQ(s.services->calls("save_settings_file"), 4);
}

TEST(SettingsPage, LabelsThatStayInBothLanguages) {
    // Ids, chip labels, bridge names, mod labels and the language buttons do not change.
    std::vector<std::string> seen[2];
    std::vector<std::string> ids[2];
    // One pass renders Spanish and the other English, each with all three bridges and the optional
    // pack.
    for (int english = 0; english < 2; ++english) {
        Scene s;
        s.v().tab = Tab::Settings;
        if (english) s.english();
        s.set_bridges(true, true, true);
        s.v().pack = make_pack(optional_pack());
        const Element root = s.render();
        const Element& page = get(root, "settings-scroll");
        for (const char* t : {"4 GB", "6 GB", "8 GB", "10 GB", "12 GB", "Prism Launcher", "Minecraft Launcher",
                              "CurseForge", "Shaders", "Minimapa", "Español", "English"})
            EXPECT_TRUE(has_text(page, t)) << t;
        ids[english] = clickable_ids(page);
    }
    // The list of clickable ids must be identical in both languages, including its order.
    EXPECT_EQ(ids[0], ids[1]);
}

}  // namespace
}  // namespace wyvern::ui::testing
