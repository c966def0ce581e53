/*
 * Tests Prism Launcher's command line, exit-status text, error line, instance launch, account
 * check and instance removal, all against a FakeMachine whose folders, environment, drives and
 * sleeps are test doubles. FakeExe stands in for the executable and records the arguments of each
 * run, so launches are checked by what was passed. The PrismLaunch fixture shares one install and
 * one data folder, and sleeps() reads back each wait the platform was asked for, so poll timing is
 * checked without real time passing. The removal tests build instance folders on disk and check
 * which ones survive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "prism/folder_watch.hpp"
#include "prism/host_paths.hpp"
#include "prism/instance_files.hpp"
#include "prism/process.hpp"
#include "support/fake_bridges.hpp"
#include "support/fake_exe.hpp"

namespace wyvern::prism {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeBehaviour;
using test::FakeExe;
using test::FakeMachine;
using test::touch;
using test::write_file;
using testing::ElementsAre;
using testing::IsEmpty;

// Only the argument list matters to these tests; the executable half of the command is dropped.
std::vector<std::string> args_of(const PrismInstall& prism) { return prism_command(prism).args; }

// -d is passed unless Prism would find the data folder alone: a portable.txt install whose data is
// its own folder, or an install whose data is APPDATA's PrismLauncher folder.
TEST(PrismCommand, DataFolderArgumentOnlyWhenPrismWouldNotFindItAlone) {
    FakeMachine m;
    auto portable = m / "Portable";
    // The portable.txt marker is what makes this folder portable; the "installed" folder has none.
    touch(portable / "portable.txt");
    auto installed = m / "Installed";
    auto default_data = m.appdata() / "PrismLauncher";
    auto elsewhere = m / "Data";
    std::vector<std::string> d_elsewhere{"-d", elsewhere.string()};

    EXPECT_THAT(args_of({portable / "prismlauncher.exe", portable}), IsEmpty());
    // A sub/.. spelling of the executable's folder is not treated as that folder, so -d is passed;
    // the wildcard leaves its exact spelling open.
    EXPECT_THAT(args_of({portable / "prismlauncher.exe", portable / "sub" / ".."}), ElementsAre("-d", testing::_));
    EXPECT_EQ(args_of({portable / "prismlauncher.exe", elsewhere}), d_elsewhere);
    EXPECT_THAT(args_of({installed / "prismlauncher.exe", installed}), ElementsAre("-d", installed.string()));
    EXPECT_THAT(args_of({installed / "prismlauncher.exe", default_data}), IsEmpty());
    // A doubled trailing separator still matches the default folder, so trailing separators do not
    // count.
    EXPECT_THAT(args_of({installed / "prismlauncher.exe", fs::path(default_data.string() + "//")}), IsEmpty());
    EXPECT_EQ(args_of({installed / "prismlauncher.exe", elsewhere}), d_elsewhere);
    // A "UserData" folder beside the executable is named explicitly, portable or not.
    for (const auto& folder : {portable, installed})
        EXPECT_THAT(args_of({folder / "prismlauncher.exe", folder / "UserData"}),
                    ElementsAre("-d", (folder / "UserData").string()));
    // With APPDATA unset there is no default folder to match, so even the usual default location
    // gets -d.
    m.platform().set_env("APPDATA", std::nullopt);
    EXPECT_THAT(args_of({installed / "prismlauncher.exe", default_data}), ElementsAre("-d", default_data.string()));
}

// On Windows-style paths a trailing backslash is ignored, but a component differing only in letter
// case counts as a different folder.
TEST(PrismCommand, WindowsPathsCompareByComponents) {
    FakeMachine m;
    // The drive letter C maps to a folder inside the fake machine, and APPDATA below is given in
    // its Windows spelling through that drive.
    const auto c = m.add_drive('C');
    m.platform().set_env("APPDATA", "C:\\Users\\player\\AppData\\Roaming");
    const auto roaming = c / "Users" / "player" / "AppData" / "Roaming";
    const fs::path exe("C:\\Program Files\\PrismLauncher\\prismlauncher.exe");
    for (const auto& same : {roaming / "PrismLauncher", fs::path((roaming / "PrismLauncher").string() + "\\")})
        EXPECT_THAT(args_of({exe, same}), IsEmpty()) << same;
    EXPECT_THAT(args_of({exe, roaming / "prismlauncher"}), ElementsAre("-d", (roaming / "prismlauncher").string()));
    // A bare executable name with a data folder on an unmapped drive still gets -d, with the path
    // passed as written.
    EXPECT_THAT(args_of({fs::path("prismlauncher.exe"), fs::path("D:\\Prism")}), ElementsAre("-d", "D:\\Prism"));
    // An APPDATA that maps nowhere names no default folder: the data folder is always passed.
    m.platform().set_env("APPDATA", "Q:\\Users\\player\\AppData\\Roaming");
    EXPECT_THAT(args_of({exe, roaming / "PrismLauncher"}), ElementsAre("-d", (roaming / "PrismLauncher").string()));
}

// Codes up to 0x7fffffff print in decimal; 3221225477 has the high bit set and prints as
// 0xc0000005.
TEST(PrismExitStatus, TextAndErrorLine) {
    EXPECT_EQ(exit_status_text(1), "exit code: 1");
    EXPECT_EQ(exit_status_text(3221225477u), "exit code: 0xc0000005");
    EXPECT_EQ(exit_status_text(0x7fffffffu), "exit code: 2147483647");

    // The message used whenever standard error gives no usable line.
    const std::string fallback = "revisa tu cuenta de Microsoft y Java 25 dentro de Prism";
    struct Case {
        std::string stderr_text, line;
    } cases[] = {
        {"first\r\n  second line  \r\n\n \t\n", "  second line  "},
        {"", fallback},
        {"  \n\n", fallback},
        {"bad \xff byte\n", fallback},
        {"no final line feed", "no final line feed"},
    };
    // The last non-blank line wins, with its own spaces kept and the CR dropped. Empty or
    // all-blank text falls back, and so does text holding a byte that is not valid UTF-8. A last
    // line without a line feed still counts.
    for (const auto& c : cases) EXPECT_EQ(prism_error_line(c.stderr_text), c.line) << c.stderr_text;
    // The one-line error joins the status text and the chosen line.
    EXPECT_EQ(err_prism_start_failed(1, fallback).one_line(),
              "Prism Launcher falló al iniciar (exit code: 1): " + fallback);
}

// The data folder sits at APPDATA's default and the executable under LOCALAPPDATA, so launches
// here carry no -d.
class PrismLaunch : public testing::Test {
protected:
    FakeMachine m;
    fs::path data = m.appdata() / "PrismLauncher";
    fs::path exe = m.localappdata() / "Programs" / "PrismLauncher" / "prismlauncher.exe";
    PrismInstall prism{exe, data};

    // The instances folder must exist because a fresh launch creates a file inside it.
    void SetUp() override {
        fs::create_directories(data / "instances");
        // The fakes below log beside the executable.
        m.platform().wait_for_run_before_watching(exe.string() + ".log");
    }
    // A latest log for the instance marks it as having run before, which removes the first wait:
    // compare 400ms without it and 750ms for a fresh instance.
    void has_run_before() { touch(prism_latest_log_path(prism, "Wyvernholme-SMP")); }
    // Each wait the fake platform recorded, in order.
    std::vector<std::chrono::milliseconds> sleeps() { return m.platform().sleeps(); }
};

// The server is trimmed and follows -s, after the -l instance pair.
TEST_F(PrismLaunch, ExitZeroAtOnceIsSuccessWithTheInstanceAndServerArguments) {
    FakeExe fake(exe);
    has_run_before();
    ASSERT_TRUE(launch_prism_instance(prism, "Wyvernholme-SMP", std::string("  play.example.net:25565 "), false));
    EXPECT_THAT(fake.runs(), ElementsAre(ElementsAre("-l", "Wyvernholme-SMP", "-s", "play.example.net:25565")));
    // No wait before the start; the watch ended at the first poll that saw the exit.
    for (auto sleep : sleeps()) EXPECT_EQ(sleep, 120ms);
    // Fewer than eight polls: the watch stopped once the exit was seen, unlike the eight full
    // polls of a process still running.
    EXPECT_LT(sleeps().size(), 8u);
}

// A fresh instance gets a .wyvernholme-rescan- file in the instances folder and a first wait of
// 750ms; an all-blank server adds no -s.
TEST_F(PrismLaunch, FreshInstanceIsPokedAndWaitedForAndABlankServerIsLeftOut) {
    FakeExe fake(exe);
    // Records the names created in the instances folder during the launch.
    test_watch::CreatedNames created(data / "instances");
    ASSERT_TRUE(launch_prism_instance(prism, "Wyvernholme-SMP", std::string("   "), true));
    EXPECT_THAT(fake.runs(), ElementsAre(ElementsAre("-l", "Wyvernholme-SMP")));
    EXPECT_THAT(created.take(), testing::Contains(testing::StartsWith(".wyvernholme-rescan-")));
    ASSERT_FALSE(sleeps().empty());
    EXPECT_EQ(sleeps().front(), 750ms);
}

// Not fresh and no latest log: the first wait is 400ms.
TEST_F(PrismLaunch, InstanceThatNeverRanWaitsLess) {
    FakeExe fake(exe);
    ASSERT_TRUE(launch_prism_instance(prism, "Wyvernholme-SMP", std::nullopt, false));
    ASSERT_FALSE(sleeps().empty());
    EXPECT_EQ(sleeps().front(), 400ms);
}

// The exit code and the last non-blank standard-error line, spaces kept, make up the error.
TEST_F(PrismLaunch, EarlyFailureCarriesTheLastLineOfStandardError) {
    FakeExe fake(exe, FakeBehaviour{.exit_code = 1, .stderr_text = "Loading...\n  Java 25 not found  \n\n  \n"});
    has_run_before();
    auto result = launch_prism_instance(prism, "Wyvernholme-SMP", std::nullopt, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().one_line(), "Prism Launcher falló al iniciar (exit code: 1):   Java 25 not found  ");
}

// The fake exits with code 3 only after 2500ms, while eight polls of 120ms end at 960ms, so the
// launch succeeds, the late failure is never reported and no second run is made.
TEST_F(PrismLaunch, StillRunningAfterTheWatchIsSuccessAndKeepsRunning) {
    FakeExe fake(exe, FakeBehaviour{.exit_code = 3, .stderr_text = "late failure\n", .sleep = 2500ms});
    has_run_before();
    ASSERT_TRUE(launch_prism_instance(prism, "Wyvernholme-SMP", std::nullopt, false));
    EXPECT_EQ(sleeps(), std::vector<std::chrono::milliseconds>(8, 120ms));
    EXPECT_THAT(fake.runs(), testing::SizeIs(1));
}

// No FakeExe is made, so the executable does not exist and the error is a not-found one.
TEST_F(PrismLaunch, ExecutableThatCannotStart) {
    auto result = launch_prism_instance(prism, "Wyvernholme-SMP", std::nullopt, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "No se pudo iniciar la instancia en Prism Launcher");
    EXPECT_TRUE(result.error().is_not_found());

    auto opened = open_prism(prism);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "No se pudo abrir Prism Launcher");
    // The chain holds two entries: the message and its cause.
    EXPECT_THAT(opened.error().chain(), testing::SizeIs(2));
}

// With a data folder away from the default, open passes only -d. It records no sleep even though
// the fake runs for 1000ms; wait_for_runs waits for the fake's run to be recorded.
TEST_F(PrismLaunch, OpenStartsPrismWithoutInstanceAndWithoutWaiting) {
    FakeExe fake(exe, FakeBehaviour{.exit_code = 0, .stderr_text = "", .sleep = 1000ms});
    PrismInstall elsewhere{exe, m / "Data"};
    ASSERT_TRUE(open_prism(elsewhere));
    EXPECT_THAT(sleeps(), IsEmpty());
    EXPECT_THAT(fake.wait_for_runs(), ElementsAre(ElementsAre("-d", (m / "Data").string())));
}

// Only a top-level object whose accounts member is a non-empty array counts, whatever its
// elements. A missing file, an object, an empty array, a top-level array, non-JSON text and a
// string that is not valid UTF-8 all give false.
TEST(PrismAccount, OnlyANonEmptyAccountsArrayCounts) {
    FakeMachine m;
    PrismInstall prism{m / "prismlauncher.exe", m / "Prism"};
    EXPECT_FALSE(has_prism_account(prism));  // no file
    struct Case {
        std::string text;
        bool account;
    } cases[] = {
        {test::accounts_with_one_account(), true},
        {R"({"accounts": [0]})", true},
        {R"({"accounts": []})", false},
        {R"({"accounts": {}})", false},
        {R"([{"accounts": [1]}])", false},
        {"not json", false},
        {"{\"accounts\": [\"\xff\"]}", false},
    };
    // Each case overwrites the same accounts.json.
    for (const auto& c : cases) {
        write_file(m / "Prism" / "accounts.json", c.text);
        EXPECT_EQ(has_prism_account(prism), c.account) << c.text;
    }
}

// Matched against name= in the [General] section of instance.cfg.
constexpr std::string_view kDisplayName = "Wyvernholme SMP";

// What a preparation leaves in an instance folder, as far as removal looks.
void write_our_instance(const fs::path& dir, std::string_view cfg = "[General]\nname=Wyvernholme SMP\n") {
    write_file(dir / "instance.cfg", cfg);
    write_file(dir / "mmc-pack.json", build_mmc_pack("1.21.4", "0.16.10").dump());
}

// Names with .., a backslash, a leading dot or no characters at all are refused as invalid, before
// any folder is touched.
TEST(PrismRemove, OnlyAValidNameAndARealFolder) {
    FakeMachine m;
    PrismInstall prism{m / "prismlauncher.exe", m / "Prism"};
    auto instances = m / "Prism" / "instances";
    write_our_instance(instances / "Keep");
    write_our_instance(m / "Prism");

    for (const char* bad : {"..", "a\\b", "../Prism", ".hidden", ""}) {
        auto result = remove_prism_instance(prism, bad, kDisplayName);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().one_line(), "Nombre de instancia inválido");
    }
    EXPECT_TRUE(fs::exists(m / "Prism" / "instance.cfg"));

    // A missing folder is not an error: the result is false.
    EXPECT_EQ(remove_prism_instance(prism, "Missing", kDisplayName), Result<bool>(false));

    // A link to a real instance is not followed: the link and its target both stay.
    fs::create_directory_symlink(instances / "Keep", instances / "Link");
    EXPECT_EQ(remove_prism_instance(prism, "Link", kDisplayName), Result<bool>(false));
    EXPECT_TRUE(fs::is_symlink(instances / "Link"));
    EXPECT_TRUE(fs::exists(instances / "Keep" / "instance.cfg"));

    EXPECT_EQ(remove_prism_instance(prism, "Keep", kDisplayName), Result<bool>(true));
    EXPECT_FALSE(fs::exists(instances / "Keep"));
}

// The instances folder and the name come from files others can write, so the folder they name
// may be the user's own: it goes only when it holds our instance.
TEST(PrismRemove, OnlyAFolderHoldingOurInstanceGoes) {
    // Removal needs both files: the display name under [General] in instance.cfg, and an
    // mmc-pack.json like the one preparation writes, with no other loader.
    FakeMachine m;
    PrismInstall prism{m / "prismlauncher.exe", m / "Prism"};
    const fs::path instance = m / "Prism" / "instances" / "Wyvernholme-SMP";
    const std::string pack = build_mmc_pack("1.21.4", "0.16.10").dump();
    struct Case {
        const char* what;
        std::optional<std::string> cfg, mmc_pack;
        bool ours;
    } cases[] = {
        {"a folder of the user's own", std::nullopt, std::nullopt, false},
        {"another instance", "[General]\nname=My World\n", pack, false},
        {"our name under another section", "[General]\nname=Mine\n[UI]\nname=Wyvernholme SMP\n", pack, false},
        {"no component list", "[General]\nname=Wyvernholme SMP\n", std::nullopt, false},
        {"another loader", "[General]\nname=Wyvernholme SMP\n",
         R"({"components": [{"uid": "net.minecraft", "version": "1.21.4"},
                            {"uid": "net.minecraftforge", "version": "54.0.0"}]})", false},
        {"ours", "[General]\nname=Wyvernholme SMP\n", pack, true},
        {"ours, written by hand", "InstanceType=OneSix\r\n name = Wyvernholme SMP \r\n", pack, true},
    };
    // Each case rebuilds the folder with a save file, so deletion shows as that file's absence,
    // and clears it afterwards.
    for (const auto& c : cases) {
        write_file(instance / "saves" / "world" / "level.dat", "x");
        if (c.cfg) write_file(instance / "instance.cfg", *c.cfg);
        if (c.mmc_pack) write_file(instance / "mmc-pack.json", *c.mmc_pack);
        EXPECT_EQ(remove_prism_instance(prism, "Wyvernholme-SMP", kDisplayName), Result<bool>(c.ours)) << c.what;
        EXPECT_EQ(fs::exists(instance / "saves" / "world" / "level.dat"), !c.ours) << c.what;
        fs::remove_all(instance);
    }

    // An instances folder set to lead out of Prism Launcher's folder, onto a user's folder.
    write_file(m / "Prism" / "prismlauncher.cfg", "InstanceDir=..\\victim\n");
    // InstanceDir=..\victim leads outside Prism's folder, and removal returns false and leaves the
    // folder there alone.
    write_file(m / "victim" / "Wyvernholme-SMP" / "saves" / "world" / "level.dat", "x");
    EXPECT_EQ(remove_prism_instance(prism, "Wyvernholme-SMP", kDisplayName), Result<bool>(false));
    EXPECT_TRUE(fs::exists(m / "victim" / "Wyvernholme-SMP" / "saves" / "world" / "level.dat"));
}

// The system calls read a path up to its first NUL, so a NUL in a configured folder would
// make the instance folder name one of its ancestors, and removal would empty that.
TEST(PrismRemove, ANulInAConfiguredFolderNeverNamesAnAncestor) {
    // The 20-byte text is "InstanceDir=games" (17 bytes), a NUL, an x and a line feed.
    FakeMachine m;
    PrismInstall prism{m / "prismlauncher.exe", m / "Prism"};
    write_file(m / "Prism" / "prismlauncher.cfg", std::string("InstanceDir=games\0x\n", 20));
    touch(m / "Prism" / "games" / "Other" / "instance.cfg");

    // Nothing is removed, and no instance in the games folder is touched.
    EXPECT_EQ(remove_prism_instance(prism, "Wyvernholme-SMP", kDisplayName), Result<bool>(false));
    EXPECT_TRUE(fs::exists(m / "Prism" / "games" / "Other" / "instance.cfg"));

    // Ten bytes: C:\games (8), a NUL and an x.
    const std::string nul_text("C:\\games\0x", 10);
    m.add_drive('C');
    // Seven bytes, games, NUL and x: a relative path maps to no host folder.
    EXPECT_EQ(host_path(std::string("games\0x", 7)), std::nullopt);  // relative: no folder at all
    std::vector<fs::path> paths{*host_path(nul_text), join_windows(m / "Prism", nul_text),
                                join_windows("D:\\Prism", nul_text.substr(3))};
#ifdef _WIN32
    // From the root of no drive is from the working folder's drive there: no folder at all.
    EXPECT_EQ(host_path(std::string("\\games\0x", 8)), std::nullopt);
#else
    // Away from Windows, a path from the root of no drive still maps to a host folder, and it too
    // is checked.
    paths.push_back(*host_path(std::string("\\games\0x", 8)));
#endif
    // Every mapped or joined path is free of NUL, so none can stop short at an ancestor folder.
    for (const auto& path : paths) EXPECT_EQ(path.native().find('\0'), std::string::npos) << path;
}

// No real folder can be where a file, a link loop or an over-long name is: nothing to remove,
// and the link is left alone.
TEST(PrismRemove, NoFolderCanBeThereIsNothingToRemove) {
    FakeMachine m;
    PrismInstall prism{m / "prismlauncher.exe", m / "Prism"};
    // A file where the instances folder belongs gives false, not an error.
    write_file(m / "Prism" / "instances", "a file in the way");
    EXPECT_EQ(remove_prism_instance(prism, "Wyvernholme-SMP", kDisplayName), Result<bool>(false));

    fs::remove(m / "Prism" / "instances");
    // The link names itself, so resolving it loops; removal returns false and keeps the link.
    fs::create_directory_symlink("instances", m / "Prism" / "instances");  // a link onto itself
    EXPECT_EQ(remove_prism_instance(prism, "Wyvernholme-SMP", kDisplayName), Result<bool>(false));
    EXPECT_TRUE(fs::is_symlink(m / "Prism" / "instances"));

    // A 300-character folder name cannot be a real folder here, and removal returns false.
    write_file(m / "Prism" / "prismlauncher.cfg", "InstanceDir=" + std::string(300, 'x') + "\n");
    EXPECT_EQ(remove_prism_instance(prism, "Wyvernholme-SMP", kDisplayName), Result<bool>(false));
}

}  // namespace
}  // namespace wyvern::prism
