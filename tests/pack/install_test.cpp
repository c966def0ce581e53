/*
 * Exercises pack installation end to end against a local HTTPS test server. Each test edits the
 * fixture's manifest and may place files, links or server faults in a temporary game and data
 * folder. It then runs install_pack through the InstallTest helpers and checks what landed on
 * disk, the progress reports, the install records and the server's request counts. The fixture's
 * members are built in declaration order, so the pack fixture and config can refer to the members
 * above them. pack() re-reads the signed manifest on every install, so edits made between runs
 * take effect. Two FileMatches tests check the file comparison helper on its own.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "files/http.hpp"
#include "pack/cache.hpp"
#include "pack/installer.hpp"
#include "pack/managed_files.hpp"
#include "pack/validate.hpp"
#include "platform/temp_file.hpp"
#include "support/pack_fixture.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::pack {
namespace {

namespace fs = std::filesystem;

// Only the data folder is created up front, so the game folder and its subfolders are made either
// by the install or by a test's own setup.
struct InstallTest : ::testing::Test {
    test::HttpsServer server;
    // Declared after server and before config because each of these is constructed from the member
    // above it; reordering would hand over a reference to a member not yet constructed.
    test::PackFixture fixture{server};
    test::PackConfig config{fixture};
    test::TempDir tmp;
    // Both paths are built from tmp, so they must stay declared after it.
    fs::path data = tmp / "data";
    fs::path game = tmp / "game";
    records::Settings settings;
    // Holds the progress reports of the latest install only, since install() clears it before each
    // run.
    std::vector<ProgressReport> reports;

    InstallTest() { fs::create_directories(data); }

    // Parses and validates the fixture's current signed bytes on every call, so manifest edits
    // made after an earlier install belong to the next one.
    records::Pack pack() {
        auto validated = parse_and_validate_pack(fixture.signed_bytes());
        EXPECT_TRUE(validated) << validated.error().one_line();
        return *validated;
    }
    // Runs one install into data and game with the current settings and forwards repair as given.
    // The result holds the placed server pack path, or no value when the pack has no resource
    // pack.
    Result<std::optional<fs::path>> install(bool repair = false) {
        reports.clear();
        return install_pack(pack(), data, game, settings, repair,
                            [this](const ProgressReport& r) { reports.push_back(r); });
    }
    // Counts requests for the server path derived from the content, so two items with identical
    // content share one count.
    std::size_t hits(const std::string& content) const { return server.hits(test::PackFixture::content_path(content)); }
};

TEST_F(InstallTest, InstallsModsResourcePackAndFilesWithProgress) {
    fixture.add_mod("Sodium.jar", "sodium");
    // This optional mod is switched off in the settings below, so it is neither counted, nor
    // downloaded, nor kept on disk.
    fixture.add_optional_mod("shaders.jar", "shaders", "shaders", true);
    fixture.add_mod("lithium.jar", "lithium");
    fixture.set_resource_pack("zip bytes");
    fixture.add_file("config/a.toml", "a = 1");
    fixture.add_file("shaderpacks/Wyvernholme-Default.zip", "shader zip");
    // After a successful run this revision is written to data/installed-pack.
    fixture.manifest["revision"] = 12;
    settings.optional_mods["shaders"] = false;

    // These files set up the mods folder cleanup. The jar of a switched-off mod and an unlisted
    // jar with an upper-case extension go. A non-jar file and a subfolder stay.
    test::write_file(game / "mods/shaders.jar", "switched off");
    test::write_file(game / "mods/extra.JAR", "user's own");
    test::write_file(game / "mods/notes.txt", "kept");
    fs::create_directories(game / "mods/sub");
    // This name differs from a selected mod's name only in case, and it is kept. On a
    // case-insensitive file system it is the very file the install overwrites.
    test::write_file(game / "mods/sodium.jar", "other spelling of a selected mod");
    // A leftover pending copy of the server pack, which must be gone after the install.
    test::write_file(game / "wyvernholme-pack/server-pack.pending.zip", "stale");

    auto server_pack = install();
    ASSERT_TRUE(server_pack) << server_pack.error().one_line();
    EXPECT_EQ(*server_pack, game / "wyvernholme-pack/server-pack.zip");

    // Five items count, because the switched-off mod is skipped. Mods come first in manifest
    // order, then the resource pack, then the files, each adding 1/5 to the fraction: 0.2, 0.4 and
    // so on up to 1.0.
    const std::vector<ProgressReport> expected = {
        {"Sincronizando (1/5) · Sodium.jar", 0.2f},
        {"Sincronizando (2/5) · lithium.jar", 0.4f},
        {"Sincronizando (3/5) · Resource Pack", 0.6f},
        {"Sincronizando (4/5) · config/a.toml", 0.8f},
        {"Sincronizando (5/5) · shaderpacks/Wyvernholme-Default.zip", 1.0f},
    };
    EXPECT_EQ(reports, expected);

    EXPECT_EQ(test::read_file(game / "mods/Sodium.jar"), "sodium");
    EXPECT_EQ(test::read_file(game / "mods/lithium.jar"), "lithium");
    EXPECT_FALSE(fs::exists(game / "mods/shaders.jar"));
    EXPECT_FALSE(fs::exists(game / "mods/extra.JAR"));
    EXPECT_TRUE(fs::exists(game / "mods/notes.txt"));
    EXPECT_TRUE(fs::is_directory(game / "mods/sub"));
    EXPECT_TRUE(fs::exists(game / "mods/sodium.jar"));
    EXPECT_EQ(test::read_file(game / "wyvernholme-pack/server-pack.zip"), "zip bytes");
    EXPECT_FALSE(fs::exists(game / "wyvernholme-pack/server-pack.pending.zip"));
    EXPECT_EQ(test::read_file(game / "config/a.toml"), "a = 1");
    EXPECT_EQ(test::read_file(data / "installed-pack"), "12");
    // Only the files and the placed resource pack are recorded as managed, never mods. The three
    // entries come out as a pretty-printed JSON array, here in alphabetical order.
    EXPECT_EQ(test::read_file(data / "managed-files.json"),
              "[\n  \"config/a.toml\",\n  \"shaderpacks/Wyvernholme-Default.zip\",\n"
              "  \"wyvernholme-pack/server-pack.zip\"\n]");
    // Cache entries are named by the SHA-256 hex of their content.
    EXPECT_TRUE(fs::exists(data / "cache" / test::sha256_hex("sodium")));
    EXPECT_EQ(hits("shaders"), 0u);
    // Neither the data folder nor the game folder keeps a temporary file after a successful run.
    EXPECT_TRUE(test::leftover_temp_files(tmp.path()).empty());
}

TEST_F(InstallTest, UnchangedFolderCostsNoDownloadAndRepairFetchesAgain) {
    fixture.add_mod("a.jar", "mod a");
    fixture.set_resource_pack("zip");
    ASSERT_TRUE(install());
    EXPECT_EQ(hits("mod a"), 1u);

    fs::remove_all(data / "cache");  // the target alone is enough
    ASSERT_TRUE(install());
    // A target that already matches costs no request and is not copied back into the cache, so the
    // cache entry stays missing.
    EXPECT_EQ(hits("mod a"), 1u);
    EXPECT_FALSE(fs::exists(data / "cache" / test::sha256_hex("mod a")));

    // Target gone, cache entry right: copied from the cache.
    ASSERT_TRUE(install());
    // With the target removed and a correct cache entry restored, the next run copies the file
    // from the cache and makes no request.
    fs::remove(game / "mods/a.jar");
    test::write_file(data / "cache" / test::sha256_hex("mod a"), "mod a");
    ASSERT_TRUE(install());
    EXPECT_EQ(hits("mod a"), 1u);
    EXPECT_EQ(test::read_file(game / "mods/a.jar"), "mod a");

    // Same size, other content: replaced.
    test::write_file(game / "mods/a.jar", "mod b");
    // The hand-written text has the same five bytes as the pack's content, so only the digest
    // comparison can tell the two apart.
    ASSERT_TRUE(install());
    EXPECT_EQ(test::read_file(game / "mods/a.jar"), "mod a");

    // Repair downloads again even though target and cache match, so each count rises from 1 to 2.
    ASSERT_TRUE(install(true));
    EXPECT_EQ(hits("mod a"), 2u);
    EXPECT_EQ(hits("zip"), 2u);
}

TEST_F(InstallTest, LinkAtTheTargetIsReplacedByTheVerifiedFile) {
    fixture.add_mod("a.jar", "mod a");
    test::write_file(tmp / "elsewhere.jar", "mod a");
    fs::create_directories(game / "mods");
    // The link leads to a file with the right content, yet a link never counts as a match. The
    // install replaces the link itself with a real file and leaves the file it pointed to as it
    // was.
    fs::create_symlink(tmp / "elsewhere.jar", game / "mods/a.jar");
    ASSERT_TRUE(install());
    EXPECT_FALSE(fs::is_symlink(game / "mods/a.jar"));
    EXPECT_EQ(test::read_file(game / "mods/a.jar"), "mod a");
    EXPECT_EQ(test::read_file(tmp / "elsewhere.jar"), "mod a");
}

TEST_F(InstallTest, DefaultOnceFileIsCopiedOnlyWhenMissing) {
    fixture.add_mod("a.jar", "mod a");
    // A default_once file is copied only when its target is missing and is never recorded as
    // managed.
    fixture.add_file("config/options.txt", "defaults", "default_once");
    test::write_file(game / "config/options.txt", "user's changes");
    // Even a repair keeps the user's edited copy, makes no request for it and records no managed
    // file, hence the empty array.
    ASSERT_TRUE(install(true));
    EXPECT_EQ(test::read_file(game / "config/options.txt"), "user's changes");
    EXPECT_EQ(hits("defaults"), 0u);
    EXPECT_EQ(test::read_file(data / "managed-files.json"), "[]");

    fs::remove(game / "config/options.txt");
    ASSERT_TRUE(install());
    EXPECT_EQ(test::read_file(game / "config/options.txt"), "defaults");
}

TEST_F(InstallTest, FailureKeepsTheInstallRecordsAndLeavesNoTemporaryFiles) {
    fixture.add_mod("a.jar", "mod a");
    fixture.add_mod("b.jar", "mod b");
    fixture.set_resource_pack("zip");
    fixture.add_file("config/x.toml", "x");

    // A first install that fails leaves no record at all.
    server.cut(test::PackFixture::content_path("x"), 1, 0);
    // The fault on x's path makes this first install fail. With no installed-pack record,
    // installed_pack_is_older treats the pack as newer.
    auto first = install();
    ASSERT_FALSE(first);
    EXPECT_FALSE(fs::exists(data / "installed-pack"));
    EXPECT_TRUE(installed_pack_is_older(pack(), data));

    // Serving x correctly again lets the install succeed and record revision 1.
    server.serve(test::PackFixture::content_path("x"), "x");
    ASSERT_TRUE(install());

    fixture.manifest["revision"] = 2;
    // Replacing the files list drops x and adds y. With a.jar, b.jar and the resource pack ahead
    // of it, y is counted as item four.
    fixture.manifest["files"] = nlohmann::ordered_json::array();
    fixture.add_file("config/y.toml", "y");  // the fourth item
    server.status(test::PackFixture::content_path("y"), 404);
    auto failed = install();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().one_line().starts_with("No se pudo sincronizar config/y.toml: ")) << failed.error().one_line();
    // The failed run leaves the revision of the last successful run in place.
    EXPECT_EQ(test::read_file(data / "installed-pack"), "1");
    // What the failed run meant to place is already recorded beside what the last one placed.
    EXPECT_EQ(test::read_file(data / "managed-files.json"),
              "[\n  \"config/x.toml\",\n  \"config/y.toml\",\n  \"wyvernholme-pack/server-pack.zip\"\n]");
    // A dropped managed file is removed only by a run that succeeds, so x is still there.
    EXPECT_TRUE(fs::exists(game / "config/x.toml"));  // not reconciled
    EXPECT_TRUE(test::leftover_temp_files(tmp.path()).empty());
}

// A run killed after placing a new managed file, before it saved the record: a later pack that
// drops the file must still remove it.
TEST_F(InstallTest, FilePlacedByAnInterruptedInstallIsRemovedOnceDropped) {
    fixture.add_mod("a.jar", "mod a");
    fixture.add_file("config/x.toml", "x");
    ASSERT_TRUE(install());

    fixture.manifest["revision"] = 2;
    fixture.add_file("config/y.toml", "y");
    fixture.add_file("config/z.toml", "z");
    // z fails after y is already in place, so y stays on disk and in the managed record.
    server.status(test::PackFixture::content_path("z"), 404);
    ASSERT_FALSE(install());
    ASSERT_EQ(test::read_file(game / "config/y.toml"), "y");

    fixture.manifest["revision"] = 3;
    fixture.manifest["files"] = nlohmann::ordered_json::array();
    fixture.add_file("config/x.toml", "x");
    // Revision 3 lists only x, so y, known only from the failed run's record, is removed. The list
    // shrinks to x alone because no resource pack is set.
    ASSERT_TRUE(install());
    EXPECT_FALSE(fs::exists(game / "config/y.toml"));
    EXPECT_TRUE(fs::exists(game / "config/x.toml"));
    EXPECT_EQ(test::read_file(data / "managed-files.json"), "[\n  \"config/x.toml\"\n]");
}

// A link (or a file) in place of a folder below the game folder must never be written, renamed
// or deleted through: the install ends naming that path, and what the link leads to is untouched.
TEST_F(InstallTest, NothingIsWrittenThroughALinkBelowTheGameFolder) {
    fixture.add_mod("a.jar", "mod a");
    fixture.set_resource_pack("zip");
    fixture.add_file("config/a.toml", "a");
    fixture.add_file("config/sub/b.toml", "b");
    // Three things can stand where a folder should be: a link to a real folder, a link to a folder
    // that does not exist, and a plain file.
    enum class Kind { link, dangling, file };
    struct Case {
        std::string folder;
        Kind kind;
    } cases[] = {{"mods", Kind::link},     {"config", Kind::link},   {"config/sub", Kind::link},
                 {"wyvernholme-pack", Kind::link}, {"config", Kind::file}, {"wyvernholme-pack", Kind::dangling}};
    const fs::path outside = tmp / "outside";
    // Each case starts from an empty game folder and fresh user files outside it.
    for (const auto& c : cases) {
        fs::remove_all(game);
        fs::remove_all(outside);
        test::write_file(outside / "user.txt", "mine");
        test::write_file(outside / "user.jar", "mine too");
        // The parent is created first because the link for config/sub needs an existing config
        // folder.
        fs::create_directories((game / c.folder).parent_path());
        switch (c.kind) {
            case Kind::link: fs::create_directory_symlink(outside, game / c.folder); break;
            case Kind::dangling: fs::create_directory_symlink(tmp / "nowhere", game / c.folder); break;
            case Kind::file: test::write_file(game / c.folder, "in the way"); break;
        }
        auto r = install();
        ASSERT_FALSE(r) << c.folder;
        EXPECT_EQ(r.error().one_line(), "La ruta no es una carpeta real: " + (game / c.folder).string()) << c.folder;
        std::vector<std::string> left;
        // Finding exactly the two user files outside shows that nothing was written, renamed or
        // deleted there.
        for (const auto& entry : fs::directory_iterator(outside)) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"user.jar", "user.txt"})) << c.folder;
        // The install must not create the dangling link's destination either.
        EXPECT_FALSE(fs::exists(tmp / "nowhere")) << c.folder;
        // The failure comes before any install record is written.
        EXPECT_FALSE(fs::exists(data / "installed-pack")) << c.folder;
    }

    fs::remove_all(game);
    fs::create_directories(game);
    fs::create_directory_symlink(outside, game / "wyvernholme-pack");
    // Writing the client state goes through the same check. It refuses the linked folder and
    // leaves no state file where the link leads.
    auto state = write_client_state(game, "0.2.3", 1, std::nullopt);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().one_line(), "La ruta no es una carpeta real: " + (game / "wyvernholme-pack").string());
    EXPECT_FALSE(fs::exists(outside / "client-state.json"));
}

// Through the file's own handle: on Windows a held temporary file opens for no one else.
void set_last_write_time(const platform::TempFile& file, fs::file_time_type time) {
#ifdef _WIN32
    // The file system counts 100 ns steps since 1601, this many before the Unix epoch.
    const auto since_unix = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
        fs::file_time_type::clock::to_sys(time).time_since_epoch());
    const auto ticks = static_cast<std::uint64_t>(since_unix.count() + 116444736000000000);
    // FILETIME holds the 64-bit tick count as a low and a high 32-bit half.
    FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // Only the last write time is set; the null creation and access times are left unchanged.
    ASSERT_TRUE(::SetFileTime(file.fd(), nullptr, nullptr, &when));
#else
    // Elsewhere the held file can still be reached by its path.
    fs::last_write_time(file.path(), time);
#endif
}

// Temporary files that killed runs left in the folders an install writes to, all ours, go at
// the next install, in the older form too; files of other names, folders, files newer than the
// run and a staged file this process still holds (a downloaded update) stay.
TEST_F(InstallTest, StaleTemporaryFilesOfKilledRunsAreRemoved) {
    fixture.add_mod("a.jar", "mod a");
    fixture.set_resource_pack("zip");
    fixture.add_file("config/sub/a.toml", "a");
    // An hour before now, which is older than the start of the install.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto stale = [&](const fs::path& path) {
        test::write_file(path, "left by a killed run");
        fs::last_write_time(path, old);
    };
    // Both name forms, with six characters after .tmp or between .wyvern- and .tmp. They sit in
    // the data folder, the cache, the mods folder, the server pack folder and a nested config
    // folder the pack writes to.
    const std::vector<fs::path> gone = {
        data / ".tmpAb12Cd",           data / ".wyvern-Ab12Cd.tmp",
        data / "cache/.tmpAb12Cd",     data / "cache/.wyvern-Ab12Cd.tmp",
        game / "mods/.tmpAb12Cd",      game / "mods/.wyvern-Ab12Cd.tmp",
        game / "wyvernholme-pack/.tmpAb12Cd", game / "config/sub/.tmpZZZZZZ",
        game / "config/sub/.wyvern-ZZZZZZ.tmp"};
    for (const auto& path : gone) stale(path);
    // Near misses that must stay: seven characters, a dash among them, or no leading dot.
    stale(game / "mods/.tmpAb12Cde");
    stale(game / "mods/.tmp-b12Cd");
    stale(game / "mods/tmpAb12Cd");
    // A folder with a matching name also stays.
    fs::create_directories(game / "mods/.tmpFolder");
    test::write_file(game / "mods/.tmpNewest", "written after the run started");
    // Dated an hour ahead, so it is newer than the run and kept.
    fs::last_write_time(game / "mods/.tmpNewest", fs::file_time_type::clock::now() + std::chrono::hours(1));
    // This process creates and keeps holding this file, then ages it like the stale ones; it
    // survives because it is held.
    auto held = platform::TempFile::create_in(data);
    ASSERT_TRUE(held);
    set_last_write_time(*held, old);

    ASSERT_TRUE(install());
    for (const auto& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
    for (const char* kept : {".tmpAb12Cde", ".tmp-b12Cd", "tmpAb12Cd", ".tmpFolder", ".tmpNewest"})
        EXPECT_TRUE(fs::exists(game / "mods" / kept)) << kept;
    EXPECT_TRUE(fs::exists(held->path()));
}

TEST_F(InstallTest, EachItemNamesItsFailure) {
    struct Case {
        std::string name;
        std::function<void()> setup;
        std::string prefix;
    };
    // Each case sets up one faulty item, and the error must begin with that item's own prefix.
    const Case cases[] = {
        {"mod 404",
         [&] {
             fixture.add_mod("a.jar", "mod a");
             server.status(test::PackFixture::content_path("mod a"), 404);
         },
         "No se pudo instalar el mod a.jar: "},
        {"mod one byte short",
         [&] {
             fixture.add_mod("a.jar", "mod a");
             server.cut(test::PackFixture::content_path("mod a"), 5, 4);
         },
         "No se pudo instalar el mod a.jar: "},
        {"mod with the wrong digest",
         [&] {
             // add_mod returns the manifest entry, so its expected digest can be overwritten with
             // another content's digest.
             fixture.add_mod("a.jar", "mod a")["sha256"] = test::sha256_hex("mod b");
         },
         "No se pudo instalar el mod a.jar: El SHA-256 no coincide"},
        {"resource pack sha1",
         [&] {
             fixture.add_mod("a.jar", "mod a");
             // Only the resource pack's SHA-1 is wrong, so the failure must come from that check
             // and not from a mod.
             fixture.set_resource_pack("zip")["sha1"] = test::sha1_hex("other");
         },
         "No se pudo instalar el Resource Pack: El SHA-1 no coincide"},
        {"default_once file",
         [&] {
             fixture.add_mod("a.jar", "mod a");
             // The expected size is 2 against one byte of content. default_once failures use the
             // copy wording rather than the install wording.
             fixture.add_file("config/o.txt", "o", "default_once")["size"] = 2;
         },
         "No se pudo copiar config/o.txt: El archivo no tiene el tamaño esperado"},
    };
    for (const auto& c : cases) {
        // Clearing mods, files and the resource pack keeps each case from carrying over items from
        // the case before.
        fixture.manifest["mods"] = nlohmann::ordered_json::array();
        fixture.manifest["files"] = nlohmann::ordered_json::array();
        fixture.manifest.erase("resource_pack");
        c.setup();
        auto r = install();
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().one_line().starts_with(c.prefix)) << c.name << ": " << r.error().one_line();
        EXPECT_TRUE(test::leftover_temp_files(tmp.path()).empty()) << c.name;
    }
}

TEST_F(InstallTest, CutDownloadKeepsTheOldCacheEntryAndTarget) {
    fixture.add_mod("a.jar", "mod a");
    ASSERT_TRUE(install());
    auto entry = data / "cache" / test::sha256_hex("mod a");
    // Overwriting both with stale text makes any replacement visible.
    test::write_file(entry, "old entry");
    test::write_file(game / "mods/a.jar", "old target");
    server.cut(test::PackFixture::content_path("mod a"), 5, 4);
    // Repair forces a download. The short body fails, and neither the cache entry nor the target
    // is replaced.
    ASSERT_FALSE(install(true));
    EXPECT_EQ(test::read_file(entry), "old entry");
    EXPECT_EQ(test::read_file(game / "mods/a.jar"), "old target");
}

TEST_F(InstallTest, NoResourcePackNoServerPack) {
    fixture.add_mod("a.jar", "mod a");
    auto r = install();
    ASSERT_TRUE(r) << r.error().one_line();
    // Without a resource pack the install succeeds with no server pack path and counts a single
    // item.
    EXPECT_FALSE(*r);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "Sincronizando (1/1) · a.jar");
}

// The resource pack may itself be named like the stale pending file it replaces; it must not be
// deleted right after it was placed.
TEST_F(InstallTest, ResourcePackNamedLikeThePendingFileStays) {
    fixture.add_mod("a.jar", "mod a");
    // The resource pack's own path is the stale pending file's path.
    fixture.set_resource_pack("zip bytes", "wyvernholme-pack/server-pack.pending.zip");
    auto server_pack = install();
    ASSERT_TRUE(server_pack) << server_pack.error().one_line();
    EXPECT_EQ(*server_pack, game / "wyvernholme-pack/server-pack.pending.zip");
    EXPECT_EQ(test::read_file(game / "wyvernholme-pack/server-pack.pending.zip"), "zip bytes");
}

// Downloads run over a few pooled connections: never more than kMaxTransfers to one host at
// once, each carrying several files. (Counting distinct connections would not do: the test server
// closes one idle for a second, as a loaded machine makes happen, and the client opens another.)
TEST_F(InstallTest, AccessTokenGoesOnlyToThePackHostOverPooledConnections) {
    std::vector<std::string> paths;
    // Twenty-four slow mods give the client room both to overlap transfers and to reuse
    // connections.
    for (int i = 0; i < 24; ++i) {
        const std::string content = "mod " + std::to_string(i);
        fixture.add_mod("m" + std::to_string(i) + ".jar", content);
        paths.push_back(test::PackFixture::content_path(content));
        // Answered slowly enough that transfers overlap as far as the client lets them.
        server.slow(paths.back(), content, content.size(), std::chrono::milliseconds(20));
    }
    // Served by the same test server, but through a localhost URL, which is another origin than
    // the pack host, so it must get no authorization header.
    auto& foreign = fixture.add_file("config/c.toml", "c");
    foreign["url"] = server.localhost_url(test::PackFixture::content_path("c"));
    const auto c = test::PackFixture::content_path("c");

    // The surrounding space and tab are trimmed from the token before it is sent as a bearer
    // token.
    test::PackConfig with_token(fixture, [](platform::Config& cfg) { cfg.pack_access_token = " secreto\t"; });
    ASSERT_TRUE(install());
    std::set<std::uint16_t> ports;
    for (const auto& path : paths) {
        EXPECT_EQ(server.last_headers(path)["authorization"], "Bearer secreto") << path;
        ports.insert(server.last_client_port(path));
    }
    EXPECT_FALSE(server.last_headers(c).contains("authorization"));  // another origin
    // Fewer distinct client ports than requests shows that connections carried several files.
    EXPECT_LT(ports.size(), paths.size());
    EXPECT_LE(server.most_requests_at_once(), files::kMaxTransfers);
    // Together with the bound above, this shows transfers ran in parallel but never past the
    // limit.
    EXPECT_GT(server.most_requests_at_once(), 1u);

    // A token of only spaces sends no header at all. Repair forces the requests, so the headers
    // are seen again.
    test::PackConfig blank_token(fixture, [](platform::Config& cfg) { cfg.pack_access_token = "  "; });
    ASSERT_TRUE(install(true));
    EXPECT_FALSE(server.last_headers(paths[0]).contains("authorization"));
}

// The files below a folder, by their relative paths.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> out;
    // A missing root gives an empty set instead of letting the iterator fail.
    if (!fs::exists(root)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), root).generic_string());
    return out;
}

// Every cache entry holds exactly the content its name promises: no partial entry.
void expect_whole_cache_entries(const fs::path& cache) {
    for (const auto& entry : fs::directory_iterator(cache))
        EXPECT_EQ(test::sha256_hex(test::read_file(entry.path())), entry.path().filename().string()) << entry.path();
}

// Many files at once, in several states and folders (some created by the install itself): the
// reports and the results are those of one file after the other.
TEST_F(InstallTest, ManyFilesAtOnceReportAndLandInManifestOrder) {
    std::vector<std::string> labels;
    auto content_of = [](const std::string& label) {
        // Some span several of the chunks a download is cut into.
        std::size_t extra = std::hash<std::string>{}(label) % 3 == 0 ? 600 * 1024 : 0;
        // Labels whose hash is a multiple of 3, about a third of them, get 600 KiB of pattern
        // bytes appended.
        return label + test::HttpsServer::pattern_bytes(extra);
    };
    for (int i = 0; i < 40; ++i) {
        labels.push_back("mod-" + std::to_string(i) + ".jar");
        fixture.add_mod(labels.back(), content_of(labels.back()));
    }
    fixture.set_resource_pack(content_of("Resource Pack"));
    labels.push_back("Resource Pack");
    // Nested folders that the install has to create itself.
    const char* folders[] = {"config", "config/sub", "shaderpacks", "resourcepacks/extra"};
    for (int i = 0; i < 20; ++i) {
        labels.push_back(std::string(folders[i % 4]) + "/file-" + std::to_string(i));
        fixture.add_file(labels.back(), content_of(labels.back()));
    }
    auto expected_reports = [&] {
        std::vector<ProgressReport> out;
        // There are 61 items: 40 mods, the resource pack and 20 files. Item i reports (i+1)/61,
        // e.g. item 40 reports 41/61.
        for (std::size_t i = 0; i < labels.size(); ++i)
            out.push_back({"Sincronizando (" + std::to_string(i + 1) + "/61) · " + labels[i],
                           static_cast<float>(i + 1) / 61.0f});
        return out;
    };
    // Maps item i to where it lands: the mods folder, the server pack path for item 40, and the
    // label under game for the rest.
    auto target_of = [&](std::size_t i) {
        if (i < 40) return game / "mods" / labels[i];
        if (i == 40) return game / "wyvernholme-pack/server-pack.zip";
        return game / labels[i];
    };

    ASSERT_TRUE(install());
    EXPECT_EQ(reports, expected_reports());

    // Now some targets are wrong, some are gone but cached, some are gone from both.
    for (std::size_t i = 0; i < labels.size(); i += 3) test::write_file(target_of(i), "changed by hand");
    // Items 0, 3, 6 … were overwritten and items 1, 4, 7 … lost only their target; both sets are
    // restored from the cache.
    for (std::size_t i = 1; i < labels.size(); i += 3) fs::remove(target_of(i));
    // Items 2, 8, 14 … lose both target and cache entry and need a second download. Items 5, 11,
    // 17 … stay intact.
    for (std::size_t i = 2; i < labels.size(); i += 6) {
        fs::remove(target_of(i));
        fs::remove(data / "cache" / test::sha256_hex(content_of(labels[i])));
    }
    auto r = install();
    ASSERT_TRUE(r) << r.error().one_line();
    // The second run reports every item in the same order, including those that need no work.
    EXPECT_EQ(reports, expected_reports());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(test::read_file(target_of(i)), content_of(labels[i])) << labels[i];
        // Items 0 and 1 stay at one request while item 2 goes to two, following the pattern set
        // above.
        EXPECT_EQ(hits(content_of(labels[i])), i % 6 == 2 ? 2u : 1u) << labels[i];
    }
    EXPECT_TRUE(test::leftover_temp_files(tmp.path()).empty());
}

// However the downloads overlap, a failure leaves the game folder as installing one file after
// the other would: everything before the first failing file in manifest order, nothing after
// it, that file's error, and only whole entries in the cache.
TEST_F(InstallTest, FailureAmongManyDownloadsLeavesWhatOneAfterTheOtherWould) {
    using namespace std::chrono_literals;
    struct Case {
        std::string name;
        std::function<void()> break_it;
        std::size_t fails_at;  // the mod, from 0
        std::string error;
    };
    auto path_of = [](int i) { return test::PackFixture::content_path("mod " + std::to_string(i)); };
    const Case cases[] = {
        {"a late mod fails at once while an earlier one is still coming",
         [&] {
             // Mod 5 is answered slowly while mod 12 fails at once. Mod 5 still arrives intact, so
             // the error and the folder state must be mod 12's.
             server.slow(path_of(5), "mod 5", 1, 60ms);
             server.status(path_of(12), 404);
         },
         12, "No se pudo instalar el mod mod-12.jar: The requested URL returned error: 404"},
        {"an earlier mod fails after a later one did",
         [&] {
             // Mod 5's path slowly serves mod 6's content, so mod 5 fails its digest check after
             // mod 12's 404. Being earlier in the manifest, mod 5's failure is the one reported.
             server.slow(path_of(5), "mod 6", 1, 60ms);
             server.status(path_of(12), 404);
         },
         5, "No se pudo instalar el mod mod-5.jar: El SHA-256 no coincide"},
        {"a body one byte short",
         [&] { server.cut(path_of(9), 5, 4); },
         9, "No se pudo instalar el mod mod-9.jar: "},
        {"a connection reset part way through a body",
         [&] { server.reset(path_of(9), "mod 9", 1, 2); },
         9, "No se pudo instalar el mod mod-9.jar: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a game folder or cache, so only this run's placements and
        // entries are checked.
        fs::remove_all(game);
        fs::remove_all(data / "cache");
        fixture.manifest["mods"] = nlohmann::ordered_json::array();
        for (int i = 0; i < 30; ++i) fixture.add_mod("mod-" + std::to_string(i) + ".jar", "mod " + std::to_string(i));
        c.break_it();

        auto r = install();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().one_line().starts_with(c.error)) << r.error().one_line();
        // Reports run up to and including the failing mod, which makes fails_at + 1 of them.
        EXPECT_EQ(reports.size(), c.fails_at + 1);
        std::set<std::string> placed;
        for (std::size_t i = 0; i < c.fails_at; ++i) placed.insert("mods/mod-" + std::to_string(i) + ".jar");
        // Exactly the mods before the failing one are on disk and none after it, even if later
        // downloads had already finished.
        EXPECT_EQ(files_below(game), placed);
        expect_whole_cache_entries(data / "cache");
        EXPECT_TRUE(test::leftover_temp_files(tmp.path()).empty());
    }
}

// A file whose work depends on an earlier file's is done in its turn: a second file with the
// same content comes from the cache entry the first one filled, and one named like the stale
// pending file beside the resource pack is put back after that file is removed.
TEST_F(InstallTest, FilesThatDependOnEarlierOnesAreDoneInTheirTurn) {
    fixture.add_mod("a.jar", "same bytes");
    // b.jar's own URL is never requested: its content comes from the cache entry that a.jar filled
    // first.
    fixture.add_mod("b.jar", "same bytes")["url"] = server.url("/nowhere");
    fixture.set_resource_pack("zip", "resourcepacks/shared.zip");
    // This file shares the resource pack's folder and carries the pending name, so the stale-file
    // cleanup removes it and it must be placed again afterwards.
    fixture.add_file("resourcepacks/server-pack.pending.zip", "pending");
    // The second run starts from what the first one left behind.
    for (int run = 0; run < 2; ++run) {
        auto r = install();
        ASSERT_TRUE(r) << r.error().one_line();
        EXPECT_EQ(test::read_file(game / "mods/b.jar"), "same bytes");
        EXPECT_EQ(test::read_file(game / "resourcepacks/server-pack.pending.zip"), "pending");
    }
    EXPECT_EQ(server.hits("/nowhere"), 0u);
}

TEST(FileMatches, ComparesSizeThenDigest) {
    test::TempDir tmp;
    test::write_file(tmp / "f", "abc");
    const auto sha = test::sha256_hex("abc");
    EXPECT_EQ(file_matches(tmp / "f", 3, sha), true);
    // A size mismatch alone gives false.
    EXPECT_EQ(file_matches(tmp / "f", 4, sha), false);
    // Same size but another digest also gives false.
    EXPECT_EQ(file_matches(tmp / "f", 3, test::sha256_hex("abd")), false);
    // A missing file is a plain mismatch, not an error.
    EXPECT_EQ(file_matches(tmp / "missing", 3, sha), false);
    // A path through a regular file is an error that carries a system code, not a mismatch.
    auto through_a_file = file_matches(tmp / "f/inside", 3, sha);
    ASSERT_FALSE(through_a_file);
    EXPECT_TRUE(through_a_file.error().code());
}

TEST(FileMatches, ALinkNeverMatches) {
    test::TempDir tmp;
    test::write_file(tmp / "f", "abc");
    fs::create_symlink(tmp / "f", tmp / "link");
    // A link to a matching file still gives false.
    EXPECT_EQ(file_matches(tmp / "link", 3, test::sha256_hex("abc")), false);
}

}  // namespace
}  // namespace wyvern::pack
