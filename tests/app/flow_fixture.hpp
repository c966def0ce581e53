#pragma once

// The app fixture with what the play, sync, uninstall and handler tests share: running a run
// to its end through the poll loop's timer, the status line as one text, and bridge sets.

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "app/launcher.hpp"
#include "app_fixture.hpp"

namespace wyvern::test {

// The status line as one text: "Idle", "Busy:message", "Busy:message@0.25", "Launching",
// "Running", "Info:text", "Error:text".
inline std::string status_text(const app::LaunchStatus& status) {
    using namespace app::launch;
    return std::visit(
        [](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Idle>) return "Idle";
            else if constexpr (std::is_same_v<S, Busy>) {
                std::string text = "Busy:" + s.message;
                if (s.fraction) text += "@" + std::to_string(*s.fraction).substr(0, 4);
                return text;
            } else if constexpr (std::is_same_v<S, Launching>) return "Launching";
            else if constexpr (std::is_same_v<S, Running>) return "Running";
            else if constexpr (std::is_same_v<S, Info>) return "Info:" + s.text;
            else return "Error:" + s.text;
        },
        status);
}

inline app::DetectedLaunchers bridges(bool prism, bool official, bool curseforge) {
    app::DetectedLaunchers found;
    if (prism) found.prism = prism::PrismInstall{"/prism/prismlauncher.exe", "/prism/data"};
    if (official) found.official = bridge::OfficialLauncher{"/mc/.minecraft", std::filesystem::path("/mc/launcher.exe")};
    if (curseforge) found.curseforge = bridge::CurseForgeInstall{"/cf/CurseForge.exe", "/cf", "/cf/Instances"};
    return found;
}

struct FlowFixture : AppFixture {
    // The status line at each redraw, once record_statuses() has been called.
    std::vector<std::string> shown;

    void record_statuses() {
        context->request_redraw = [this] {
            ++redraws;
            if (auto view = context->view.lock()) shown.push_back(status_text(view->status));
        };
    }

    // Runs jobs and UI tasks, letting the UI clock run on poll period by poll period, until
    // nothing is left (the test's view has no watchdog).
    void finish() {
        for (int round = 0; round < 1000; ++round) {
            settle();
            if (ui->pending() == 0 && pool->pending() == 0) return;
            ui->advance(std::chrono::milliseconds(100));
        }
        throw std::runtime_error("work still pending after 1000 rounds");
    }
};

}  // namespace wyvern::test
