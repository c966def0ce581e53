/*
 * Scene wires a launcher view to fake services, two manual executors and a path prompter, with its
 * data under a temporary folder and a counter of redraw requests. Its render builds the element
 * tree, then checks that the view, settings saves, opened paths, queued work and redraws are as
 * before. make_pack turns a PackShape into a pack, and bridges and executable_label fake launcher
 * detection and location labels. The free functions below walk element trees depth first to read
 * texts, their holders and colours, status dots, images, ids, tooltips and clickable elements.
 */
#pragma once

// A launcher view on fake services, with manual executors, ready to render or to show in an
// offscreen window; and small readers of element trees.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/handlers.hpp"
#include "app/launcher.hpp"
#include "platform/text.hpp"  // fake_services.hpp uses it without including it
#include "support/fake_services.hpp"
#include "support/temp_dir.hpp"
#include "ui/assets.hpp"
#include "kit/qt/harness.hpp"
#include "ui/render.hpp"
#include "ui/tooltip.hpp"

namespace wyvern::ui::testing {

using kit::Element;
namespace fs = std::filesystem;
using records::LauncherKind;

// Bridges as detection reports them; paths under `root`.
inline app::DetectedLaunchers bridges(const fs::path& root, bool prism, bool official, bool curseforge) {
    // Paths are joined under root with fs::path. An unset flag leaves that install empty.
    app::DetectedLaunchers d;
    if (prism) d.prism = prism::PrismInstall{root / "Prism/prismlauncher.exe", root / "PrismData"};
    if (official) d.official = bridge::OfficialLauncher{root / ".minecraft", root / "Minecraft/MinecraftLauncher.exe"};
    if (curseforge)
        d.curseforge = bridge::CurseForgeInstall{root / "CurseForge/CurseForge.exe", root / "curseforge",
                                                 root / "curseforge/minecraft/Instances"};
    return d;
}

// A location label for each detected bridge, as a fake of launcher_location_label.
inline std::optional<std::string> executable_label(const app::DetectedLaunchers& d, LauncherKind k) {
    // Any kind other than Prism or Official is checked against the CurseForge install.
    const bool found = k == LauncherKind::Prism      ? d.prism.has_value()
                       : k == LauncherKind::Official ? d.official.has_value()
                                                     : d.curseforge.has_value();
    if (!found) return std::nullopt;
    return "C:\\Program Files\\" + std::string(records::debug_name(k)) + "\\launcher.exe";
}

// The defaults give revision 42, three plain mods, a resource pack and nothing else.
struct PackShape {
    std::uint64_t revision = 42;
    int mods = 3;             // plain mods, "mod-N.jar", N * 1,000,000 + 234,567 bytes
    bool resource_pack = true;
    std::optional<std::string> changelog{};
    std::optional<std::string> server{};
    // Optional mods appended after the plain ones: id, label, default, size.
    struct Optional {
        std::string id, label;
        bool default_on;
        std::uint64_t size;
    };
    std::vector<Optional> optional{};
};

inline records::Pack make_pack(const PackShape& shape) {
    records::Pack p;
    p.kind = "wyvernholme-pack";
    p.revision = shape.revision;
    p.minecraft = "26.3";
    p.fabric = "0.20.1";
    p.changelog = shape.changelog;
    p.server = shape.server;
    if (shape.resource_pack)
        p.resource_pack = records::ResourcePackFile{std::string(records::kDefaultResourcePackTarget), 12'345'678,
                                                    std::string(64, 'a'), "0123456789abcdef0123456789abcdef01234567",
                                                    "https://pack.test/rp.zip"};
    for (int i = 1; i <= shape.mods; ++i)
        p.mods.push_back({"mod-" + std::to_string(i) + ".jar", static_cast<std::uint64_t>(i) * 1'000'000 + 234'567,
                          std::string(64, 'b'), "https://pack.test/m.jar", std::nullopt});
    // Optional mods follow all plain ones, in the order given, and each file is named id + ".jar".
    // The default shape gives mod-1.jar to mod-3.jar of 1,234,567, 2,234,567 and 3,234,567 bytes.
    for (const auto& o : shape.optional)
        p.mods.push_back({o.id + ".jar", o.size, std::string(64, 'c'), "https://pack.test/o.jar",
                          records::OptionalMeta{o.id, o.label, o.default_on}});
    return p;
}

// What a render may not change: the view's fields and the back end's side effects.
struct ViewSnapshot {
    records::Settings settings;
    app::Tab tab;
    // For status, update and ping only the variant index is kept, plus the status text. A render
    // that changed a Busy fraction but kept its message would still compare equal.
    std::size_t status, update, ping;
    std::string status_text;
    std::optional<records::Pack> pack;
    app::DetectedLaunchers launchers;
    std::optional<fs::path> banner;
    bool uninstall_confirm, pack_check_running, run_in_flight;
    friend bool operator==(const ViewSnapshot&, const ViewSnapshot&) = default;
};

// Gives the message of Busy and the text of Info or Error. Any other status gives an empty string.
inline std::string status_text(const app::LaunchStatus& s) {
    if (auto* b = std::get_if<app::launch::Busy>(&s)) return b->message;
    if (auto* i = std::get_if<app::launch::Info>(&s)) return i->text;
    if (auto* e = std::get_if<app::launch::Error>(&s)) return e->text;
    return {};
}

inline ViewSnapshot snapshot(const app::Launcher& v) {
    return {v.settings,     v.tab,  v.status.index(), v.update.index(), v.ping.index(), status_text(v.status),
            v.pack,         v.launchers, v.banner,    v.uninstall_confirm, v.pack_check_running, v.run_in_flight};
}

// Copying is deleted because request_redraw captures this: a copy's callback would still count
// into the original.
struct Scene {
    test::TempDir dir;
    std::shared_ptr<test::FakeServices> services = std::make_shared<test::FakeServices>();
    std::shared_ptr<kit::ManualExecutor> foreground = std::make_shared<kit::ManualExecutor>();
    std::shared_ptr<kit::ManualExecutor> background = std::make_shared<kit::ManualExecutor>();
    std::shared_ptr<kit::ManualPathPrompter> prompter = std::make_shared<kit::ManualPathPrompter>();
    app::ContextPtr context = std::make_shared<app::Context>();
    std::shared_ptr<app::Launcher> view;
    int redraws = 0;

    Scene() {
        // The application and the embedded assets are set up before any render or window uses
        // them.
        kit::qt::testing::ensure_application();
        kit::install_asset_source(std::make_shared<EmbeddedAssets>());
        context->services = services;
        context->foreground = foreground;
        context->background = background;
        context->prompter = prompter;
        context->request_redraw = [this] { ++redraws; };
        view = std::make_shared<app::Launcher>(app::Launcher{
            .data_dir = dir / "data",
            .settings = {},
            .banner = std::nullopt,
            .pack = std::nullopt,
            .launchers = {},
            .instance_lock = main::InstanceLock(platform::FileHandle{}),
        });
        context->view = view;
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    app::Launcher& v() { return *view; }
    void english() { view->settings.language = records::Language::English; }
    void set_bridges(bool prism, bool official, bool curseforge) {
        view->launchers = bridges(dir.path(), prism, official, curseforge);
    }
    void available(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
        fs::create_directories(dir / "staged");
        // The staged update is written under dir/staged, which must exist first. It is offered as
        // version major.minor.patch.
        view->update = app::update_state::Available{test::staged_update(dir / "staged", major, minor, patch)};
    }

    // Renders the window's tree, checking that rendering changed nothing.
    Element render() {
        // The view, the save count, the redraw count and all queued work are recorded before
        // rendering. The checks below use EXPECT so that the tree is still returned when one
        // fails.
        const ViewSnapshot before = snapshot(*view);
        const int saves = services->calls("save_settings_file");
        const int redraws_before = redraws;
        const std::size_t work_before = foreground->pending() + background->pending();
        Element tree = render_launcher_view(*view, context);
        EXPECT_EQ(snapshot(*view), before) << "rendering changed the view";
        EXPECT_EQ(services->calls("save_settings_file"), saves);
        // This checks that nothing has been opened at all, not only during this render. A test
        // that opens a path before rendering fails here.
        EXPECT_TRUE(services->opened().empty());
        EXPECT_EQ(foreground->pending() + background->pending(), work_before) << "rendering started work";
        EXPECT_EQ(redraws, redraws_before);
        return tree;
    }
    // Each call makes a new LauncherRoot that shares this view and context.
    std::shared_ptr<LauncherRoot> root() { return std::make_shared<LauncherRoot>(view, context); }
};

// ---- Reading element trees ----

inline void collect_texts(const Element& e, std::vector<std::string>& out) {
    // A node is visited before its children, so the texts come out in document order.
    if (e.kind() == Element::Kind::Text) out.push_back(e.content());
    for (const Element& c : e.children()) collect_texts(c, out);
}
// Every text leaf below the element, in tree order.
inline std::vector<std::string> texts(const Element& e) {
    std::vector<std::string> out;
    collect_texts(e, out);
    return out;
}
inline bool has_text(const Element& e, std::string_view t) {
    // Only an exact match counts; substrings do not.
    for (const auto& s : texts(e))
        if (s == t) return true;
    return false;
}
// All text leaves joined with " | ", for readable failures.
inline std::string joined(const Element& e) {
    std::string out;
    // The separator goes only between texts, so one text comes back unchanged.
    for (const auto& s : texts(e)) out += (out.empty() ? "" : " | ") + s;
    return out;
}

// The box that holds a text leaf equal to `t`; null when none.
inline const Element* holder_of(const Element& e, std::string_view t) {
    // A direct child match wins over deeper ones. Otherwise the first subtree in child order that
    // holds the text is used.
    for (const Element& c : e.children())
        if (c.kind() == Element::Kind::Text && c.content() == t) return &e;
    for (const Element& c : e.children())
        if (const Element* f = holder_of(c, t)) return f;
    return nullptr;
}

inline std::optional<std::uint32_t> hex(const std::optional<kit::Color>& c) {
    if (!c) return std::nullopt;
    // Packs the colour as 0xRRGGBB and drops alpha, so rgb(0x123456) gives 0x123456.
    return (std::uint32_t{c->r} << 16) | (std::uint32_t{c->g} << 8) | c->b;
}
// Only a plain colour background is read. A gradient or any other kind gives none.
inline std::optional<std::uint32_t> background(const Element& e) {
    if (!e.style().background) return std::nullopt;
    const auto* c = std::get_if<kit::Color>(&*e.style().background);
    return c ? hex(*c) : std::nullopt;
}
// The colour of the text `t` (as its holder sets it); none when absent or unset.
inline std::optional<std::uint32_t> text_colour(const Element& root, std::string_view t) {
    // This reads only the holder's own text colour. Text that inherits its colour from an ancestor
    // reads as none.
    const Element* h = holder_of(root, t);
    return h ? hex(h->style().text_color) : std::nullopt;
}

// The fill of the first 9 x 9 status dot below the element.
inline std::optional<std::uint32_t> dot_colour(const Element& e) {
    // A 9 x 9 box answers with its own fill and its children are not searched. If it has no colour
    // fill, the caller moves on to the next sibling.
    if (e.style().width == kit::px(9) && e.style().height == kit::px(9)) return background(e);
    for (const Element& c : e.children())
        if (auto d = dot_colour(c)) return d;
    return std::nullopt;
}

// The first image path below the element.
inline std::string image_of(const Element& e) {
    // An empty string means no image. An image whose path is empty is skipped like a missing one.
    if (e.kind() == Element::Kind::Image) return e.content();
    for (const Element& c : e.children())
        if (auto s = image_of(c); !s.empty()) return s;
    return {};
}

inline const Element& get(const Element& root, std::string_view id) {
    const Element* e = kit::find_element(root, id);
    // Throws instead of returning null, so a missing id ends the test with the id in the message.
    if (!e) throw std::runtime_error("no element " + std::string(id));
    return *e;
}
inline bool present(const Element& root, std::string_view id) { return kit::find_element(root, id) != nullptr; }

// The text of the element's tooltip; empty when it has none.
inline std::string tooltip_text(const Element& e) {
    // Each call runs the builder and makes a new view. Only a Tooltip view yields text; any other
    // view type gives an empty string.
    if (!e.tooltip_builder()) return {};
    auto view = (*e.tooltip_builder())();
    auto* tip = dynamic_cast<Tooltip*>(view.get());
    return tip ? tip->text : std::string();
}

inline void collect_ids_with_clicks(const Element& e, std::vector<std::string>& out) {
    // Every element with a click handler is listed, even one whose id is empty.
    if (e.click_handler()) out.push_back(e.element_id());
    for (const Element& c : e.children()) collect_ids_with_clicks(c, out);
}
// The ids of every element that takes clicks, in tree order.
inline std::vector<std::string> clickable_ids(const Element& e) {
    std::vector<std::string> out;
    collect_ids_with_clicks(e, out);
    return out;
}

}  // namespace wyvern::ui::testing
