#include "support/pack_fixture.hpp"

#include <openssl/evp.h>

#include "platform/text.hpp"
#include "support/signer.hpp"

namespace wyvern::test {
namespace {

std::string digest_hex(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr);
    return platform::to_hex(out, size);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return digest_hex(EVP_sha256(), bytes); }
std::string sha1_hex(std::string_view bytes) { return digest_hex(EVP_sha1(), bytes); }

PackFixture::PackFixture(HttpsServer& server) : server_(server) {
    manifest = {{"kind", "wyvernholme-pack"}, {"schema", 2},          {"revision", 1},
                {"changelog", "Notas"},       {"minecraft", "1.21.4"}, {"fabric", "0.16.10"},
                {"mods", nlohmann::ordered_json::array()}, {"files", nlohmann::ordered_json::array()}};
}

std::string PackFixture::content_path(std::string_view content) { return "/files/" + sha256_hex(content); }

std::string PackFixture::serve_content(const std::string& content) {
    auto path = content_path(content);
    server_.serve(path, content);
    return server_.url(path);
}

nlohmann::ordered_json& PackFixture::add_mod(const std::string& name, const std::string& content) {
    manifest["mods"].push_back({{"name", name},
                                {"size", content.size()},
                                {"sha256", sha256_hex(content)},
                                {"url", serve_content(content)}});
    return manifest["mods"].back();
}

nlohmann::ordered_json& PackFixture::add_optional_mod(const std::string& name, const std::string& content,
                                                      const std::string& id, bool default_on) {
    auto& mod = add_mod(name, content);
    mod["optional"] = {{"id", id}, {"label", "Opcional " + id}, {"default", default_on}};
    return mod;
}

nlohmann::ordered_json& PackFixture::set_resource_pack(const std::string& content,
                                                       const std::optional<std::string>& target) {
    nlohmann::ordered_json rp;
    if (target) rp["target"] = *target;
    rp["size"] = content.size();
    rp["sha256"] = sha256_hex(content);
    rp["sha1"] = sha1_hex(content);
    rp["url"] = serve_content(content);
    manifest["resource_pack"] = rp;
    return manifest["resource_pack"];
}

nlohmann::ordered_json& PackFixture::add_file(const std::string& path, const std::string& content,
                                              std::string_view policy) {
    manifest["files"].push_back({{"path", path},
                                 {"policy", std::string(policy)},
                                 {"size", content.size()},
                                 {"sha256", sha256_hex(content)},
                                 {"url", serve_content(content)}});
    return manifest["files"].back();
}

std::string PackFixture::signed_bytes() const { return make_envelope(manifest.dump()); }

void PackFixture::publish() { server_.serve("/pack.json", signed_bytes()); }

std::string PackFixture::manifest_url() const { return server_.url("/pack.json"); }

PackConfig::PackConfig(const PackFixture& fixture) : PackConfig(fixture, {}) {}

PackConfig::PackConfig(const PackFixture& fixture, const std::function<void(platform::Config&)>& edit)
    : scoped_([&](platform::Config& c) {
          c.manifest_public_key = test_public_key_base64();
          c.pack_manifest_url = fixture.manifest_url();
          if (edit) edit(c);
      }) {}

}  // namespace wyvern::test
