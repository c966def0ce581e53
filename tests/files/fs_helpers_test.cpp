/*
 * Tests the file helpers against real folders: atomic JSON writes, UTC time formatting, removal of
 * folders that must not follow links, and one comparable form for paths. Each test builds its own
 * tree in a TempDir and checks both the returned result and what is left on disk, including stray
 * temporary files after a write succeeds or fails. remove_dir_if_real returns a result holding
 * whether it removed a folder, and several tests check that impossible or unreadable paths give
 * false rather than an error, while a folder it may not inspect gives permission_denied.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "files/fs_helpers.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::files {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::TempDir;

TEST(WriteJsonAtomic, WritesPrettyInKeyOrderCreatingFolders) {
    TempDir dir;
    auto target = dir / "a" / "b" / "profiles.json";
    ordered_json doc;
    doc["b"] = 1;
    doc["a"] = {{"list", {1, "x\"y\n"}}, {"empty_object", ordered_json::object()}, {"empty_list", ordered_json::array()}};
    ASSERT_TRUE(write_json_atomic(target, doc));
    // The expected text fixes the format: a two-space indent, keys in insertion order ("b" before
    // "a"), the quote and newline escaped, empty containers written as {} and [], and no trailing
    // newline.
    EXPECT_EQ(test::read_file(target),
              "{\n"
              "  \"b\": 1,\n"
              "  \"a\": {\n"
              "    \"list\": [\n"
              "      1,\n"
              "      \"x\\\"y\\n\"\n"
              "    ],\n"
              "    \"empty_object\": {},\n"
              "    \"empty_list\": []\n"
              "  }\n"
              "}");

    // The second write replaces the whole file rather than merging into it.
    ASSERT_TRUE(write_json_atomic(target, ordered_json{{"new", true}}));
    EXPECT_EQ(test::read_file(target), "{\n  \"new\": true\n}");
    // Neither write may leave its temporary file beside the target.
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
}

TEST(WriteJsonAtomic, FailuresLeaveTheTargetAndNoTemporaryFile) {
    TempDir dir;
    // An empty path and the root both lack a parent folder, and both give the same message.
    for (const auto& target : {fs::path(), fs::path("/")}) {
        auto r = write_json_atomic(target, ordered_json::object());
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error().one_line(), "La ruta destino no tiene carpeta padre");
    }

    test::write_file(dir / "file", "in the way");
    // The parent path runs through a regular file, so its folders cannot be created.
    EXPECT_FALSE(write_json_atomic(dir / "file" / "x.json", ordered_json::object()));

    test::write_file(dir / "target.json", "old");
    // A string that is not valid UTF-8 cannot be serialised, so the write fails and the target
    // keeps its old bytes.
    EXPECT_FALSE(write_json_atomic(dir / "target.json", ordered_json("\xFF not UTF-8")));
    EXPECT_EQ(test::read_file(dir / "target.json"), "old");

    test::write_file(dir / "folder" / "inner", "x");  // a non-empty folder cannot be renamed over
    // The target is a non-empty folder, so the final rename fails and its content stays.
    EXPECT_FALSE(write_json_atomic(dir / "folder", ordered_json::object()));
    EXPECT_EQ(test::read_file(dir / "folder" / "inner"), "x");
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());
}

// Times before the epoch clamp to 1970-01-01 and there is no upper clamp: 253402300800 prints the
// five-digit year 10000. 2000 has a leap day because it is divisible by 400, while 2100 does not.
TEST(FormatUtc, CivilDatesAndClamp) {
    struct Case {
        std::int64_t seconds;
        std::string text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1970-01-01T00:00:00.000Z"},
        {-86400LL * 365 * 80, "1970-01-01T00:00:00.000Z"},
        {951868799, "2000-02-29T23:59:59.000Z"},
        {951868800, "2000-03-01T00:00:00.000Z"},
        {946684799, "1999-12-31T23:59:59.000Z"},
        {4107542399, "2100-02-28T23:59:59.000Z"},  // no leap day in 2100
        {4107542400, "2100-03-01T00:00:00.000Z"},
        {253402300800, "10000-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_utc(c.seconds), c.text) << c.seconds;
    // The pattern only accepts years 2000 to 2099 and requires the milliseconds to be .000.
    EXPECT_TRUE(std::regex_match(format_utc_now(), std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));
}

// Missing paths, files, links and dangling links all give false with no error. Only the real
// folder is removed, and the links inside it go without being followed, so keep.txt survives and
// is still readable through "link".
TEST(RemoveDirIfReal, RemovesOnlyRealFoldersAndNeverFollowsLinks) {
    TempDir dir;
    test::write_file(dir / "outside" / "keep.txt", "keep");
    test::write_file(dir / "file", "x");
    fs::create_directory_symlink(dir / "outside", dir / "link");
    fs::create_directory_symlink(dir / "gone", dir / "dangling");
    test::write_file(dir / "tree" / "sub" / "a.txt", "a");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "sub" / "inner-link");
    fs::create_symlink(dir / "outside" / "keep.txt", dir / "tree" / "file-link");

    struct Case {
        std::string name;
        bool removed;
    } cases[] = {{"missing", false}, {"file", false}, {"link", false}, {"dangling", false}, {"tree", true}};
    for (const auto& c : cases) {
        auto r = remove_dir_if_real(dir / c.name);
        ASSERT_TRUE(r) << c.name << ": " << r.error().one_line();
        EXPECT_EQ(*r, c.removed) << c.name;
    }
    EXPECT_TRUE(fs::exists(dir / "file"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "keep");
    EXPECT_EQ(test::read_file(dir / "link" / "keep.txt"), "keep");
}

// A trailing separator or "." makes the system look through a final link; the folder it
// points to must not be emptied for that.
TEST(RemoveDirIfReal, NoSpellingMakesALinkAFolder) {
    TempDir dir;
    test::write_file(dir / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(dir / "outside", dir / "link");
    // Each spelling ends in a separator or ".", which would resolve through the final link, yet
    // the link stays and its target is untouched.
    for (std::string spelling : {"link/", "link//", "link/.", "link/./", "link/././/"}) {
        auto r = remove_dir_if_real(dir.path().string() + "/" + spelling);
        ASSERT_TRUE(r) << spelling << ": " << r.error().one_line();
        EXPECT_FALSE(*r) << spelling;
        EXPECT_TRUE(fs::is_symlink(dir / "link")) << spelling;
        EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "keep") << spelling;
    }
    test::write_file(dir / "tree" / "a.txt", "a");
    // A trailing "/./" on a real folder still removes it, and the root itself is reported as not
    // removed.
    EXPECT_EQ(remove_dir_if_real(dir.path().string() + "/tree/./"), true);
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(remove_dir_if_real("/"), false);
}

// A folder that cannot be there is nothing to remove, so a long or looping path from another
// program's file never stops an uninstall; a folder we may not look at is an error.
TEST(RemoveDirIfReal, NoFolderCanBeThereIsNothingToRemove) {
    TempDir dir;
    test::write_file(dir / "file", "x");
    // A 200-character name fits within the usual 255-byte name limit while 300 does not. A name
    // that is too long, whether final or in the middle, counts as nothing to remove, and so does a
    // path below a regular file.
    fs::create_directories(dir / std::string(200, 'a'));
    for (const auto& path : {dir / "missing" / "x", dir / "file" / "below", dir / std::string(300, 'a'),
                             dir / std::string(300, 'b') / "x"}) {
        auto r = remove_dir_if_real(path);
        ASSERT_TRUE(r) << path << ": " << r.error().one_line();
        EXPECT_FALSE(*r) << path;
    }
    EXPECT_TRUE(fs::exists(dir / "file"));
}

TEST(RemoveDirIfReal, LoopingLinkIsNothingToRemoveAndAClosedFolderAnError) {
    TempDir dir;
    // The link points to itself, so resolving it loops; both the link and paths below it count as
    // nothing to remove, and the link stays.
    fs::create_symlink("loop", dir / "loop");
    for (const auto& path : {dir / "loop" / "x", dir / "loop"}) {
        auto r = remove_dir_if_real(path);
        ASSERT_TRUE(r) << path << ": " << r.error().one_line();
        EXPECT_FALSE(*r) << path;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "loop"));

#ifndef _WIN32
    if (::geteuid() == 0) GTEST_SKIP() << "root may look into any folder";
#endif
    fs::create_directories(dir / "closed" / "inner");
    // With no permissions on its parent, the inner folder cannot be inspected. Permissions are
    // restored before the assertions so the TempDir can still be deleted if one fails.
    fs::permissions(dir / "closed", fs::perms::none);
    auto denied = remove_dir_if_real(dir / "closed" / "inner");
    fs::permissions(dir / "closed", fs::perms::owner_all);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().code(), std::errc::permission_denied);
}

TEST(NormalizePathForCompare, OneFormForEqualPaths) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {" C:\\Games\\Pack\\ ", "c:/games/pack"},
        {"c:/games/pack", "c:/games/pack"},
        {"\u00A0D:\\X//\\\t", "d:/x"},
        {" /\\/ ", ""},
        {"C:\\Jürgen\\ÉCOLE", "c:/jürgen/École"},
    };
    // Surrounding whitespace, including a no-break space and a tab, is trimmed. Backslashes become
    // slashes, repeated and trailing separators go, and ASCII letters are lowercased; "ÉCOLE"
    // becomes "École", so non-ASCII letters keep their case. A path of only separators becomes
    // empty.
    for (const auto& c : cases) EXPECT_EQ(normalize_path_for_compare(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace wyvern::files
