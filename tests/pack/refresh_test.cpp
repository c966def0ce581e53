/*
 * Runs refresh_pack_manifest and load_cached_pack against a local HTTPS server that serves a
 * signed pack manifest, with pack.json in a temporary data folder as the cache. A refresh fetches
 * the manifest, checks its signature and contents, and keeps the stored copy when the served
 * revision is lower. An equal or higher revision replaces the stored file with the served bytes
 * exactly. Failed fetches and rejected manifests leave the stored file untouched. Other tests
 * cover a blank URL, the HTTPS rule, the access token, and the process-wide refresh lock, which
 * lets one refresh run at a time and refuses every later one once broken.
 */
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "pack/refresh.hpp"
#include "pack/refresh_lock.hpp"
#include "support/pack_fixture.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::pack {
namespace {

using namespace std::chrono_literals;

// server, fixture and config are declared in dependency order, since each is built from the one
// before it.
struct RefreshTest : ::testing::Test {
    test::HttpsServer server;
    test::PackFixture fixture{server};
    test::PackConfig config{fixture};
    test::TempDir data;

    // Every manifest in these tests lists this one mod.
    RefreshTest() { fixture.add_mod("a.jar", "mod a"); }

    // This edits the shared fixture manifest in place, so later calls to signed_bytes carry the
    // last revision and changelog set here.
    std::string signed_revision(std::uint64_t revision, const std::string& changelog = "Notas") {
        fixture.manifest["revision"] = revision;
        fixture.manifest["changelog"] = changelog;
        return fixture.signed_bytes();
    }
    [[nodiscard]] std::string stored() const { return test::read_file(data / "pack.json"); }
};

TEST_F(RefreshTest, FirstRefreshStoresTheBytesAsServed) {
    // Having no cache is success with an empty optional, not an error.
    auto none = load_cached_pack(data.path());
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    std::filesystem::create_directory(data / "pack.json");  // a folder in its place is no pack either
    auto folder = load_cached_pack(data.path());
    ASSERT_TRUE(folder) << folder.error().one_line();
    EXPECT_FALSE(*folder);
    std::filesystem::remove(data / "pack.json");

    // The trailing newline shows the file is stored byte for byte, not re-serialised.
    auto bytes = signed_revision(3) + "\n";  // stored exactly, trailing byte included
    server.serve("/pack.json", bytes);
    auto pack = refresh_pack_manifest(data.path());
    ASSERT_TRUE(pack) << pack.error().one_line();
    ASSERT_TRUE(*pack);
    EXPECT_EQ((*pack)->revision, 3u);
    EXPECT_EQ(stored(), bytes);
    auto cached = load_cached_pack(data.path());
    ASSERT_TRUE(cached && *cached);
    EXPECT_EQ(**cached, **pack);
    EXPECT_TRUE(test::leftover_temp_files(data.path()).empty());
}

TEST_F(RefreshTest, LowerRevisionIsIgnoredEqualRevisionReplaces) {
    auto seven = signed_revision(7);
    test::write_file(data / "pack.json", seven);

    // Served 6 against stored 7: the refresh returns the stored pack and leaves the file as it
    // was.
    server.serve("/pack.json", signed_revision(6));
    auto kept = refresh_pack_manifest(data.path());
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ((*kept)->revision, 7u);
    EXPECT_EQ(stored(), seven);

    // Same revision, different changelog, so the replacement can be told apart from the stored
    // copy.
    auto seven_again = signed_revision(7, "Otras notas");
    server.serve("/pack.json", seven_again);
    auto replaced = refresh_pack_manifest(data.path());
    ASSERT_TRUE(replaced && *replaced);
    EXPECT_EQ((*replaced)->changelog, "Otras notas");
    EXPECT_EQ(stored(), seven_again);
}

TEST_F(RefreshTest, BadStoredFileFailsToLoadAndIsReplacedByAGoodFetch) {
    fixture.manifest["revision"] = 9;
    // A well-formed signature over other bytes, as left by an edit on disk.
    auto forged = test::make_envelope(fixture.manifest.dump(), test::sign("other bytes"));
    test::write_file(data / "pack.json", forged);
    auto load = load_cached_pack(data.path());
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().message(), "Firma de manifiesto inválida");

    server.serve("/pack.json", signed_revision(1));
    auto pack = refresh_pack_manifest(data.path());
    ASSERT_TRUE(pack && *pack);
    EXPECT_EQ((*pack)->revision, 1u);

    // 300000 bytes is over the size limit, and the error is about size even though the content is
    // only spaces.
    test::write_file(data / "pack.json", std::string(300000, ' '));
    auto big = load_cached_pack(data.path());
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().one_line(), "Manifiesto demasiado grande");
}

TEST_F(RefreshTest, FailedFetchOrValidationWritesNothing) {
    auto seven = signed_revision(7);
    test::write_file(data / "pack.json", seven);

    fixture.manifest["revision"] = 8;
    // A trailing space makes the version invalid, so revision 8 is refused despite being newer.
    fixture.manifest["minecraft"] = "1.21 ";
    server.serve("/pack.json", fixture.signed_bytes());
    auto invalid = refresh_pack_manifest(data.path());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().one_line(), "Versiones de Minecraft o Fabric inválidas");
    EXPECT_EQ(stored(), seven);

    server.status("/pack.json", 404);
    auto missing = refresh_pack_manifest(data.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(stored(), seven);

    // 262145 is one byte past 256 KiB (262144); it is refused as too large, and nothing is
    // written.
    server.serve_size("/pack.json", 262145);
    auto big = refresh_pack_manifest(data.path());
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().one_line(), "Manifiesto demasiado grande");
    EXPECT_EQ(stored(), seven);
    EXPECT_TRUE(test::leftover_temp_files(data.path()).empty());
}

TEST_F(RefreshTest, NoUrlConfiguredMakesNoRequest) {
    test::PackConfig blank(fixture, [](platform::Config& c) {
        // A URL of only whitespace counts as no URL.
        c.pack_manifest_url = "  ";
        c.release_repository = "";
    });
    server.serve("/pack.json", signed_revision(2));
    auto none = refresh_pack_manifest(data.path());
    ASSERT_TRUE(none);
    // With no URL and no cache, the result is an empty success.
    EXPECT_FALSE(*none);
    test::write_file(data / "pack.json", signed_revision(4));
    auto stored_pack = refresh_pack_manifest(data.path());
    ASSERT_TRUE(stored_pack && *stored_pack);
    EXPECT_EQ((*stored_pack)->revision, 4u);
    // Neither call reached the server, even though the server had a manifest to serve.
    EXPECT_EQ(server.hits("/pack.json"), 0u);
}

TEST_F(RefreshTest, UrlRuleAndAccessToken) {
    test::write_file(data / "pack.json", signed_revision(4));
    {
        // A plain http URL is refused before any request is made.
        test::PackConfig plain_http(fixture, [](platform::Config& c) { c.pack_manifest_url = "http://127.0.0.1/pack.json"; });
        auto refused = refresh_pack_manifest(data.path());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().one_line(), "Se requiere una URL HTTPS sin credenciales");
    }

    server.serve("/pack.json", signed_revision(5));
    {
        // The token is trimmed: "\n secreto " is sent as "Bearer secreto".
        test::PackConfig token(fixture, [](platform::Config& c) { c.pack_access_token = "\n secreto "; });
        ASSERT_TRUE(refresh_pack_manifest(data.path()));
        EXPECT_EQ(server.last_headers("/pack.json")["authorization"], "Bearer secreto");
    }
    ASSERT_TRUE(refresh_pack_manifest(data.path()));  // the shipped empty token
    // An empty token sends no authorization header at all.
    EXPECT_FALSE(server.last_headers("/pack.json").contains("authorization"));
}

TEST_F(RefreshTest, RefreshesReachTheServerOneAfterTheOther) {
    server.serve("/pack.json", signed_revision(5));
    {
        // While another refresh holds the lock, a new one does not even ask.
        auto held = pack_refresh_lock().lock();
        ASSERT_TRUE(held);
        std::thread waiting([&] { EXPECT_TRUE(refresh_pack_manifest(data.path())); });
        std::this_thread::sleep_for(200ms);
        // After 200 ms with the lock held, the waiting refresh has still not fetched, so it blocks
        // before any request.
        EXPECT_EQ(server.hits("/pack.json"), 0u);
        // Releasing the guard lets the waiting refresh go ahead and fetch once.
        held.reset();
        waiting.join();
    }
    EXPECT_EQ(server.hits("/pack.json"), 1u);

    std::thread a([&] { EXPECT_TRUE(refresh_pack_manifest(data.path())); });
    std::thread b([&] { EXPECT_TRUE(refresh_pack_manifest(data.path())); });
    a.join();
    b.join();
    // The two concurrent refreshes both succeed and each fetches, bringing the total to 3.
    EXPECT_EQ(server.hits("/pack.json"), 3u);
    EXPECT_TRUE(test::leftover_temp_files(data.path()).empty());
}

TEST_F(RefreshTest, BrokenLockRefusesEveryLaterRefresh) {
    // The process-wide lock stays broken for good, so this runs in a child process. The server's
    // threads are running, so the child starts afresh instead of being a bare fork: one that
    // inherits a lock another thread held (as the sanitizers' allocator does) never gets it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    server.serve("/pack.json", signed_revision(5));
    EXPECT_EXIT(
        {
            try {
                // A throw while the guard is held breaks the lock; both later refreshes must then
                // fail with the interruption message and make no request.
                auto guard = pack_refresh_lock().lock();
                throw std::runtime_error("fault while refreshing");
            } catch (const std::runtime_error&) {
            }
            auto first = refresh_pack_manifest(data.path());
            auto second = refresh_pack_manifest(data.path());
            bool ok = !first && first.error().one_line() == "La actualización del pack se interrumpió" && !second &&
                      server.hits("/pack.json") == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wyvern::pack
