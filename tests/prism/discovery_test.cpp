#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "prism/discovery.hpp"
#include "support/fake_bridges.hpp"

namespace wyvern::prism {
namespace {

namespace fs = std::filesystem;
using test::FakeMachine;
using test::make_prism_data_dir;
using test::touch;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Optional;

using platform::RegRoot;
using platform::RegValueName;

constexpr std::string_view kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PrismLauncher";

TEST(PrismDiscoveryText, ExeFromCommandText) {
    struct Case {
        std::string text;
        std::optional<std::string> exe;
    } cases[] = {
        {"C:\\Prism\\prismlauncher.exe,0", "C:\\Prism\\prismlauncher.exe"},
        {"\"C:\\Program Files\\Prism Launcher\\prismlauncher.exe\" \"%1\"",
         "C:\\Program Files\\Prism Launcher\\prismlauncher.exe"},
        {"  C:\\P\\PrismLauncher.EXE --flag", "C:\\P\\PrismLauncher.EXE"},
        {"\"C:\\unterminated", "C:\\unterminated"},
        {"C:\\icons\\prism.ico,0,0", "C:\\icons\\prism.ico"},
        {"C:\\icons\\prism,1", "C:\\icons\\prism"},
        {"   ", std::nullopt},
        {"\"\" x", std::nullopt},
        {",0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(exe_from_command_text(c.text), c.exe) << c.text;
}

TEST(PrismDiscovery, ExeSettingWithoutMarkersUsesDefaultDataFolderAndSkipsSearch) {
    FakeMachine m;
    auto exe = m / "Tools" / "prismlauncher.exe";
    touch(exe);
    auto found = resolve_prism(" " + exe.string() + " ", std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, exe);
    EXPECT_EQ(found->data_dir, m.appdata() / "PrismLauncher");
    EXPECT_THAT(m.platform().reg_calls(), IsEmpty());

    // Without APPDATA the data folder cannot be told: not installed, and no search either.
    m.platform().set_env("APPDATA", std::nullopt);
    EXPECT_EQ(resolve_prism(exe.string(), std::nullopt), std::nullopt);
    EXPECT_THAT(m.platform().reg_calls(), IsEmpty());
}

TEST(PrismDiscovery, DataFolderMarkersBesideTheExecutable) {
    struct Case {
        const char* name;
        test::PrismDataFiles files;
        bool user_data;
        bool beside;  // else under APPDATA
    } cases[] = {
        {"portable", {.portable = true}, false, true},
        {"cfg", {.cfg = ""}, false, true},
        {"accounts", {.accounts = "{}"}, false, true},
        {"instances", {.instances = true}, false, true},
        {"none", {}, false, false},
        {"user data", {}, true, true},
        {"user data with portable.txt", {.portable = true}, true, true},
    };
    for (const auto& c : cases) {
        FakeMachine m;
        auto folder = m / "Portable Prism";
        make_prism_data_dir(folder, c.files);
        if (c.user_data) fs::create_directories(folder / "UserData");
        touch(folder / "prismlauncher.exe");
        auto expected = c.user_data ? folder / "UserData" : c.beside ? folder : m.appdata() / "PrismLauncher";
        EXPECT_THAT(prism_data_dir_for_exe(folder / "prismlauncher.exe"), Optional(expected)) << c.name;
    }
}

TEST(PrismDiscovery, MissingExeSettingFallsBackToTheSearch) {
    FakeMachine m;
    auto installed = m.localappdata() / "Programs" / "PrismLauncher" / "prismlauncher.exe";
    touch(installed);
    auto found = resolve_prism((m / "gone" / "prismlauncher.exe").string(), std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, installed);
}

TEST(PrismDiscovery, InstancesFolderSettingBecomesItsDataFolder) {
    FakeMachine m;
    auto d = m.add_drive('D');
    make_prism_data_dir(d / "Prism", {.cfg = "InstanceDir=instances\n", .instances = true});
    // The executable comes from the search.
    touch(m.program_files() / "Prism Launcher" / "prismlauncher.exe");
    auto found = resolve_prism(std::nullopt, "D:\\Prism\\instances");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, m.program_files() / "Prism Launcher" / "prismlauncher.exe");
    EXPECT_EQ(found->data_dir, d / "Prism");
    // A data-folder setting is used even when it does not exist.
    auto other = resolve_prism(std::nullopt, "D:\\Nowhere");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->data_dir, d / "Nowhere");
}

TEST(PrismDiscovery, NormalisesOnlyAnInstancesFolderOfADataFolder) {
    FakeMachine m;
    make_prism_data_dir(m / "A", {.accounts = "{}", .instances = true});
    make_prism_data_dir(m / "B", {.instances = true});
    fs::create_directories(m / "A" / "saves");
    fs::create_directories(m / "A" / "Instances");
    EXPECT_EQ(normalise_prism_data_dir(m / "A" / "instances"), m / "A");
    EXPECT_EQ(normalise_prism_data_dir(m / "A" / "INSTANCES"), m / "A");
    EXPECT_EQ(normalise_prism_data_dir(m / "B" / "instances"), m / "B" / "instances");
    EXPECT_EQ(normalise_prism_data_dir(m / "A" / "saves"), m / "A" / "saves");
}

TEST(PrismDiscovery, AcceptsOnlyPrismLauncherExecutables) {
    FakeMachine m;
    touch(m / "a" / "PrismLauncher.EXE");
    touch(m / "b" / "prismlauncher.exe");
    touch(m / "c" / "prism.exe");
    EXPECT_THAT(accept_prism_exe(m / "a" / "PrismLauncher.EXE"), Optional(m / "a" / "PrismLauncher.EXE"));
    EXPECT_THAT(accept_prism_exe(m / "b"), Optional(m / "b" / "prismlauncher.exe"));
    EXPECT_EQ(accept_prism_exe(m / "c" / "prism.exe"), std::nullopt);
    EXPECT_EQ(accept_prism_exe(m / "c"), std::nullopt);
    EXPECT_EQ(accept_prism_exe(m / "missing.exe"), std::nullopt);
}

TEST(PrismSearch, FixedFoldersInOrderAndNoRegistryWhenFound) {
    FakeMachine m;
    touch(m.userprofile() / "PrismLauncher" / "prismlauncher.exe");
    touch(m.program_files() / "PrismLauncher" / "prismlauncher.exe");
    auto found = detect_prism_exe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, m.program_files() / "PrismLauncher" / "prismlauncher.exe");
    EXPECT_THAT(m.platform().reg_calls(), IsEmpty());
}

TEST(PrismSearch, AnExecutableWithoutADataFolderEndsTheSearch) {
    FakeMachine m;
    m.platform().set_env("APPDATA", std::nullopt);
    touch(m.localappdata() / "PrismLauncher" / "prismlauncher.exe");
    // A later fixed candidate with its data folder beside it is not tried, nor the registry.
    make_prism_data_dir(m.program_files() / "PrismLauncher", {.portable = true});
    touch(m.program_files() / "PrismLauncher" / "prismlauncher.exe");
    EXPECT_EQ(detect_prism_exe(), std::nullopt);
    EXPECT_THAT(m.platform().reg_calls(), IsEmpty());
}

TEST(PrismSearch, PathIsTheLastFixedCandidate) {
    FakeMachine m;
    auto bin = m / "bin;odd";
    touch(bin / "prismlauncher.exe");
    // Entries relative to the working folder are no place to look.
    touch(m / "prismlauncher.exe");
    touch(m / "rel" / "prismlauncher.exe");
    test::InFolder working(m.root());
    m.platform().set_env("PATH", ".;rel;" + (m / "empty").string() + ";\"" + bin.string() + "\"");
    auto found = detect_prism_exe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, bin / "prismlauncher.exe");
    EXPECT_THAT(m.platform().reg_calls(), IsEmpty());
}

TEST(PrismSearch, RegistryReadsAllTenValuesThenTakesTheFirstUsableOne) {
    FakeMachine m;
    auto e = m.add_drive('E');
    touch(e / "Prism" / "prismlauncher.exe");
    touch(e / "Other" / "prismlauncher.exe");
    const std::string uninstall(kUninstall);
    // Blank, then a folder without the executable; then a quoted folder with blanks around it;
    // a later DisplayIcon is not used.
    m.platform().set_reg({RegRoot::current_user, "Software\\PrismLauncher", "InstallDir"}, " \t\r\n");
    m.platform().set_reg({RegRoot::local_machine, "Software\\PrismLauncher", "InstallDir"}, "E:\\Nothing");
    m.platform().set_reg({RegRoot::current_user, uninstall, "InstallLocation"}, "  \"E:\\Prism\\\"\r\n");
    m.platform().set_reg({RegRoot::current_user, uninstall, "DisplayIcon"}, "E:\\Other\\prismlauncher.exe,0");
    auto found = detect_prism_exe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, e / "Prism" / "prismlauncher.exe");
    const std::string machine_uninstall = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PrismLauncher";
    const std::string command = "Software\\Classes\\prismlauncher\\shell\\open\\command";
    EXPECT_THAT(m.platform().reg_calls(),
                ElementsAre(RegValueName{RegRoot::current_user, "Software\\PrismLauncher", "InstallDir"},
                            RegValueName{RegRoot::local_machine, "Software\\PrismLauncher", "InstallDir"},
                            RegValueName{RegRoot::current_user, uninstall, "InstallLocation"},
                            RegValueName{RegRoot::current_user, uninstall, "DisplayIcon"},
                            RegValueName{RegRoot::local_machine, uninstall, "InstallLocation"},
                            RegValueName{RegRoot::local_machine, uninstall, "DisplayIcon"},
                            RegValueName{RegRoot::local_machine, machine_uninstall, "InstallLocation"},
                            RegValueName{RegRoot::local_machine, machine_uninstall, "DisplayIcon"},
                            RegValueName{RegRoot::current_user, command, ""},
                            RegValueName{RegRoot::local_machine, command, ""}));
}

TEST(PrismSearch, RegistryValueIsReadWhole) {
    FakeMachine m;
    auto e = m.add_drive('E');
    touch(e / platform::path_from_utf8("José") / "Prism Launcher" / "prismlauncher.exe");
    touch(e / "First" / "prismlauncher.exe");
    // A line break belongs to the value: it names no folder, rather than its first line one.
    m.platform().set_reg({RegRoot::current_user, "Software\\PrismLauncher", "InstallDir"}, "E:\\First\nE:\\Second");
    m.platform().set_reg({RegRoot::local_machine, "Software\\PrismLauncher", "InstallDir"},
                         "E:\\José\\Prism Launcher");
    auto found = detect_prism_exe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, e / platform::path_from_utf8("José") / "Prism Launcher" / "prismlauncher.exe");
}

TEST(PrismSearch, RegistryCommandValueNamesTheExecutable) {
    FakeMachine m;
    auto c = m.add_drive('C');
    touch(c / "Program Files" / "Prism Launcher" / "prismlauncher.exe");
    m.platform().set_reg({RegRoot::current_user, "Software\\Classes\\prismlauncher\\shell\\open\\command", ""},
                         "\"C:\\Program Files\\Prism Launcher\\prismlauncher.exe\" \"%1\"");
    auto found = detect_prism_exe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, c / "Program Files" / "Prism Launcher" / "prismlauncher.exe");
}

// Profile folders, and so the per-user install folders, are often named beyond ASCII.
TEST(PrismSearch, FindsAnInstallInAFolderNamedBeyondAscii) {
    FakeMachine m;
    const fs::path profile = m / fs::path(u8"Users/José Ñandú 山田");
    const fs::path local = profile / "AppData" / "Local";
    m.platform().set_env("USERPROFILE", platform::utf8_of(profile));
    m.platform().set_env("LOCALAPPDATA", platform::utf8_of(local));
    m.platform().set_env("APPDATA", platform::utf8_of(profile / "AppData" / "Roaming"));
    touch(local / "Programs" / "PrismLauncher" / "prismlauncher.exe");
    auto found = detect_prism_exe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, local / "Programs" / "PrismLauncher" / "prismlauncher.exe");
    EXPECT_EQ(found->data_dir, profile / "AppData" / "Roaming" / "PrismLauncher");

    // A registry value names such a folder in UTF-16, which reaches us as UTF-8.
    fs::remove_all(local / "Programs");
    const fs::path e = m.add_drive('E');
    touch(e / fs::path(u8"Juegos/Ñandú 山田/prismlauncher.exe"));
    m.platform().set_reg({RegRoot::current_user, "Software\\PrismLauncher", "InstallDir"}, "E:\\Juegos\\Ñandú 山田");
    found = detect_prism_exe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, e / fs::path(u8"Juegos/Ñandú 山田/prismlauncher.exe"));
}

TEST(PrismSearch, DriveScanTriesEveryFolderOfEachDriveInTurn) {
    FakeMachine m;
    m.add_drive('C');
    m.add_drive('D');
    auto e = m.add_drive('E');
    auto f = m.add_drive('F');
    touch(e / "Juegos" / "Prism Launcher" / "prismlauncher.exe");
    touch(f / "PrismLauncher" / "prismlauncher.exe");
    auto found = detect_prism_exe();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, e / "Juegos" / "Prism Launcher" / "prismlauncher.exe");
    EXPECT_EQ(found->data_dir, m.appdata() / "PrismLauncher");
    EXPECT_THAT(m.platform().reg_calls(), testing::SizeIs(10));
}

// Where another account could have made the folder, its program is passed over and the search
// goes on in its order; where only the player and the system write, no owner is asked.
TEST(PrismSearch, ProgramsOfOtherAccountsArePassedOverInPlacesAnyoneCanWrite) {
    FakeMachine m;
    const auto d = m.add_drive('D');
    const auto e = m.add_drive('E');
    const auto plant = [&](const fs::path& exe) {
        touch(exe);
        m.platform().set_foreign_owner(exe);
    };
    const auto own = [&](const fs::path& exe) { touch(exe); };
    const auto found_exe = [] {
        auto found = detect_prism_exe();
        return found ? std::optional<fs::path>(found->exe) : std::nullopt;
    };

    // Drive scan: D:\PrismLauncher planted, the player's own E:\Games\PrismLauncher found.
    plant(d / "PrismLauncher" / "prismlauncher.exe");
    own(e / "Games" / "PrismLauncher" / "prismlauncher.exe");
    EXPECT_EQ(found_exe(), e / "Games" / "PrismLauncher" / "prismlauncher.exe");
    // Its owner is asked again as it starts.
    EXPECT_EQ(detect_prism_exe()->exe_place, Place::open);

    // A registry value's folder before it: a planted one too is passed over, an own one taken.
    m.platform().set_reg({RegRoot::current_user, "Software\\PrismLauncher", "InstallDir"}, "D:\\Planted");
    m.platform().set_reg({RegRoot::local_machine, "Software\\PrismLauncher", "InstallDir"}, "D:\\Own");
    plant(d / "Planted" / "prismlauncher.exe");
    EXPECT_EQ(found_exe(), e / "Games" / "PrismLauncher" / "prismlauncher.exe");
    own(d / "Own" / "prismlauncher.exe");
    EXPECT_EQ(found_exe(), d / "Own" / "prismlauncher.exe");

    // PATH before the registry: each folder in turn.
    plant(m / "bin1" / "prismlauncher.exe");
    m.platform().set_env("PATH", (m / "bin1").string() + ";" + (m / "bin2").string());
    EXPECT_EQ(found_exe(), d / "Own" / "prismlauncher.exe");
    own(m / "bin2" / "prismlauncher.exe");
    EXPECT_EQ(found_exe(), m / "bin2" / "prismlauncher.exe");

    // Chocolatey's folder under ProgramData before PATH; the profile's folder after it is taken
    // without asking for its owner.
    plant(m / "ProgramData" / "chocolatey" / "bin" / "prismlauncher.exe");
    own(m.userprofile() / "PrismLauncher" / "prismlauncher.exe");
    const auto queries_before = m.platform().owner_queries().size();
    EXPECT_EQ(found_exe(), m.userprofile() / "PrismLauncher" / "prismlauncher.exe");
    const auto queries = m.platform().owner_queries();
    EXPECT_EQ(detect_prism_exe()->exe_place, Place::guarded);
    EXPECT_THAT(std::vector(queries.begin() + static_cast<std::ptrdiff_t>(queries_before), queries.end()),
                ElementsAre(m / "bin1" / "prismlauncher.exe", m / "bin2" / "prismlauncher.exe",
                            m / "ProgramData" / "chocolatey" / "bin" / "prismlauncher.exe"));
}

TEST(PrismSearch, NothingAnywhere) {
    FakeMachine m;
    m.add_drive('C');
    EXPECT_EQ(detect_prism_exe(), std::nullopt);
    EXPECT_EQ(resolve_prism(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace wyvern::prism
