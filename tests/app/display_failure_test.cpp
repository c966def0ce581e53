// The real program where no window can be made: one Spanish line on standard error, exit 0.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace wyvern {
namespace {

namespace fs = std::filesystem;

struct Ended {
    int code = -1;
    std::string error;
};

// Starts the program with a clean environment plus `extra`, its data under `home`.
Ended run_program(const fs::path& home, const std::string& extra) {
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    const fs::path err = home / "stderr.txt";
    const std::string command = "env -i HOME='" + home.string() + "' LOCALAPPDATA='" + (home / "local").string() +
                                "' XDG_RUNTIME_DIR='" + (home / "run").string() + "' PATH=/usr/bin:/bin " + extra +
                                " '" + WYVERN_LAUNCHER_EXE + "' </dev/null >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Ended ended;
    if (WIFEXITED(status)) ended.code = WEXITSTATUS(status);
    ended.error = test::read_file(err);
    return ended;
}

TEST(Program, ADisplayThatCannotStartEndsWithOneLineAndCodeZero) {
    struct Case {
        const char* name;
        const char* environment;
        const char* names;  // a piece of the toolkit's own reason
    };
    const Case cases[] = {
        {"no such platform plugin", "QT_QPA_PLATFORM=no-such-platform", "no-such-platform"},
        {"no display", "QT_QPA_PLATFORM=xcb", "display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        const Ended ended = run_program(home.path(), c.environment);
        EXPECT_EQ(ended.code, 0);
        const std::string prefix = "No se pudo abrir Wyvernholme Launcher: ";
        EXPECT_EQ(ended.error.substr(0, prefix.size()), prefix) << ended.error;
        ASSERT_FALSE(ended.error.empty());
        EXPECT_EQ(ended.error.find('\n'), ended.error.size() - 1) << ended.error;
        EXPECT_NE(ended.error.find(c.names), std::string::npos) << ended.error;
    }
}

}  // namespace
}  // namespace wyvern
