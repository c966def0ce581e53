#include <gtest/gtest.h>

#include <set>

#include "app/flow_fixture.hpp"
#include "app/handlers.hpp"
#include "kit/qt/harness.hpp"
#include "ui/render.hpp"

// Every clickable id of the window, clicked through the real window host in an offscreen
// window over the fake back end: the handler runs and the view changes as its row says.
namespace wyvern::ui {
namespace {

namespace fs = std::filesystem;
using app::Launcher;
using app::Tab;
using records::Language;
using records::LauncherKind;
using test::status_text;

struct OpenWindow : test::FlowFixture {
    std::shared_ptr<Launcher> view = bare_view(with_optional_mod());
    std::optional<kit::qt::testing::WindowDriver> driver;

    static records::Pack with_optional_mod() {
        records::Pack pack = test::pack_with_server(5, std::nullopt);
        records::ModEntry mod;
        mod.name = "shaders.jar";
        mod.size = 10;
        mod.optional = records::OptionalMeta{"shaders", "Shaders", false};
        pack.mods.push_back(mod);
        return pack;
    }

    OpenWindow() {
        view->launchers = test::bridges(true, true, false);
        services->on_detect = [](const records::Settings&) { return test::bridges(true, true, false); };
    }
    void open() {
        driver.emplace(std::make_shared<LauncherRoot>(view, context), 1100, 640);
        context->request_redraw = [this] {
            ++redraws;
            driver->window().request_redraw();
        };
    }
    // Clicks the element, scrolling the Settings page down until it shows.
    bool click(const std::string& id) {
        QPointF at;
        for (int step = 0; step < 20 && !driver->centre_of(id, at); ++step) driver->wheel("settings-scroll", 120);
        return driver->click(id);
    }
};

struct Row {
    std::string id;
    std::function<void(OpenWindow&)> arrange;
    std::function<void(OpenWindow&)> check;
};

void on_tab(OpenWindow& w, Tab tab) { w.view->tab = tab; }

std::vector<Row> rows() {
    auto tab_row = [](std::string id, Tab from, Tab to) {
        return Row{id, [from](OpenWindow& w) { on_tab(w, from); }, [to](OpenWindow& w) { EXPECT_EQ(w.view->tab, to); }};
    };
    auto to_settings = [](std::string id) {
        return Row{id,
                   [](OpenWindow& w) {
                       on_tab(w, Tab::Play);
                       w.view->uninstall_confirm = true;
                   },
                   [](OpenWindow& w) {
                       EXPECT_EQ(w.view->tab, Tab::Settings);
                       EXPECT_FALSE(w.view->uninstall_confirm);
                   }};
    };
    auto repair_row = [](std::string id, Tab tab) {
        return Row{id, [tab](OpenWindow& w) { on_tab(w, tab); },
                   [](OpenWindow& w) {
                       EXPECT_EQ(status_text(w.view->status), "Busy:Verificando y reparando instancia…");
                       std::optional<bool> repair;
                       w.services->on_prepare = [&](const auto&, const auto&, bool r, const auto&) -> Result<app::PreparedInstance> {
                           repair = r;
                           return fail("x");
                       };
                       w.pool->run_until_idle();
                       EXPECT_EQ(repair, std::optional<bool>(true));
                   }};
    };
    auto log_row = [](std::string id, Tab tab) {
        return Row{id, [tab](OpenWindow& w) { on_tab(w, tab); },
                   [](OpenWindow& w) { EXPECT_EQ(status_text(w.view->status), "Error:No se encontró ningún launcher compatible"); }};
    };
    auto settings = [](std::function<void(OpenWindow&)> more = {}) {
        return [more](OpenWindow& w) {
            on_tab(w, Tab::Settings);
            if (more) more(w);
        };
    };
    return {
        {"play-cta", {}, [](OpenWindow& w) {
             EXPECT_EQ(status_text(w.view->status), "Busy:Preparando instancia en Prism Launcher…");
             w.pool->run_until_idle();
             EXPECT_EQ(w.services->calls("play"), 1);
         }},
        {"ram-8", settings(), [](OpenWindow& w) {
             EXPECT_EQ(w.view->settings.memory_gb, 8u);
             EXPECT_EQ(w.services->calls("save_settings_file"), 1);
         }},
        tab_row("tab-play", Tab::Settings, Tab::Play),
        tab_row("inst-smp", Tab::Settings, Tab::Play),
        tab_row("tab-install", Tab::Play, Tab::Installation),
        tab_row("feed-install", Tab::Play, Tab::Installation),
        tab_row("tab-news", Tab::Play, Tab::PatchNotes),
        tab_row("side-news", Tab::Play, Tab::PatchNotes),
        tab_row("feed-news", Tab::Play, Tab::PatchNotes),
        to_settings("tab-settings"),
        to_settings("side-settings"),
        to_settings("strip-bridge-box"),
        {"lang-es", settings([](OpenWindow& w) { w.view->settings.language = Language::English; }),
         [](OpenWindow& w) { EXPECT_EQ(w.view->settings.language, Language::Spanish); }},
        {"lang-en", settings(), [](OpenWindow& w) { EXPECT_EQ(w.view->settings.language, Language::English); }},
        {"toggle-autoconnect", settings(), [](OpenWindow& w) {
             EXPECT_FALSE(w.view->settings.auto_connect);
             EXPECT_EQ(w.services->calls("save_settings_file"), 1);
         }},
        {"opt-shaders", settings(), [](OpenWindow& w) {
             EXPECT_EQ(w.view->settings.optional_mods, (std::map<std::string, bool>{{"shaders", true}}));
         }},
        {"uninstall-request", settings(), [](OpenWindow& w) { EXPECT_TRUE(w.view->uninstall_confirm); }},
        {"uninstall-cancel", settings([](OpenWindow& w) { w.view->uninstall_confirm = true; }),
         [](OpenWindow& w) { EXPECT_FALSE(w.view->uninstall_confirm); }},
        {"uninstall-confirm", settings([](OpenWindow& w) { w.view->uninstall_confirm = true; }), [](OpenWindow& w) {
             EXPECT_EQ(status_text(w.view->status), "Busy:Limpiando instancias y desinstalando Wyvernholme…");
             w.settle();
             EXPECT_EQ(w.quits, 1);
         }},
        repair_row("repair-pack", Tab::Settings),
        repair_row("inst-repair", Tab::Installation),
        {"top-sync-pack",
         [](OpenWindow& w) {
             w.services->on_installed_pack_is_older = [](const auto&, const auto&) { return true; };
         },
         [](OpenWindow& w) { EXPECT_EQ(status_text(w.view->status), "Busy:Actualizando instancia…"); }},
        log_row("open-log", Tab::Settings),
        log_row("inst-log", Tab::Installation),
        {"bridge-Official", settings(), [](OpenWindow& w) {
             EXPECT_EQ(w.view->settings.preferred_launcher, LauncherKind::Official);
             EXPECT_EQ(status_text(w.view->status), "Info:Puente activo cambiado a Minecraft Launcher");
         }},
        {"bridge-CurseForge", settings(), [](OpenWindow& w) {
             EXPECT_EQ(w.services->opened(), std::vector<std::string>{app::bridge_download_page(LauncherKind::CurseForge)});
             EXPECT_EQ(w.view->settings.preferred_launcher, std::nullopt);
         }},
        {"settings-locate-prism", settings(), [](OpenWindow& w) {
             ASSERT_EQ(w.prompter->requests.size(), 1u);
             EXPECT_EQ(w.prompter->requests[0].options.prompt, "Selecciona prismlauncher.exe (en cualquier disco)");
         }},
        {"settings-locate-prism-data", settings(), [](OpenWindow& w) {
             ASSERT_EQ(w.prompter->requests.size(), 1u);
             EXPECT_TRUE(w.prompter->requests[0].options.directories);
         }},
        {"settings-redetect", settings(), [](OpenWindow& w) {
             EXPECT_EQ(status_text(w.view->status), "Info:2 launcher(s) detectado(s) · Activo: Prism Launcher");
         }},
        {"top-retry-update", [](OpenWindow& w) { w.view->update = app::update_state::Failed{"sin red"}; },
         [](OpenWindow& w) { EXPECT_TRUE(std::holds_alternative<app::update_state::Checking>(w.view->update)); }},
        {"top-apply-launcher-update",
         [](OpenWindow& w) { w.view->update = app::update_state::Available{test::staged_update(w.dir.path(), 9, 0, 0)}; },
         [](OpenWindow& w) { EXPECT_TRUE(std::holds_alternative<app::update_state::Installing>(w.view->update)); }},
        {"server-ping", [](OpenWindow& w) { w.view->ping = app::ping_state::Failed{}; },
         [](OpenWindow& w) { EXPECT_TRUE(std::holds_alternative<app::ping_state::Checking>(w.view->ping)); }},
        {"side-folder", {}, [](OpenWindow& w) { EXPECT_EQ(w.services->opened(), std::vector<std::string>{w.dir.path().string()}); }},
        {"sidebar-bridge", {}, [](OpenWindow& w) { EXPECT_EQ(w.services->calls("open_launcher"), 1); }},
    };
}

TEST(ClickThrough, EveryIdOfTheTableDoesWhatItsRowSays) {
    std::set<std::string> covered;
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.id);
        covered.insert(row.id);
        OpenWindow w;
        if (row.arrange) row.arrange(w);
        w.open();
        ASSERT_TRUE(w.click(row.id)) << "not on screen";
        row.check(w);
    }
    for (const auto& binding : app::click_table()) EXPECT_TRUE(covered.contains(std::string(binding.id))) << binding.id;
}

}  // namespace
}  // namespace wyvern::ui
