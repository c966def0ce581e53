/*
 * Exercises reconcile_managed_files, which compares the record of managed relative paths kept in
 * the data folder with a new set, removes stale entries from the game folder where it can, and
 * saves a sorted, pretty-printed record. Each test builds its own data and game folders through
 * Folders, seeds a record and some game files, runs one or two reconciles, then checks both the
 * game tree and the exact saved text. Injected removers stand in for files that refuse deletion.
 * Links, unreadable records, a record written ahead and write errors are also covered, and
 * write_client_state is checked at the end.
 */
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "pack/managed_files.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::pack {
namespace {

namespace fs = std::filesystem;

// Both folders sit side by side under one tmp root, so a recorded path that climbs out of the game
// folder with .. lands in tmp, where a test can check that it survived.
struct Folders {
    test::TempDir tmp;
    // data and game are built from tmp, so tmp must stay declared first: members are initialised
    // in declaration order.
    fs::path data = tmp / "data";
    fs::path game = tmp / "game";
    Folders() {
        fs::create_directories(data);
        fs::create_directories(game);
    }
    // Returns the record's raw text, so tests pin the exact bytes: two-space indentation, one
    // entry per line and no trailing newline.
    [[nodiscard]] std::string saved() const { return test::read_file(data / "managed-files.json"); }
};

// Of the six recorded entries, only config/old.toml is both dropped from the new set and removed;
// the other five survive for five different reasons.
TEST(ReconcileManagedFiles, DeletesWhatTheNewSetNoLongerManages) {
    Folders f;
    // One entry per case: a dropped file, a kept file, a first segment the new set does not
    // manage, a folder, a missing path, and a path escaping through ..
    test::write_file(f.data / "managed-files.json", R"(["config/old.toml", "config/keep.toml", "mods/x.jar",
        "config/dir", "config/missing", "config/../escape"])");
    test::write_file(f.game / "config/old.toml", "old");
    test::write_file(f.game / "config/keep.toml", "keep");
    test::write_file(f.game / "mods/x.jar", "jar");
    fs::create_directories(f.game / "config/dir");
    test::write_file(f.tmp / "escape", "outside");

    // The new set is passed unsorted on purpose, to show that the save sorts it.
    ASSERT_TRUE(reconcile_managed_files(f.data, f.game, {"config/keep.toml", "shaderpacks/b.zip", "config/a.txt"}));

    EXPECT_FALSE(fs::exists(f.game / "config/old.toml"));
    EXPECT_TRUE(fs::exists(f.game / "config/keep.toml"));
    EXPECT_TRUE(fs::exists(f.game / "mods/x.jar"));  // first segment not one we manage
    // A folder under a recorded name is not deleted.
    EXPECT_TRUE(fs::is_directory(f.game / "config/dir"));
    EXPECT_TRUE(fs::exists(f.tmp / "escape"));
    // The saved record holds only the new set, sorted as a.txt, keep.toml, shaderpacks; the
    // skipped stale entries are not carried over.
    EXPECT_EQ(f.saved(), "[\n  \"config/a.txt\",\n  \"config/keep.toml\",\n  \"shaderpacks/b.zip\"\n]");
    // Neither the record write nor anything else leaves a temporary file anywhere under tmp.
    EXPECT_TRUE(test::leftover_temp_files(f.tmp.path()).empty());
}

// A link to a file counts as a file: the link goes, what it points to stays.
TEST(ReconcileManagedFiles, ALinkedFileGoesAsALink) {
    Folders f;
    test::write_file(f.data / "managed-files.json", R"(["config/link"])");
    test::write_file(f.tmp / "target.txt", "pointed at");
    fs::create_directories(f.game / "config");
    // The link's target lies outside the game folder, so following the link would alter a file
    // that is not managed.
    fs::create_symlink(f.tmp / "target.txt", f.game / "config/link");
    ASSERT_TRUE(reconcile_managed_files(f.data, f.game, {}));
    // is_symlink looks at the link itself; fs::exists would follow it to the surviving target and
    // still report true.
    EXPECT_FALSE(fs::is_symlink(f.game / "config/link"));
    EXPECT_EQ(test::read_file(f.tmp / "target.txt"), "pointed at");
    EXPECT_EQ(f.saved(), "[]");
}

// A stale managed file behind a folder that became a link is never deleted through it; it
// stays recorded, to go once it can be reached as ours again.
TEST(ReconcileManagedFiles, NeverDeletesThroughALinkedFolder) {
    Folders f;
    test::write_file(f.data / "managed-files.json", R"(["config/sub/old.toml"])");
    test::write_file(f.tmp / "outside" / "old.toml", "the user's");
    fs::create_directories(f.game / "config");
    // config/sub becomes a link to a folder outside the game tree, so the recorded file can only
    // be reached through the link.
    fs::create_directory_symlink(f.tmp / "outside", f.game / "config" / "sub");
    ASSERT_TRUE(reconcile_managed_files(f.data, f.game, {}));
    EXPECT_EQ(test::read_file(f.tmp / "outside" / "old.toml"), "the user's");
    // Although the new set is empty, the unreachable entry stays on record.
    EXPECT_EQ(f.saved(), "[\n  \"config/sub/old.toml\"\n]");
}

TEST(ReconcileManagedFiles, UnreadableRecordIsAnEmptySetAndIsRewritten) {
    // Each string is unusable as a record: not JSON, an object, non-strings, a trailing comma, a
    // bad byte inside a string, and a valid array followed by text.
    for (const char* broken : {"not json", "{\"a\":1}", "[1, 2]", "[\"a\",]", "[\"\xff\"]", "[\"config/old.toml\"] x"}) {
        Folders f;
        test::write_file(f.data / "managed-files.json", broken);
        test::write_file(f.game / "config/old.toml", "old");
        ASSERT_TRUE(reconcile_managed_files(f.data, f.game, {}));
        // Because a broken record reads as empty, config/old.toml is not known to be managed and
        // is left alone.
        EXPECT_TRUE(fs::exists(f.game / "config/old.toml")) << broken;
        EXPECT_EQ(f.saved(), "[]") << broken;
    }
}

TEST(ReconcileManagedFiles, FolderInPlaceOfTheRecordIsAnEmptySet) {
    Folders f;
    fs::create_directories(f.data / "managed-files.json");
    // The reader treats a folder in the record's place the same as no record.
    EXPECT_TRUE(read_managed_files(f.data).empty());
    // Nothing can be renamed over the folder: an error, not an escaping exception.
    EXPECT_FALSE(reconcile_managed_files(f.data, f.game, {"config/a.txt"}));
    // The failed save still cleans up its temporary file.
    EXPECT_TRUE(test::leftover_temp_files(f.tmp.path()).empty());
}

TEST(ReconcileManagedFiles, CaseMattersBetweenTheSets) {
    Folders f;
    test::write_file(f.data / "managed-files.json", R"(["config/A.txt"])");
    test::write_file(f.game / "config/A.txt", "x");
    // The new set holds config/a.txt, and the comparison is exact, so config/A.txt counts as stale
    // and is deleted.
    ASSERT_TRUE(reconcile_managed_files(f.data, f.game, {"config/a.txt"}));
    EXPECT_FALSE(fs::exists(f.game / "config/A.txt"));
}

// A stale file that could not be deleted must stay recorded; forgetting it would leave it in
// the game folder with nothing left to remove it later.
TEST(ReconcileManagedFiles, FailedDeletionStaysInTheSavedSet) {
    Folders f;
    test::write_file(f.data / "managed-files.json", R"(["config/locked.toml", "config/old.toml"])");
    test::write_file(f.game / "config/locked.toml", "in use");
    test::write_file(f.game / "config/old.toml", "old");
    // The remover gets the open parent folder and only the last segment of the path, so the match
    // is on locked.toml, not config/locked.toml.
    auto refuse_locked = [](const platform::RealFolder& folder, const std::string& name) -> std::error_code {
        if (name == "locked.toml") return std::make_error_code(std::errc::device_or_resource_busy);
        return folder.remove_file(name);
    };
    ASSERT_TRUE(reconcile_managed_files(f.data, f.game, {"config/new.toml"}, refuse_locked));
    // The record keeps locked.toml, which could not go, and adds new.toml; old.toml was removed
    // and is dropped.
    EXPECT_EQ(f.saved(), "[\n  \"config/locked.toml\",\n  \"config/new.toml\"\n]");
    EXPECT_FALSE(fs::exists(f.game / "config/old.toml"));

    // The next run, once the file can go, deletes it and forgets it.
    ASSERT_TRUE(reconcile_managed_files(f.data, f.game, {"config/new.toml"}));
    EXPECT_FALSE(fs::exists(f.game / "config/locked.toml"));
    EXPECT_EQ(f.saved(), "[\n  \"config/new.toml\"\n]");
}

// An install makes the new set's record ahead; it takes the record's place only when no stale
// file stays on record, and is never left behind.
TEST(ReconcileManagedFiles, RecordMadeAheadServesOnlyWhenNothingStaleStays) {
    Folders f;
    // This overload takes the data folder already open, plus the old set and the new set's record
    // passed explicitly.
    auto data = platform::RealFolder::open(f.data);
    ASSERT_TRUE(data);
    const ManagedSet managed = {"config/new.toml"};
    // Each call writes the new set's text to a fresh temporary file in data and moves it out;
    // reconcile consumes it, so every run needs its own.
    auto made_ahead = [&] {
        auto temp = platform::write_temp_file(*data, *managed_files_text(managed));
        EXPECT_TRUE(temp);
        return std::move(*temp);
    };
    test::write_file(f.game / "config/locked.toml", "in use");
    test::write_file(f.game / "config/old.toml", "old");
    auto refuse_locked = [](const platform::RealFolder& folder, const std::string& name) -> std::error_code {
        if (name == "locked.toml") return std::make_error_code(std::errc::device_or_resource_busy);
        return folder.remove_file(name);
    };

    // The old set is passed in directly here rather than read from disk.
    ASSERT_TRUE(reconcile_managed_files(*data, f.game, {"config/locked.toml", "config/new.toml", "config/old.toml"},
                                        managed, made_ahead(), refuse_locked));
    // Because locked.toml stays stale, the made-ahead record, which lists only new.toml, is not
    // used; the saved set adds locked.toml.
    EXPECT_EQ(f.saved(), "[\n  \"config/locked.toml\",\n  \"config/new.toml\"\n]");
    EXPECT_FALSE(fs::exists(f.game / "config/old.toml"));
    // The unused made-ahead file has been removed as well.
    EXPECT_TRUE(test::leftover_temp_files(f.tmp.path()).empty());

    // Now locked.toml can be removed, so nothing stale stays and the saved record is exactly the
    // made-ahead text.
    ASSERT_TRUE(reconcile_managed_files(*data, f.game, {"config/locked.toml", "config/new.toml"}, managed,
                                        made_ahead()));
    EXPECT_FALSE(fs::exists(f.game / "config/locked.toml"));
    EXPECT_EQ(f.saved(), "[\n  \"config/new.toml\"\n]");
    EXPECT_TRUE(test::leftover_temp_files(f.tmp.path()).empty());
}

TEST(ReconcileManagedFiles, WriteFailureIsTheIoError) {
    Folders f;
    auto blocked = f.tmp / "blocked";
    // A plain file sits where the data folder should be, so the record cannot be written there.
    test::write_file(blocked, "a file in the way of the data folder");
    auto failed = reconcile_managed_files(blocked, f.game, {});
    ASSERT_FALSE(failed);
    // The failure carries a real I/O error code, not just a false result.
    EXPECT_TRUE(failed.error().code());
}

TEST(ClientState, WrittenForTheGameSide) {
    test::TempDir tmp;
    // Revision 12 and a 40-character hash, written under the pack's folder inside the game folder.
    ASSERT_TRUE(write_client_state(tmp / "game", "0.2.3", 12, std::string(40, 'c')));
    EXPECT_EQ(test::read_file(tmp / "game/wyvernholme-pack/client-state.json"),
              "{\n  \"launcher_version\": \"0.2.3\",\n  \"pack_revision\": 12,\n  \"pack_sha1\": \"" +
                  std::string(40, 'c') + "\"\n}");
    // With no hash, pack_sha1 is written as an empty string; revision 0 is still written out.
    ASSERT_TRUE(write_client_state(tmp / "game", "0.2.3", 0, std::nullopt));
    EXPECT_EQ(test::read_file(tmp / "game/wyvernholme-pack/client-state.json"),
              "{\n  \"launcher_version\": \"0.2.3\",\n  \"pack_revision\": 0,\n  \"pack_sha1\": \"\"\n}");
    EXPECT_TRUE(test::leftover_temp_files(tmp.path()).empty());

    test::write_file(tmp / "file", "x");
    // Here the game path is a plain file, so the state's subfolder cannot be created and the call
    // fails with an error code.
    auto failed = write_client_state(tmp / "file", "0.2.3", 1, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().code());
}

}  // namespace
}  // namespace wyvern::pack
