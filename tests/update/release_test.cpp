#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "files/signed_manifest.hpp"
#include "support/https_server.hpp"
#include "support/pack_fixture.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"
#include "update/release.hpp"
#include "update/release_host.hpp"

namespace wyvern::update {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string kManifestPath = std::string(ReleaseHostTest::kReleases) + "latest/download/launcher.json";

struct ReleaseTest : ReleaseHostTest {
    Json artifact(const std::string& platform, const std::string& arch, const std::string& content) {
        auto path = test::PackFixture::content_path(content);
        server.serve(path, content);
        return {{"platform", platform}, {"arch", arch}, {"url", server.url(path)},
                {"size", content.size()}, {"sha256", test::sha256_hex(content)}};
    }
    void publish(const Json& manifest) { server.serve(kManifestPath, test::make_envelope(manifest.dump())); }
    Json manifest(const std::string& version) {
        return {{"kind", "wyvernholme-launcher"}, {"version", version}, {"artifacts", Json::array()}};
    }
    std::size_t downloads(const std::string& content) const {
        return server.hits(test::PackFixture::content_path(content));
    }
};

TEST_F(ReleaseTest, NewerBuildIsStagedAndDeletedWhenDropped) {
    auto m = manifest("0.10.0");  // numbers, not texts: newer than 0.2.3
    m["artifacts"].push_back(artifact("windows", "aarch64", "arm build"));
    m["artifacts"].push_back(artifact("windows", "x86_64", "first build"));
    m["artifacts"].push_back(artifact("windows", "x86_64", "second build"));
    m["artifact"] = artifact("windows", "x86_64", "single build");
    publish(m);

    auto update = check_launcher_update(data.path());
    ASSERT_TRUE(update) << update.error().one_line();
    ASSERT_TRUE(*update);
    EXPECT_EQ((*update)->version.core_text(), "0.10.0");
    auto staged = (*update)->download.path();
    EXPECT_EQ(staged.parent_path(), data.path());
    EXPECT_TRUE(platform::is_temp_file_name(staged.filename().string()));
    EXPECT_EQ(test::read_file(staged), "first build");
    EXPECT_EQ(downloads("single build"), 0u);

    std::optional<ReleaseUpdate> moved = std::move(**update);
    update->reset();
    EXPECT_TRUE(fs::exists(staged));
    moved.reset();
    EXPECT_FALSE(fs::exists(staged));
}

TEST_F(ReleaseTest, SingleArtifactIsTheFallback) {
    auto m = manifest("1.0.0");
    m["artifact"] = artifact("windows", "x86_64", "single build");
    publish(m);
    auto update = check_launcher_update(data.path());
    ASSERT_TRUE(update && *update) << (update ? "" : update.error().one_line());
    EXPECT_EQ(test::read_file((*update)->download.path()), "single build");
}

TEST_F(ReleaseTest, NotNewerLooksAtNothingElse) {
    for (const char* version : {"0.2.3", "0.2.2", "0.1.99"}) {
        auto m = manifest(version);
        m["artifacts"].push_back(artifact("windows", "x86_64", "build"));
        m["artifacts"][0]["size"] = 0;  // invalid, and never looked at
        publish(m);
        auto update = check_launcher_update(data.path());
        ASSERT_TRUE(update) << version << ": " << update.error().one_line();
        EXPECT_FALSE(*update) << version;
    }
    EXPECT_EQ(downloads("build"), 0u);
    EXPECT_TRUE(fs::is_empty(data.path()));
}

TEST_F(ReleaseTest, BrokenManifestsAndArtifactsGiveTheirErrors) {
    struct Case {
        std::function<void(Json&)> edit;
        std::string error;
    };
    const Case cases[] = {
        {[](Json& m) { m["kind"] = "wyvernholme-pack"; }, "Tipo de manifiesto inválido"},
        {[](Json& m) { m["version"] = "v1.0.0"; }, "Versión semántica inválida: se esperaba mayor.menor.parche en cifras"},
        {[](Json& m) { m["version"] = "1.0.0-rc.1"; }, "Versión de lanzamiento inválida"},
        {[](Json& m) { m["version"] = "1.0.0+build.5"; }, "Versión de lanzamiento inválida"},
        {[](Json& m) { m["artifacts"][0]["arch"] = "aarch64"; },
         "No hay binario disponible para windows/x86_64 en esta versión"},
        {[&](Json& m) {
             m["artifacts"] = Json::array();
             m["artifact"] = artifact("Windows", "x86_64", "build");
         },
         "No hay binario disponible para windows/x86_64 en esta versión"},
        {[](Json& m) { m["artifacts"][0]["size"] = 0; }, "Tamaño de actualización inválido"},
        {[](Json& m) { m["artifacts"][0]["size"] = 268435457; }, "Tamaño de actualización inválido"},
        // The largest size passes its check; the short download then fails.
        {[](Json& m) { m["artifacts"][0]["size"] = 268435456; }, "El archivo no tiene el tamaño esperado"},
        {[](Json& m) {
             std::string upper = m["artifacts"][0]["sha256"];
             for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             m["artifacts"][0]["sha256"] = upper;
         },
         "SHA-256 de actualización inválido"},
        {[](Json& m) { m["artifacts"][0]["url"] = m["artifacts"][0]["url"].get<std::string>() + "#x"; },
         "Se requiere una URL HTTPS sin credenciales"},
        {[](Json& m) {
             std::string url = m["artifacts"][0]["url"];
             m["artifacts"][0]["url"] = "https://user@" + url.substr(8);
         },
         "Se requiere una URL HTTPS sin credenciales"},
        {[](Json& m) { m["artifacts"][0]["sha256"] = test::sha256_hex("other"); }, "El SHA-256 no coincide"},
        {[](Json& m) { m.erase("version"); }, "missing field `version` at line 1 column "},
    };
    for (const auto& c : cases) {
        auto m = manifest("1.0.0");
        m["artifacts"].push_back(artifact("windows", "x86_64", "build"));
        c.edit(m);
        publish(m);
        auto update = check_launcher_update(data.path());
        ASSERT_FALSE(update) << c.error;
        // The reader's position depends on the server's port, so only the start is compared there.
        EXPECT_TRUE(update.error().one_line().starts_with(c.error)) << update.error().one_line();
        EXPECT_TRUE(fs::is_empty(data.path())) << c.error;
    }
    // Only the two checks that pass the URL rule and the size rule ever reached the build.
    EXPECT_EQ(downloads("build"), 2u);
}

TEST_F(ReleaseTest, NoRepositoryOrNoManifest) {
    server.status(kManifestPath, 404);
    auto missing = check_launcher_update(data.path());
    ASSERT_FALSE(missing);

    publish(manifest("1.0.0"));
    server.serve(kManifestPath, test::make_envelope(manifest("1.0.0").dump(), test::sign("other")));
    auto forged = check_launcher_update(data.path());
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error().message(), "Firma de manifiesto inválida");

    {
        test::ScopedConfig no_key([](platform::Config& c) { c.manifest_public_key = ""; });
        auto unkeyed = check_launcher_update(data.path());
        ASSERT_FALSE(unkeyed);
        EXPECT_EQ(unkeyed.error().one_line(), files::load_manifest_public_key().error().one_line());
    }

    test::ScopedConfig blank([](platform::Config& c) { c.release_repository = " "; });
    auto none = check_launcher_update(data.path());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().one_line(), "Falta la URL de actualizaciones del launcher");
}

}  // namespace
}  // namespace wyvern::update
