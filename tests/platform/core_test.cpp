#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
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

// The delayed deletions' cmd.exe lines are fixed text but for the system folder, which must be
// plain; what they remove is named only by the variable.
TEST(WinPath, RemovalScriptsNameWhatTheyRemoveOnlyThroughTheirVariable) {
    EXPECT_EQ(winpath::removal_command_line("C:\\windows\\system32", winpath::Removal::file),
              "\"C:\\windows\\system32\\cmd.exe\" /D /E:ON /V:ON /C for /L %i in (1,1,30) do "
              "(\"C:\\windows\\system32\\PING.EXE\" 127.0.0.1 -n 2 > NUL & del /F /Q \"!WYVERN_REMOVE!\" 2> NUL & "
              "if not exist \"!WYVERN_REMOVE!\" exit)");
    EXPECT_EQ(winpath::removal_command_line("D:\\Win 10\\System32\\", winpath::Removal::folder),
              "\"D:\\Win 10\\System32\\cmd.exe\" /D /E:ON /V:ON /C for /L %i in (1,1,30) do "
              "(\"D:\\Win 10\\System32\\PING.EXE\" 127.0.0.1 -n 2 > NUL & rmdir /S /Q \"!WYVERN_REMOVE!\" 2> NUL & "
              "if not exist \"!WYVERN_REMOVE!\" exit)");
    for (const std::string& system : std::vector<std::string>{"C:\\win%dows%\\system32", "C:\\win&dows", "C:\\win!dows", "C:\\Windows\\sys(32)",
                               "C:\\Windows\\s\"ys", "C:\\" + std::string(8000, 'w')})
        EXPECT_EQ(winpath::removal_command_line(system, winpath::Removal::file), std::nullopt) << system;
}

// By the whole path wherever Wine's cmd.exe cannot misread it, else by a plain name in a working
// folder on a drive; never beyond MAX_PATH UTF-16 units.
TEST(WinPath, RemovalTargetsAreReachedWithoutTheWorkingFolderWhereTheyCanBe) {
    using winpath::RemovalRefusal;
    using winpath::RemovalTarget;
    const std::string aside = ".wyvern-Ab12Cd.tmp";
    const auto whole = [](std::string path) { return RemovalTarget{{}, std::move(path)}; };
    const auto too_long = std::unexpected(RemovalRefusal::too_long);
    const auto unreachable = std::unexpected(RemovalRefusal::unreachable);
    const std::string a237(237, 'a');
    const std::string han = "\xE5\xB1\xB1";        // one UTF-16 unit in three bytes
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    auto repeat = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    const struct {
        std::string path;
        std::expected<RemovalTarget, RemovalRefusal> expected;
    } cases[] = {
        {"C:\\Users\\Ana\\Downloads\\" + aside, whole("C:\\Users\\Ana\\Downloads\\" + aside)},
        {"C:/Users/Ana/AppData/Local/wyvernholme-smp-launcher/",
         whole("C:\\Users\\Ana\\AppData\\Local\\wyvernholme-smp-launcher")},
        {"\\\\server\\share\\Games & Mods (x)\\" + aside, whole("\\\\server\\share\\Games & Mods (x)\\" + aside)},
        {"\\\\server\\share\\Jos\xC3\xA9 ^;=,'\\Wyvernholme SMP Launcher",
         whole("\\\\server\\share\\Jos\xC3\xA9 ^;=,'\\Wyvernholme SMP Launcher")},
        // '%' and '!' leave only the working folder, and only on a drive.
        {"C:\\100% & !x! ^(y)\\" + aside, RemovalTarget{"C:\\100% & !x! ^(y)", aside}},
        {"C:\\100%\\Wyvernholme SMP Launcher\\", RemovalTarget{"C:\\100%", "Wyvernholme SMP Launcher"}},
        {"D:\\!x!\\" + aside, RemovalTarget{"D:\\!x!", aside}},
        {"\\\\server\\share\\100%\\" + aside, unreachable},
        {"\\\\server\\share\\!x!\\Wyvernholme SMP Launcher", unreachable},
        {"C:\\100%\\a\xC3\xB1o.exe", unreachable},
        {"C:\\x\\odd %name%", unreachable},
        {"\\\\?\\C:\\x\\" + aside, unreachable},
        {"\\\\?\\UNC\\server\\share\\" + aside, unreachable},
        // Nothing relative, and no drive, share or "." or ".." as what goes.
        {"x\\" + aside, unreachable},
        {"C:x\\" + aside, unreachable},
        {aside, unreachable},
        {"C:\\", unreachable},
        {"\\\\server\\share\\", unreachable},
        {"C:\\x\\..", unreachable},
        // 259 units at most, counted in UTF-16.
        {"C:\\" + a237 + "\\" + aside, whole("C:\\" + a237 + "\\" + aside)},
        {"C:\\" + a237 + "a\\" + aside, too_long},
        {"\\\\server\\share\\" + a237 + "\\" + aside, too_long},
        {"C:\\" + repeat(han, 237) + "\\" + aside, whole("C:\\" + repeat(han, 237) + "\\" + aside)},
        {"C:\\" + repeat(emoji, 118) + "\\" + aside, whole("C:\\" + repeat(emoji, 118) + "\\" + aside)},
        {"C:\\" + repeat(emoji, 119) + "\\" + aside, too_long},
    };
    for (const auto& c : cases) EXPECT_EQ(winpath::removal_target(c.path), c.expected) << c.path;
}

// A program is started by the final path of its held file, which Windows gives in the "\\?\"
// form; programs meet their own path in the plain form, which holds less. The plain form is the
// very same units: a name holding a lone surrogate, which no UTF-8 carries, names that folder
// and no other.
TEST(WinPath, PlainFormOfAFinalPath) {
    const std::u16string a250(250, u'a');
    const std::u16string emoji = u"\U0001F600";  // two units
    auto repeat = [](const std::u16string& text, int n) {
        std::u16string out;
        while (n-- > 0) out += text;
        return out;
    };
    const struct {
        std::u16string path;
        std::optional<std::u16string> plain;
    } cases[] = {
        {u"\\\\?\\C:\\Games\\Prism Launcher\\prismlauncher.exe", u"C:\\Games\\Prism Launcher\\prismlauncher.exe"},
        {u"\\\\?\\d:\\Jos\u00E9\\\u5C71\u7530\\x.exe", u"d:\\Jos\u00E9\\\u5C71\u7530\\x.exe"},
        {u"\\\\?\\UNC\\server\\share\\Games\\x.exe", u"\\\\server\\share\\Games\\x.exe"},
        // Any units, as they are: lone, reversed and whole surrogates, and U+FFFD itself.
        {u"\\\\?\\C:\\a\xD800" u"b\\x.exe", u"C:\\a\xD800" u"b\\x.exe"},
        {u"\\\\?\\C:\\a\xDC00\\x.exe", u"C:\\a\xDC00\\x.exe"},
        {u"\\\\?\\C:\\\xDC00\xD800\\x\xDBFF.exe", u"C:\\\xDC00\xD800\\x\xDBFF.exe"},
        {u"\\\\?\\UNC\\server\\share\\\xD83D\\x.exe", u"\\\\server\\share\\\xD83D\\x.exe"},
        {u"\\\\?\\C:\\a\uFFFD" u"b\\x.exe", u"C:\\a\uFFFD" u"b\\x.exe"},
        // A volume's own name or a device has no plain form.
        {u"\\\\?\\Volume{0a1b2c3d-0000-0000-0000-100000000000}\\Games\\x.exe", std::nullopt},
        {u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\x.exe", std::nullopt},
        {u"\\\\.\\C:\\x.exe", std::nullopt},
        {u"C:\\x.exe", std::nullopt},
        {u"\\\\?\\C:x.exe", std::nullopt},
        {u"\\\\?\\C:\\", std::nullopt},
        {u"\\\\?\\\xFF21:\\x.exe", std::nullopt},
        {u"\\\\?\\UNC\\server\\share", std::nullopt},
        {u"\\\\?\\UNC\\server\\share\\", std::nullopt},
        // Names that the plain form would have Windows read as others.
        {u"\\\\?\\C:\\Games.\\x.exe", std::nullopt},
        {u"\\\\?\\C:\\Games \\x.exe", std::nullopt},
        {u"\\\\?\\C:\\Games\\x.exe.", std::nullopt},
        {u"\\\\?\\C:\\Games\\x.exe ", std::nullopt},
        {u"\\\\?\\C:\\Games\\NUL.exe", std::nullopt},
        {u"\\\\?\\C:\\con\\x.exe", std::nullopt},
        {u"\\\\?\\C:\\Games\\Com1 .exe", std::nullopt},
        {u"\\\\?\\C:\\Games\\..\\x.exe", std::nullopt},
        {u"\\\\?\\C:\\Games\\.\\x.exe", std::nullopt},
        {u"\\\\?\\C:\\Games\\\\x.exe", std::nullopt},
        {u"\\\\?\\C:\\a/b\\x.exe", std::nullopt},
        {u"\\\\?\\C:\\Games\\x.exe:stream", std::nullopt},
        {u"\\\\?\\UNC\\server.\\share\\x.exe", std::nullopt},
        // ...and names that only look like those.
        {u"\\\\?\\C:\\...x\\nul\u00E9.exe", u"C:\\...x\\nul\u00E9.exe"},
        {u"\\\\?\\C:\\Games\\COM10.exe", u"C:\\Games\\COM10.exe"},
        {u"\\\\?\\C:\\Games\\.x\\ x", u"C:\\Games\\.x\\ x"},
        // 259 units at most.
        {u"\\\\?\\C:\\" + a250 + u"\\1.exe", u"C:\\" + a250 + u"\\1.exe"},
        {u"\\\\?\\C:\\" + a250 + u"\\12.exe", std::nullopt},
        {u"\\\\?\\C:\\" + repeat(emoji, 125) + u"\\1.exe", u"C:\\" + repeat(emoji, 125) + u"\\1.exe"},
        {u"\\\\?\\C:\\" + repeat(emoji, 125) + u"\\12.exe", std::nullopt},
        {u"\\\\?\\UNC\\s\\h\\" + a250 + u".exe", std::nullopt},
        {u"\\\\?\\UNC\\s\\h\\" + a250.substr(1) + u".exe", u"\\\\s\\h\\" + a250.substr(1) + u".exe"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(winpath::plain_of_verbatim(cases[i].path), cases[i].plain) << "case " << i;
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

// The owner of a held file is the held file's, whatever its name leads to by now.
TEST(Platform, HeldFileOwnerIsReadFromWhatIsHeld) {
    TempDir dir;
    const auto path = dir / "program";
    test::write_file(path, "ours");
    test::write_file(dir / "theirs", "theirs");
    const FileHandle ours(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(ours.is_open());
    EXPECT_TRUE(platform().held_file_owned_by_user_or_system(path, ours.fd()));
    TestPlatform fake;
    fake.set_foreign_owner(path);
    EXPECT_FALSE(fake.held_file_owned_by_user_or_system(path, ours.fd()));
    EXPECT_THAT(fake.owner_queries(), testing::ElementsAre(path));

    if (::chown((dir / "theirs").c_str(), 4242, 4242) != 0) GTEST_SKIP() << "giving a file to another user needs root";
    std::filesystem::rename(path, dir / "ours");
    std::filesystem::rename(dir / "theirs", path);
    EXPECT_TRUE(platform().held_file_owned_by_user_or_system(path, ours.fd()));
    const FileHandle theirs(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::filesystem::rename(path, dir / "theirs");
    std::filesystem::rename(dir / "ours", path);
    EXPECT_FALSE(platform().held_file_owned_by_user_or_system(path, theirs.fd()));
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
