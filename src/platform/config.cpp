#include "platform/config.hpp"

#include <atomic>

namespace wyvern::platform {
namespace {

// Null: the built-in table.
std::atomic<const Config*> g_current{nullptr};

}  // namespace

Config shared_builtin_constants() {
    Config c;
    c.program_version = "0.2.3";
    c.user_agent = "Wyvernholme-Launcher/0.2.3";
    c.release_repository = "Brannock/wyvernholme-launcher";
    c.pack_access_token = "";
    c.fallback_minecraft_version = "26.3";
    c.fallback_fabric_version = "0.20.0";
    c.prism_download_page = "https://prismlauncher.org/download/";
    c.official_download_page = "https://www.minecraft.net/download";
    c.curseforge_download_page = "https://www.curseforge.com/download/app";
    c.proxy = "";
    // 1 KiB/s: far below any link that still works (a poor mobile or dial-up link gives several
    // KiB/s), far above the few bytes a host sends to keep a dead transfer open.
    c.http = HttpLimits{.connect = std::chrono::seconds(15),
                        .headers = std::chrono::seconds(60),
                        .receive = std::chrono::seconds(300),
                        .receive_floor = 1024};
    return c;
}

const Config& config() {
    if (const Config* current = g_current.load(std::memory_order_acquire)) return *current;
    return builtin_config();
}

ScopedConfig::ScopedConfig(Config replacement)
    : value_(std::move(replacement)), previous_(g_current.exchange(&value_, std::memory_order_acq_rel)) {}

ScopedConfig::~ScopedConfig() { g_current.store(previous_, std::memory_order_release); }

}  // namespace wyvern::platform
