// The Play, Installation and Patch Notes pages on the element tree: texts in both languages,
// their colours, the mod list's length, the hero picture.
#include <gtest/gtest.h>

#include "launcher_scene.hpp"

namespace wyvern::ui::testing {
namespace {

using app::Tab;

// The page: the main column's child just above the footer notice.
const Element& page_of(const Element& root) {
    // The root's second child is the main column, and the page sits second from last in it, just
    // above the footer notice.
    const auto& column = root.children().at(1).children();
    return column.at(column.size() - 2);
}

// Counts mod rows as texts ending in ".jar"; each match adds its bool as 1.
int jar_rows(const Element& e) {
    int n = 0;
    for (const auto& t : texts(e)) n += t.ends_with(".jar");
    return n;
}

// A text the page must show, with the colour it must have when one is given. nullopt skips the
// colour check.
struct Shown {
    std::string text;
    std::optional<std::uint32_t> colour = std::nullopt;
};

// One row of the page table: the tab to open, extra setup, texts that must appear and texts that
// must not, and optionally how many mod rows there are.
struct PageCase {
    const char* name;
    Tab tab;
    std::function<void(Scene&)> setup;
    std::vector<Shown> shown;
    std::vector<std::string> absent;
    int jar_rows = -1;  // -1: not checked
};

// Tests are named by the case.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

PackShape with_mods(int plain, std::vector<PackShape::Optional> optional = {}, bool resource_pack = true) {
    PackShape p;
    p.mods = plain;
    p.optional = std::move(optional);
    p.resource_pack = resource_pack;
    return p;
}

const std::string es_no_notes = "Sin notas todavía. Aquí aparecerán los cambios de cada actualización del pack.";
const std::string en_no_notes = "No patch notes yet. Pack update notes will appear here.";

// Each row becomes one test named by its first field. Spanish is the default, so the English rows
// call english() in their setup.
const PageCase page_cases[] = {
    // Play page.
    {"PlayNoPackNoBridge", Tab::Play, [](Scene&) {},
     {{"Minecraft 26.3 · Fabric 0.20.0", 0xA8A8A8}, {"Instalación", 0xF2F2F2},
      {"Instancia lista para sincronizar en Prism Launcher.", 0xA8A8A8}, {"Notas de la actualización", 0xF2F2F2},
      {es_no_notes, 0xA8A8A8}},
     {}},
    {"PlayNoPackOfficialEnglish", Tab::Play,
     [](Scene& s) {
         s.english();
         s.set_bridges(false, true, false);
     },
     {{"Installation"}, {"Instance ready to sync into Minecraft Launcher."}, {"Patch Notes"}, {en_no_notes}},
     {}},
    {"PlayPackWithResourcePack", Tab::Play,
     [](Scene& s) {
         // 33 plain mods, 2 optional on (one by default, one chosen), 2 off: 35 selected.
         s.v().pack = make_pack(with_mods(33, {{"a", "A", true, 1}, {"b", "B", false, 1}, {"c", "C", true, 1},
                                               {"d", "D", false, 1}}));
         s.v().pack->changelog = "Nuevo bioma";
         // The settings override each optional mod's default: b is turned on and c turned off,
         // leaving a and b as the two selected.
         s.v().settings.optional_mods = {{"b", true}, {"c", false}};
     },
     {{"Minecraft 26.3 · Fabric 0.20.1 · Rev. 42"}, {"35 mods · Resource Pack integrado · Rev. 42", 0xA8A8A8},
      {"Nuevo bioma", 0xA8A8A8}},
     {es_no_notes}},
    {"PlayPackSameTextsInEnglishWithoutResourcePack", Tab::Play,
     [](Scene& s) {
         s.english();
         s.v().pack = make_pack(with_mods(37, {}, false));
         // An empty changelog appears as an empty text rather than the no-notes line, which stays
         // absent.
         s.v().pack->changelog = "";
     },
     {{"37 mods · Rev. 42"}, {""}},
     {en_no_notes}},
    // Installation page.
    {"InstallationNoPackNoBridge", Tab::Installation, [](Scene&) {},
     {{"Instalación", 0xF2F2F2},
      {"Prism Launcher · PrismLauncher/instances/Wyvernholme-SMP", 0xA8A8A8},
      {"Verificar y reparar", 0xF2F2F2},
      {"Último log", 0xF2F2F2},
      {"Pulsa Actualizar para crear la instancia Wyvernholme-SMP (Minecraft 26.3 + Fabric 0.20.0) en Prism "
       "Launcher.",
       0xA8A8A8},
      {"Tip: guarda una captura real del juego como banner.png junto al .exe o en la carpeta del launcher para "
       "usarla de fondo.",
       0x737373}},
     {"Mods activos (0)", "Minecraft / Fabric"}},
    {"InstallationOfficialInstanceFolderEnglish", Tab::Installation,
     [](Scene& s) {
         s.english();
         s.set_bridges(false, true, false);
         // The instance name comes from settings, but the hook decides the folder, and it answers
         // only for the official launcher.
         s.v().settings.prism_instance = "Mi Servidor";
         s.services->on_instance_dir = [](const auto&, LauncherKind k, const fs::path& data,
                                          std::string_view name) -> std::optional<fs::path> {
             if (k != LauncherKind::Official) return std::nullopt;
             return data / "instances" / std::string(name);
         };
     },
     {{"Installation"}, {"Verify & Repair"}, {"Latest Log"},
      {"Click Update to create the Wyvernholme-SMP instance (Minecraft 26.3 + Fabric 0.20.0) in Minecraft "
       "Launcher."},
      {"Tip: place a real in-game screenshot named banner.png beside the executable or in the launcher folder to use "
       "it as the hero background."}},
     {}},
    {"InstallationTwelveModsNoMoreLine", Tab::Installation,
     [](Scene& s) { s.v().pack = make_pack(with_mods(12)); },
     {{"Mods activos (12)", 0xA8A8A8}, {"mod-1.jar", 0xF2F2F2}, {"1.2 MB", 0x737373}, {"mod-12.jar"}, {"12.2 MB"}},
     {"+ 0 mods más"},
     12},
    {"InstallationThirteenModsOneMore", Tab::Installation,
     [](Scene& s) { s.v().pack = make_pack(with_mods(13)); },
     {{"Mods activos (13)"}, {"+ 1 mods más", 0xA8A8A8}},
     {"mod-13.jar"},
     12},
    {"InstallationManyModsEnglish", Tab::Installation,
     [](Scene& s) {
         s.english();
         // The list stops at 12 rows: 200 mods leave 200 − 12 = 188 for the "more" line, and 13
         // mods leave 1.
         s.v().pack = make_pack(with_mods(200));
     },
     {{"Active mods (200)"}, {"+ 188 more mods"}},
     {},
     12},
    {"InstallationEveryModOptionalAndOff", Tab::Installation,
     [](Scene& s) { s.v().pack = make_pack(with_mods(0, {{"x", "X", false, 5}, {"y", "Y", true, 5}})); s.v().settings.optional_mods = {{"y", false}}; },
     {{"Mods activos (0)"}},
     {},
     0},
    {"InstallationPackInfo", Tab::Installation,
     [](Scene& s) { s.v().pack = make_pack(with_mods(1)); },
     {{"Minecraft / Fabric", 0xA8A8A8}, {"26.3 · Fabric 0.20.1 · Rev. 42", 0xF2F2F2}, {"Resource Pack", 0xA8A8A8},
      {"wyvernholme-pack/server-pack.zip (12.3 MB · SHA-1 01234567…)", 0xF2F2F2}},
     {"Pulsa Actualizar para crear la instancia Wyvernholme-SMP (Minecraft 26.3 + Fabric 0.20.0) en Prism "
      "Launcher."}},
    {"InstallationSmallSizes", Tab::Installation,
     [](Scene& s) {
         // The mod rows show 0.1 MB for 40'000 bytes, while the resource pack shows 0.0 MB for the
         // same size. This matches megabytes_text with floors of 0.1 and 0 in the last test.
         // 2'345'678 bytes gives 2.3 MB.
         s.v().pack = make_pack(with_mods(0, {{"tiny", "Tiny", true, 40'000}, {"mid", "Mid", true, 2'345'678}}));
         s.v().pack->resource_pack->size = 40'000;
         // This target path replaces the default one in the resource pack line.
         s.v().pack->resource_pack->target = "resourcepacks/Wyvernholme.zip";
     },
     {{"0.1 MB"}, {"2.3 MB"}, {"resourcepacks/Wyvernholme.zip (0.0 MB · SHA-1 01234567…)"}},
     {},
     2},
    {"InstallationNoResourcePack", Tab::Installation,
     [](Scene& s) {
         s.english();
         // Without a resource pack, the info block shows "None" in its place.
         s.v().pack = make_pack(with_mods(2, {}, false));
     },
     {{"None", 0xF2F2F2}, {"Resource Pack"}, {"Minecraft / Fabric"}},
     {}},
    // Patch Notes page.
    {"NotesNoPack", Tab::PatchNotes, [](Scene&) {},
     {{"Notas de la actualización", 0xF2F2F2},
      {"Wyvernholme SMP", 0xF2F2F2},
      {"Las notas de cada actualización publicada con publish-pack.py aparecerán aquí.", 0xA8A8A8}},
     {}},
    {"NotesNoPackEnglish", Tab::PatchNotes, [](Scene& s) { s.english(); },
     {{"Patch Notes"}, {"Wyvernholme SMP"}, {"Notes for each pack revision published via publish-pack.py will appear here."}},
     {}},
    {"NotesOfThePack", Tab::PatchNotes,
     [](Scene& s) {
         s.v().pack = make_pack(with_mods(1));
         // The changelog's line breaks reach the page text unchanged.
         s.v().pack->changelog = "- Nuevas estructuras\n- Menos lag";
     },
     {{"Wyvernholme SMP · Rev. 42"}, {"- Nuevas estructuras\n- Menos lag", 0xA8A8A8}},
     {"Las notas de cada actualización publicada con publish-pack.py aparecerán aquí."}},
    {"NotesEmptyChangelogStaysEmpty", Tab::PatchNotes,
     [](Scene& s) {
         s.v().pack = make_pack(with_mods(1));
         // An empty changelog keeps its empty text instead of falling back to the placeholder
         // note.
         s.v().pack->changelog = "";
     },
     {{"Wyvernholme SMP · Rev. 42"}, {"", 0xA8A8A8}},
     {"Las notas de cada actualización publicada con publish-pack.py aparecerán aquí."}},
    {"NotesPackWithoutChangelog", Tab::PatchNotes,
     [](Scene& s) { s.v().pack = make_pack(with_mods(1)); },
     {{"Wyvernholme SMP · Rev. 42"}, {"Las notas de cada actualización publicada con publish-pack.py aparecerán aquí."}},
     {}},
    // The Settings page is not one of these.
    {"SettingsTabShowsNoneOfThese", Tab::Settings,
     [](Scene& s) { s.v().pack = make_pack(with_mods(3)); },
     {},
     {"Minecraft 26.3 · Fabric 0.20.1 · Rev. 42", "Mods activos (3)", "Verificar y reparar · ", "Wyvernholme SMP · Rev. 42",
      "Instalación"}},
};

class PageTable : public ::testing::TestWithParam<PageCase> {};

// Sets the tab before setup, so a row could still change it. The checks then look only inside the
// page, not the frame.
TEST_P(PageTable, ShowsTheTexts) {
    const PageCase& c = GetParam();
    Scene s;
    s.v().tab = c.tab;
    c.setup(s);
    const Element root = s.render();
    const Element& page = page_of(root);
    for (const Shown& t : c.shown) {
        EXPECT_TRUE(has_text(page, t.text)) << "missing \"" << t.text << "\" in " << joined(page);
        if (t.colour) {
            EXPECT_EQ(text_colour(page, t.text), *t.colour) << t.text;
        }
    }
    for (const auto& t : c.absent) EXPECT_FALSE(has_text(page, t)) << t;
    if (c.jar_rows >= 0) {
        EXPECT_EQ(jar_rows(page), c.jar_rows);
    }
    // Each page owns its marker ids: the feed cards appear only on Play, repair and log only on
    // Installation, and the settings scroll only on Settings.
    for (const char* id : {"feed-install", "feed-news"}) EXPECT_EQ(present(page, id), c.tab == Tab::Play) << id;
    for (const char* id : {"inst-repair", "inst-log"}) EXPECT_EQ(present(page, id), c.tab == Tab::Installation) << id;
    EXPECT_EQ(present(page, "settings-scroll"), c.tab == Tab::Settings);
    EXPECT_TRUE(present(page, "play-cta")) << "every page carries the play card";
}

INSTANTIATE_TEST_SUITE_P(States, PageTable, ::testing::ValuesIn(page_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayPage, TheHeroShowsTheBannerPictureUnderItsOverlay) {
    Scene s;
    {
        // Without a banner path, the hero holds only the logo block.
        const Element root = s.render();
        const Element& hero = page_of(root).children().at(0);
        ASSERT_EQ(hero.children().size(), 1u);  // the logo block alone
        EXPECT_EQ(image_of(hero), "logo.png");
    }
    // Setting a banner adds a picture and then an overlay beneath the logo, in that order.
    s.v().banner = s.dir / "banner.jpg";
    const Element root = s.render();
    const Element& hero = page_of(root).children().at(0);
    ASSERT_EQ(hero.children().size(), 3u);
    const Element& picture = hero.children()[0];
    // The picture is loaded from the file path, covers the hero and is positioned absolutely.
    EXPECT_EQ(picture.image_origin(), Element::ImageOrigin::File);
    EXPECT_EQ(picture.content(), (s.dir / "banner.jpg").string());
    EXPECT_EQ(picture.style().object_fit, kit::ObjectFit::Cover);
    EXPECT_EQ(picture.style().position, kit::Position::Absolute);
    // A gradient at angle 0 over colour 0x131313, from alpha 0xE6 at the first stop to 0x26 at the
    // last stop, which sits at 0.8.
    const auto& overlay = std::get<kit::Gradient>(*hero.children()[1].style().background);
    EXPECT_EQ(overlay.angle_deg, 0.0f);
    EXPECT_EQ(overlay.stops.front().second, kit::rgba(0x131313, 0xE6));
    EXPECT_EQ(overlay.stops.back().second, kit::rgba(0x131313, 0x26));
    EXPECT_EQ(overlay.stops.back().first, 0.8f);
    EXPECT_EQ(image_of(hero.children()[2]), "logo.png");
}

TEST(InstallationPage, HeaderNamesTheActiveBridgesInstanceFolder) {
    Scene s;
    s.v().tab = Tab::Installation;
    s.set_bridges(true, true, false);
    s.v().settings.preferred_launcher = LauncherKind::Official;
    s.v().settings.prism_instance = "Mi Servidor";
    std::vector<std::string> asked;
    s.services->on_instance_dir = [&](const auto&, LauncherKind k, const fs::path& data, std::string_view name) {
        // Records which launcher kind the header asks for a folder.
        asked.emplace_back(records::debug_name(k));
        return std::optional<fs::path>(data / "instances" / std::string(name));
    };
    EXPECT_TRUE(has_text(s.render(), "Minecraft Launcher · " + (s.dir / "data/instances/Mi Servidor").string()));
    // Only the preferred official launcher is asked, exactly once in this render, even though two
    // bridges are set.
    EXPECT_EQ(asked, (std::vector<std::string>{"Official"}));

    // A folder name that is not UTF-8 shows a replacement character in its place.
    s.services->on_instance_dir = [](const auto&, LauncherKind, const auto&, std::string_view) {
        return std::optional<fs::path>("/srv/inst\xff" "ance");
    };
    // The 0xFF byte shows as U+FFFD in the text.
    EXPECT_TRUE(has_text(s.render(), "Minecraft Launcher · /srv/inst\uFFFDance"));
}

TEST(Megabytes, OneDecimalDigitOfMillionsOfBytes) {
    struct Case {
        std::uint64_t bytes;
        double floor;
        const char* text;
    } cases[] = {
        {40'000, 0, "0.0 MB"},        {40'000, 0.1, "0.1 MB"},          {2'345'678, 0, "2.3 MB"},
        {12'345'678, 0, "12.3 MB"},   {1'250'000, 0, "1.2 MB"},          {1'350'001, 0, "1.4 MB"},
        {536'870'912, 0.1, "536.9 MB"}, {0, 0, "0.0 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(megabytes_text(c.bytes, c.floor), c.text) << c.bytes;
}

}  // namespace
}  // namespace wyvern::ui::testing
