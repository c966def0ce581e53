#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace wyvern::platform {

// The time limits of every HTTP request.
struct HttpLimits {
    std::chrono::milliseconds connect{};
    // From the start of a request to the final response's headers, redirects and the tries
    // again on a new connection included. A host
    // that has taken the request answers within a minute or not at all (proxies in front of a
    // silent server give up at 60 s themselves); four connect limits leave room for a slow
    // handshake and a redirect or two.
    std::chrono::milliseconds headers{};
    // A body fails when one such span passes with less than `receive_floor` bytes a second
    // arriving in it; the span starts again whenever that much has come. A slow link can take as
    // long as the body needs, a host that drips bytes or goes quiet is left within the span.
    std::chrono::milliseconds receive{};
    std::uint32_t receive_floor = 0;
};

// The built-in constants, read through `config()`. Production code never reads a
// replacement from the environment, the settings or any file; only tests swap it.
struct Config {
    std::string program_version;
    std::string user_agent;
    // owner/repository; blank disables update checks.
    std::string release_repository;
    // https origin without port that serves the repository's release assets.
    std::string release_host;
    std::string pack_manifest_url;
    // Bearer token for the pack host; empty, so no "Authorization" header is sent.
    std::string pack_access_token;
    std::string default_server_host;
    std::uint16_t default_server_port = 0;
    // Base64 of the Ed25519 public key that verifies both manifests.
    std::string manifest_public_key;
    // https origin of the Fabric metadata service.
    std::string fabric_meta_host;
    std::string fallback_minecraft_version;
    std::string fallback_fabric_version;
    std::string prism_download_page;
    std::string official_download_page;
    std::string curseforge_download_page;
    // The CA bundle the HTTP client trusts, alone; empty means the system's roots.
    std::string ca_bundle;
    // Proxy for every request ("http://host:port"); empty leaves the HTTP client's own proxy
    // handling. Tests point it at a loopback proxy to see which host a request asks for.
    std::string proxy;
    HttpLimits http;
};

// The built-in table. It is not part of the platform library: each executable links exactly
// one table (the shipped one, or the sandbox build's), so a table never reaches another build.
const Config& builtin_config();

// What every table holds alike: the program's version and user agent, the release repository,
// the empty pack access token, the fallback versions, the bridges' download pages, the HTTP
// limits and no proxy. The hosts, the game server, the public key and the CA bundle are each
// table's own.
Config shared_builtin_constants();

// The constants in force: the built-in ones unless a test replaced them.
const Config& config();

// Replaces the constants for the life of the object; for tests only. Not nestable across
// threads: take one at the start of a test and let it end with the test.
class ScopedConfig {
public:
    explicit ScopedConfig(Config replacement);
    ~ScopedConfig();
    ScopedConfig(const ScopedConfig&) = delete;
    ScopedConfig& operator=(const ScopedConfig&) = delete;

private:
    Config value_;
    const Config* previous_;
};

}  // namespace wyvern::platform
