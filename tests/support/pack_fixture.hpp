#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/https_server.hpp"

namespace wyvern::test {

std::string sha256_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);

// A signed pack manifest whose files the loopback server serves by content, each at
// "/files/<sha256>". The manifest is plain JSON, so a test can break any value before it
// signs or publishes it.
class PackFixture {
public:
    // Starts with revision 1, Minecraft "1.21.4", Fabric "0.16.10" and no files.
    explicit PackFixture(HttpsServer& server);

    // Each adds an entry for `content`, serves it, and returns the entry for further edits.
    nlohmann::ordered_json& add_mod(const std::string& name, const std::string& content);
    nlohmann::ordered_json& add_optional_mod(const std::string& name, const std::string& content,
                                             const std::string& id, bool default_on);
    nlohmann::ordered_json& set_resource_pack(const std::string& content,
                                              const std::optional<std::string>& target = std::nullopt);
    nlohmann::ordered_json& add_file(const std::string& path, const std::string& content,
                                     std::string_view policy = "managed");

    // Serves `content` at its content path and returns that URL.
    std::string serve_content(const std::string& content);
    // The content path of some bytes: "/files/<sha256>".
    static std::string content_path(std::string_view content);

    // The manifest signed with the test key, as the pack host serves it.
    [[nodiscard]] std::string signed_bytes() const;
    // Serves signed_bytes() at "/pack.json".
    void publish();
    // The pack's manifest URL on the server.
    [[nodiscard]] std::string manifest_url() const;

    nlohmann::ordered_json manifest;

private:
    HttpsServer& server_;
};

// config() for pack tests: the test CA, the test public key and the fixture's manifest URL.
class PackConfig {
public:
    explicit PackConfig(const PackFixture& fixture);
    PackConfig(const PackFixture& fixture, const std::function<void(platform::Config&)>& edit);

private:
    ScopedConfig scoped_;
};

}  // namespace wyvern::test
