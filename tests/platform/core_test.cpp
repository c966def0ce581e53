#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/error.hpp"
#include "platform/platform.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::platform {
namespace {

using test::TempDir;

TEST(Error, ContextChainAndOneLine) {
    Error e = Error("root").context("middle").context("top");
    EXPECT_EQ(e.message(), "top");
    EXPECT_EQ(e.root_cause(), "root");
    EXPECT_EQ(e.one_line(), "top: middle: root");
    auto io = Error::from_errno(ENOENT);
    EXPECT_TRUE(io.is_not_found());
    EXPECT_TRUE(io.context("x").is_not_found());
}

TEST(Text, TrimsUnicodeWhiteSpace) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\r\v\f x \n", "x"},
        {"\u00A0\u3000x\u2028\u205F", "x"},
        {"\u200Bx", "\u200Bx"},  // zero-width space is not White_Space
        {"   ", ""},
        {"é ", "é"},
        {"\xFF ", "\xFF"},  // malformed bytes stay
    };
    for (const auto& c : cases) EXPECT_EQ(trim_ws(c.in), c.out) << c.in;
}

TEST(WinPath, Rules) {
    EXPECT_TRUE(winpath::is_absolute("C:\\Games"));
    EXPECT_TRUE(winpath::is_absolute("d:/x"));
    EXPECT_TRUE(winpath::is_absolute("\\\\server\\share\\x"));
    EXPECT_FALSE(winpath::is_absolute("C:Games"));
    EXPECT_FALSE(winpath::is_absolute("Games\\x"));
    EXPECT_FALSE(winpath::is_absolute("\\Games"));
    EXPECT_EQ(winpath::join("C:\\Games", "Pack\\mods"), "C:\\Games\\Pack\\mods");
    EXPECT_EQ(winpath::join("C:\\Games\\", "D:\\x"), "D:\\x");
    EXPECT_EQ(winpath::parent("C:\\Games\\Pack\\"), "C:\\Games");
    EXPECT_EQ(winpath::parent("C:\\Games"), "C:\\");
    EXPECT_EQ(winpath::file_name("C:/Games/prismlauncher.exe"), "prismlauncher.exe");
    EXPECT_TRUE(winpath::same("c:\\Games\\Pack", "C:/Games//Pack/"));
    EXPECT_FALSE(winpath::same("C:\\games", "C:\\Games"));
    EXPECT_THAT(winpath::components("\\\\srv\\share\\a//b\\"), testing::ElementsAre("\\\\srv\\share", "a", "b"));
    EXPECT_THAT(winpath::split_path_list("C:\\a;\"D:\\with;semicolon\";;E:\\b\\"),
                testing::ElementsAre("C:\\a", "D:\\with;semicolon", "E:\\b\\"));
}

// Windows drops a stream suffix and then trailing dots and spaces from a name before it looks
// at the extension, and runs what ends in .bat or .cmd through cmd.exe.
TEST(WinPath, BatchFilesAreKnownAsWindowsReadsTheirNames) {
    for (std::string_view name : {"C:\\x\\run.bat", "run.CMD", "C:\\x\\run.bat.", "run.bat ", "run.cmd. . ",
                                  "C:\\x\\run.cmd::$DATA", "run.bat:stream:$DATA", "run.Bat.::$DATA", "C:run.bat",
                                  "C:/x/run.cmd", ".bat", "run.exe:x.bat"})
        EXPECT_TRUE(winpath::is_batch_file_name(name)) << name;
    for (std::string_view name : {"C:\\x\\run.exe", "run.bat.exe", "run.batch", "C:\\x.bat\\run.exe", "run",
                                  "bat", "C:\\x\\run.exe::$DATA", "run.exe:bat", ""})
        EXPECT_FALSE(winpath::is_batch_file_name(name)) << name;
}

TEST(TempFile, NamedCreatedAndDeletedUnlessPersisted) {
    TempDir dir;
    std::filesystem::path kept;
    {
        auto temp = TempFile::create_in(dir.path());
        ASSERT_TRUE(temp);
        EXPECT_TRUE(is_temp_file_name(temp->path().filename().string()));
        EXPECT_EQ(temp->path().parent_path(), dir.path());
        kept = temp->path();
        ASSERT_TRUE(temp->write_all("abc"));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));

    test::write_file(dir / "target", "old");
    ASSERT_TRUE(write_file_atomic(dir / "target", "new"));
    EXPECT_EQ(test::read_file(dir / "target"), "new");
    EXPECT_TRUE(test::leftover_temp_files(dir.path()).empty());

    EXPECT_FALSE(TempFile::create_in(dir / "missing"));
    EXPECT_FALSE(write_file_atomic(dir / "missing" / "x", "y"));
}

TEST(TempFile, NamesOfOurOwnAndOfEarlierVersions) {
    struct Case {
        const char* name;
        bool ours, older;
    } cases[] = {
        {".wyvern-Ab12Cd.tmp", true, false}, {".wyvern-Ab12C.tmp", false, false},
        {".wyvern-Ab12Cde.tmp", false, false}, {".wyvern-Ab-2Cd.tmp", false, false},
        {".wyvern-Ab12Cd.tmpx", false, false}, {"wyvern-Ab12Cd.tmp", false, false},
        {".wyvernholme-rescan-Ab12Cd", false, false}, {".tmpAb12Cd", false, true},
        {".tmpAb12Cde", false, false}, {".tmp-b12Cd", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_temp_file_name(c.name), c.ours) << c.name;
        EXPECT_EQ(is_older_temp_file_name(c.name), c.older) << c.name;
    }
    EXPECT_TRUE(is_temp_file_name(new_temp_name()));
}

// An atomic write may go into another program's folder, where the older form is what a common
// library names its temporary files: only our own leftovers go there.
TEST(TempFile, SweepsTakeTheOlderFormOnlyWhereAsked) {
    TempDir dir;
    const auto foreign = test::write_foreign_temp_file(dir.path());
    test::write_file(dir / ".wyvern-Ab12Cd.tmp", "left by a killed write");
    std::filesystem::last_write_time(dir / ".wyvern-Ab12Cd.tmp",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(write_file_atomic(dir / "target", "new"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".wyvern-Ab12Cd.tmp"));
    EXPECT_TRUE(std::filesystem::exists(foreign));

    auto folder = RealFolder::open(dir.path());
    ASSERT_TRUE(folder);
    folder->remove_stale_temp_files(std::chrono::system_clock::now(), TempNaming::ours);
    EXPECT_TRUE(std::filesystem::exists(foreign));
    folder->remove_stale_temp_files(std::chrono::system_clock::now(), TempNaming::ours_and_older);
    EXPECT_FALSE(std::filesystem::exists(foreign));
}

// Large writes hand their data to the device in steps along the way; the file's contents and
// its count of written bytes must not notice, also across a move of the file in between.
TEST(TempFile, LargeWritesKeepContentsAndCount) {
    TempDir dir;
    std::string content(20 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 7);
    auto first = TempFile::create_in(dir.path());
    ASSERT_TRUE(first);
    std::optional<TempFile> temp(std::move(*first));
    const std::size_t pieces[] = {1, (3 << 20) + 7, 5 << 20, 65'536, 9 << 20};
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < content.size(); ++i) {
        const std::size_t n = std::min(pieces[i % std::size(pieces)], content.size() - offset);
        ASSERT_TRUE(temp->write_all(std::string_view(content).substr(offset, n)));
        offset += n;
        EXPECT_EQ(temp->written(), offset);
        if (i == 2) {
            TempFile moved(std::move(*temp));
            temp.emplace(std::move(moved));
        }
    }
    ASSERT_TRUE(temp->sync());
    ASSERT_TRUE(temp->persist(dir / "large"));
    EXPECT_TRUE(test::read_file(dir / "large") == content);
}

TEST(TempFile, FailedPersistKeepsOwnershipAndTarget) {
    TempDir dir;
    std::filesystem::create_directories(dir / "occupied" / "inner");
    auto temp = TempFile::create_in(dir.path());
    ASSERT_TRUE(temp);
    auto path = temp->path();
    EXPECT_FALSE(temp->persist(dir / "occupied"));  // a non-empty folder cannot be replaced
    EXPECT_TRUE(std::filesystem::exists(path));
    temp = TempFile::create_in(dir.path()).value();  // dropping the old one deletes it
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Platform, LockIsExclusiveAcrossProcessesAndNotInherited) {
    TempDir dir;
    auto& p = platform();
    auto lock_path = dir / "launcher.lock";
    test::write_file(lock_path, "keep");
    auto first = p.open_lock_file(lock_path);
    ASSERT_TRUE(first);
    ASSERT_EQ(p.try_lock_exclusive(*first).value(), LockAttempt::acquired);
    EXPECT_EQ(test::read_file(lock_path), "keep");

    // A second open description in this process is refused like another process would be.
    auto second = p.open_lock_file(lock_path);
    ASSERT_TRUE(second);
    EXPECT_EQ(p.try_lock_exclusive(*second).value(), LockAttempt::held_elsewhere);

    pid_t child = ::fork();
    if (child == 0) {
        auto h = platform().open_lock_file(lock_path);
        _exit(h && platform().try_lock_exclusive(*h).value() == LockAttempt::held_elsewhere ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // A program started while the lock is held must not keep it alive after we close ours
    // (a restarted launcher waits for exactly that).
    auto started = p.spawn_watched({"/bin/sleep", {"2"}});
    ASSERT_TRUE(started) << started.error().one_line();
    first->close();
    EXPECT_EQ(p.try_lock_exclusive(*second).value(), LockAttempt::acquired);
}

TEST(Platform, TestPlatformOwnsEnvironmentRegistryAndDrives) {
    TestPlatform fake;
    ScopedPlatform scope(fake);
    fake.set_env("LOCALAPPDATA", "/x");
    EXPECT_EQ(platform().env("LOCALAPPDATA"), "/x");
    EXPECT_EQ(platform().env("PATH"), std::nullopt);
    fake.set_reg({RegRoot::current_user, "k", ""}, "out");
    EXPECT_EQ(platform().reg_value({RegRoot::current_user, "k", ""}), "out");
    EXPECT_EQ(platform().reg_value({RegRoot::local_machine, "k", ""}), std::nullopt);
    EXPECT_EQ(fake.reg_calls().size(), 2u);
    EXPECT_EQ(platform().drive_root('C'), std::nullopt);
}

TEST(Platform, FileOwnerIsThisUserOrRootLinksFollowed) {
    TempDir dir;
    const auto file = dir / "program";
    test::write_file(file, "");
    std::filesystem::create_symlink(file, dir / "link");
    EXPECT_TRUE(platform().owned_by_user_or_system(dir / "link"));
    EXPECT_FALSE(platform().owned_by_user_or_system(dir / "missing"));

    TestPlatform fake;
    fake.set_foreign_owner(file);
    EXPECT_FALSE(fake.owned_by_user_or_system(dir / "link"));

    // Only root can give a file away.
    if (::chown(file.c_str(), 4242, 4242) != 0) GTEST_SKIP() << "giving a file to another user needs root";
    EXPECT_FALSE(platform().owned_by_user_or_system(dir / "link"));
}

TEST(Platform, WindowsProfileFoldersFallBackToTheXdgDataFolder) {
    // Saves and restores the real variables this test changes.
    struct SavedEnv {
        std::string name;
        std::optional<std::string> value;
        explicit SavedEnv(std::string n) : name(std::move(n)) {
            if (const char* v = std::getenv(name.c_str())) value = v;
        }
        ~SavedEnv() { value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str()); }
    } saved[] = {SavedEnv("LOCALAPPDATA"), SavedEnv("APPDATA"), SavedEnv("XDG_DATA_HOME"), SavedEnv("HOME")};

    struct Case {
        const char* localappdata;
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    } cases[] = {
        {"/win/local", "/xdg", "/home/u", "/win/local"},
        {"", "/xdg", "/home/u", ""},  // set but empty stays empty
        {nullptr, "/xdg", "/home/u", "/xdg"},
        {nullptr, "", "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    auto put = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
    for (const auto& c : cases) {
        put("LOCALAPPDATA", c.localappdata);
        put("APPDATA", c.localappdata);
        put("XDG_DATA_HOME", c.xdg);
        put("HOME", c.home);
        EXPECT_EQ(platform().env("LOCALAPPDATA"), c.expected);
        EXPECT_EQ(platform().env("APPDATA"), c.expected);
    }
    put("HOME", "/home/u");
    ::unsetenv("WYVERN_UNSET_VARIABLE");
    EXPECT_EQ(platform().env("WYVERN_UNSET_VARIABLE"), std::nullopt);
}

TEST(Platform, SpawnRejectsMissingAndNonExecutable) {
    TempDir dir;
    test::write_file(dir / "plain", "#!/bin/sh\n");
    EXPECT_FALSE(platform().spawn_detached({(dir / "missing").string(), {}}));
    EXPECT_FALSE(platform().spawn_detached({(dir / "plain").string(), {}}));
    EXPECT_TRUE(platform().spawn_detached({"/bin/true", {}}));
}

}  // namespace
}  // namespace wyvern::platform
