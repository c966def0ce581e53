#pragma once

// The window's state code on fake services, with manual executors and a fake clock: nothing
// runs until the test says so.

#include <memory>

#include "app/launcher.hpp"
#include "platform/platform.hpp"
#include "support/fake_services.hpp"
#include "support/temp_dir.hpp"
#include "kit/executor.hpp"
#include "kit/path_prompt.hpp"

namespace wyvern::test {

struct AppFixture {
    TempDir dir;
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    std::shared_ptr<kit::ManualExecutor> ui = std::make_shared<kit::ManualExecutor>();
    std::shared_ptr<kit::ManualExecutor> pool = std::make_shared<kit::ManualExecutor>();
    std::shared_ptr<kit::ManualPathPrompter> prompter = std::make_shared<kit::ManualPathPrompter>();
    int redraws = 0;
    int quits = 0;
    app::ContextPtr context = make_context();

    app::ContextPtr make_context() {
        auto c = std::make_shared<app::Context>();
        c->services = services;
        c->foreground = ui;
        c->background = pool;
        c->prompter = prompter;
        c->request_redraw = [this] { ++redraws; };
        c->quit = [this] { ++quits; };
        c->now = [ui = ui] { return app::Clock::time_point(ui->now()); };
        return c;
    }

    main::InstanceLock instance_lock() {
        auto file = platform::platform().open_lock_file(dir / "launcher.lock");
        if (!file) throw std::runtime_error(file.error().one_line());
        return main::InstanceLock(std::move(*file));
    }
    main::StartupData startup(std::optional<records::Pack> pack = std::nullopt, records::Settings settings = {}) {
        return main::StartupData{dir.path(), std::move(pack), std::move(settings), instance_lock()};
    }
    // A view with the initial values and no work started, registered as the context's view.
    std::shared_ptr<app::Launcher> bare_view(std::optional<records::Pack> pack = std::nullopt) {
        auto view = std::make_shared<app::Launcher>(
            app::Launcher{.data_dir = dir.path(), .settings = {}, .banner = {}, .pack = std::move(pack), .launchers = {},
                          .instance_lock = instance_lock()});
        context->view = view;
        return view;
    }
    // Runs jobs and UI tasks until neither has anything due.
    void settle() {
        while (pool->run_until_idle() + ui->run_until_idle() > 0) {
        }
    }
};

inline records::Pack pack_with_server(std::uint64_t revision, std::optional<std::string> server) {
    records::Pack pack;
    pack.kind = "wyvernholme-pack";
    pack.revision = revision;
    pack.minecraft = "26.3";
    pack.fabric = "0.20.0";
    pack.server = std::move(server);
    return pack;
}

}  // namespace wyvern::test
