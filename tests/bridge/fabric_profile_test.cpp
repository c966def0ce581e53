/*
 * Tests fetch_fabric_profile, which turns a Minecraft and Fabric loader version pair into the
 * loader's profile JSON. It checks the version text first, then answers from a cache file under
 * the data directory, or downloads from the configured meta host and writes the cache. The fixture
 * points that host at a local HTTPS test server, supplies a temporary data directory and names the
 * cache file the fetch is expected to use. Server hit counts show when a request is made or
 * skipped, and failing cases check that no cache or temporary file is left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/fabric_profile.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::read_file;
using test::write_file;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// The request path for Minecraft 26.3 with loader 0.20.0; hit counts and served bodies are keyed
// on it.
const std::string kPath = "/v2/versions/loader/26.3/0.20.0/profile/json";
// The keys are out of alphabetical order ("zeta" comes before "alpha"), so any parse or cache
// round trip that sorted keys would fail the order checks.
const std::string kProfile =
    R"({"mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient", "inheritsFrom": "26.3",)"
    R"( "id": "fabric-loader-0.20.0-26.3", "zeta": 1, "arguments": {"game": []}, "alpha": [true]})";

std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order, so this gives the keys in the order the text
    // listed them.
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// A complete profile of exactly `size` bytes.
std::string profile_of_size(std::size_t size) {
    // The head is 33 characters and the tail 2, so a size of 100 pads with 65 'a's; size must be
    // at least 35 for the subtraction to hold.
    std::string head = R"({"id":"x","mainClass":"y","pad":")";
    std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

class FabricProfile : public testing::Test {
protected:
    test::HttpsServer server;
    // Members initialize in declaration order, so server already exists when this lambda reads its
    // origin.
    test::ScopedConfig config{[this](platform::Config& c) { c.fabric_meta_host = server.origin(); }};
    test::TempDir data;
    // The name depends on both versions, so a different pair never reads this file.
    fs::path cache_file = data / "cache" / "fabric-profile-26.3-0.20.0.json";

    Result<ordered_json> fetch() { return fetch_fabric_profile(data.path(), "26.3", "0.20.0"); }
    // Expects a failure; on an unexpected success it returns an empty string, so the caller's
    // message check fails too.
    std::string error_of_fetch() {
        auto result = fetch();
        EXPECT_FALSE(result);
        return result ? std::string() : result.error().one_line();
    }
};

TEST(FabricVersionText, Rule) {
    // The limits the cases pin down: 64 characters pass and 65 fail, and "-", "+" and "_" are
    // allowed alongside digits, letters and dots.
    for (const std::string& ok : std::vector<std::string>{"26.3", "0.20.0", "1.21.4-pre1+build_2", std::string(64, '9')})
        EXPECT_TRUE(is_valid_version_text(ok)) << ok;
    // Refused: empty text, dot-only names, path separators, spaces, a trailing newline and
    // non-ASCII text.
    for (const std::string& bad : std::vector<std::string>{"", std::string(65, '9'), ".", "..", "a/b", "a\\b", "a b", "26.3\n", "ü"})
        EXPECT_FALSE(is_valid_version_text(bad)) << bad;
}

TEST_F(FabricProfile, BadVersionsTouchNothingAndAskNothing) {
    for (auto [mc, loader] : {std::pair{"..", "0.20.0"}, std::pair{"26.3", "."}, std::pair{"26.3", "../x"}}) {
        auto result = fetch_fabric_profile(data.path(), mc, loader);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().one_line(), "Versión de Minecraft o Fabric inválida");
    }
    EXPECT_FALSE(fs::exists(data / "cache"));
    EXPECT_EQ(server.hits(kPath), 0u);

    // A valid fetch afterwards shows that the server was reachable, so the zero hit count above
    // comes from validation.
    server.serve(kPath, kProfile);
    EXPECT_TRUE(fetch());
}

TEST_F(FabricProfile, FetchedOnceKeyOrderKeptThenServedFromTheCache) {
    server.serve(kPath, kProfile);
    auto first = fetch();
    ASSERT_TRUE(first) << first.error().one_line();
    EXPECT_THAT(keys_of(*first), ElementsAre("mainClass", "inheritsFrom", "id", "zeta", "arguments", "alpha"));
    // The cache holds the parsed profile re-dumped with two-space indent, not the raw body.
    EXPECT_EQ(read_file(cache_file), ordered_json::parse(kProfile).dump(2));
    EXPECT_EQ(server.hits(kPath), 1u);
    // No credentials are sent to the meta host.
    EXPECT_THAT(server.last_headers(kPath), testing::Not(testing::Contains(testing::Key("authorization"))));

    // Offline from now on: the cached copy answers without a request.
    server.status(kPath, 500);
    auto second = fetch();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_THAT(keys_of(*second), ElementsAre("mainClass", "inheritsFrom", "id", "zeta", "arguments", "alpha"));
    EXPECT_EQ(server.hits(kPath), 1u);
}

TEST_F(FabricProfile, IncompleteCacheIsFetchedAgainAndReplaced) {
    // Cached texts missing mainClass, not parsable, or with a non-string id each force a new
    // download; three cases give three hits.
    for (std::string cached : std::vector<std::string>{R"({"id": "old"})", "{broken", R"({"id": 1, "mainClass": "m"})"}) {
        write_file(cache_file, cached);
        server.serve(kPath, kProfile);
        ASSERT_TRUE(fetch()) << cached;
        EXPECT_EQ(ordered_json::parse(read_file(cache_file)), ordered_json::parse(kProfile)) << cached;
    }
    EXPECT_EQ(server.hits(kPath), 3u);
}

TEST_F(FabricProfile, BodySizeCap) {
    // A body of exactly the cap is accepted.
    server.serve(kPath, profile_of_size(kFabricProfileSizeCap));
    auto at_cap = fetch();
    ASSERT_TRUE(at_cap);
    EXPECT_EQ((*at_cap)["id"], "x");

    // Without removing the cache, the next fetch would be answered from the file and never see the
    // oversized body.
    fs::remove(cache_file);
    server.serve(kPath, profile_of_size(kFabricProfileSizeCap + 1));
    EXPECT_EQ(error_of_fetch(), "El perfil JSON de Fabric supera el tamaño permitido");
    EXPECT_FALSE(fs::exists(cache_file));
}

TEST_F(FabricProfile, BadBodiesLeaveNoCacheFile) {
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {R"([{"id": "x", "mainClass": "y"}])", "El perfil JSON de Fabric está incompleto"},
        {R"({"id": 3, "mainClass": "y"})", "El perfil JSON de Fabric está incompleto"},
        {R"({"id": "x"})", "El perfil JSON de Fabric está incompleto"},
        {R"({"id": "x", "mainClass": "y")", "El perfil JSON de Fabric es inválido: "},
        // Within the size cap, yet nested deep enough to overflow the stack when written out.
        {R"({"id": "x", "mainClass": "y", "deep": )" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
         "El perfil JSON de Fabric es inválido: anidamiento demasiado profundo"},
    };
    // Error prefixes are matched with StartsWith because parse errors carry a detail after the
    // colon.
    for (const auto& c : cases) {
        server.serve(kPath, c.body);
        EXPECT_THAT(error_of_fetch(), StartsWith(c.error)) << c.body.substr(0, 80);
        EXPECT_FALSE(fs::exists(cache_file)) << c.body.substr(0, 80);
    }
    // A failed write must not leave temporary files in the data directory.
    EXPECT_THAT(test::leftover_temp_files(data.path()), IsEmpty());
}

TEST_F(FabricProfile, ErrorStatusNamesBothVersions) {
    for (int code : {404, 500}) {
        server.status(kPath, code);
        auto error = error_of_fetch();
        EXPECT_THAT(error, StartsWith("No se pudo descargar el perfil de Fabric 0.20.0 para Minecraft 26.3: "));
        // The message names both versions and carries the HTTP status code.
        EXPECT_THAT(error, HasSubstr(std::to_string(code)));
    }
}

TEST_F(FabricProfile, CacheFolderInTheWay) {
    // A regular file where the cache directory belongs makes the fetch fail with a system error
    // code before any request.
    write_file(data / "cache", "a file");
    auto result = fetch();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().code());
    EXPECT_EQ(server.hits(kPath), 0u);

    // Once the obstacle is gone, the same fixture fetches normally.
    fs::remove(data / "cache");
    server.serve(kPath, kProfile);
    EXPECT_TRUE(fetch());
    EXPECT_EQ(server.hits(kPath), 1u);
}

TEST_F(FabricProfile, CacheFileThatCannotBeWrittenFailsAndLeavesNoTemporaryFile) {
    // A directory at the cache file's path makes the final write fail after the download succeeds.
    fs::create_directories(cache_file / "in the way");
    server.serve(kPath, kProfile);
    auto result = fetch();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().code());
    EXPECT_TRUE(fs::is_directory(cache_file / "in the way"));
    EXPECT_THAT(test::leftover_temp_files(data.path()), IsEmpty());
}

TEST(FabricProfileHost, RejectedUrlEndsBeforeAnyRequest) {
    test::TempDir data;
    // A plain-HTTP host is refused before any connection is attempted.
    test::ScopedConfig config{[](platform::Config& c) { c.fabric_meta_host = "http://127.0.0.1:9"; }};
    auto result = fetch_fabric_profile(data.path(), "26.3", "0.20.0");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().one_line(), "Se requiere una URL HTTPS sin credenciales");
}

}  // namespace
}  // namespace wyvern::bridge
