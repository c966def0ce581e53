#include "platform/config.hpp"

#include <atomic>

namespace wyvern::platform {
namespace {

const Config kBuiltin{
    .program_version = "0.2.3",
    .user_agent = "Wyvernholme-Launcher/0.2.3",
    .release_repository = "Brannock/wyvernholme-launcher",
    .release_host = "https://github.com",
    .pack_manifest_url = "https://pack.wyvernholme.net/pack.json",
    .pack_access_token = "",
    .default_server_host = "play.wyvernholme.net",
    .default_server_port = 25565,
    .manifest_public_key = "6hdRJWFggo8mQKwTugUT9pwfyrEvVN7zBHN+Jr73hOA=",
    .fabric_meta_host = "https://meta.fabricmc.net",
    .fallback_minecraft_version = "26.3",
    .fallback_fabric_version = "0.20.0",
    .prism_download_page = "https://prismlauncher.org/download/",
    .official_download_page = "https://www.minecraft.net/download",
    .curseforge_download_page = "https://www.curseforge.com/download/app",
    .ca_bundle = "",
    .proxy = "",
};

std::atomic<const Config*> g_current{&kBuiltin};

}  // namespace

const Config& builtin_config() { return kBuiltin; }

const Config& config() { return *g_current.load(std::memory_order_acquire); }

ScopedConfig::ScopedConfig(Config replacement)
    : value_(std::move(replacement)), previous_(g_current.exchange(&value_, std::memory_order_acq_rel)) {}

ScopedConfig::~ScopedConfig() { g_current.store(previous_, std::memory_order_release); }

}  // namespace wyvern::platform
