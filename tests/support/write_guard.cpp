#include "support/write_guard.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace wyvern::test {
namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::set<fs::path> g_kept;
fs::path g_root;
int g_owner = 0;

// At exit, also after only listing the tests; a forked child (a death test) leaves it to its parent.
void remove_root() {
    if (process_id() != g_owner) return;
    std::error_code ec;
    fs::remove_all(g_root, ec);
}

std::set<fs::path> entries_of(const fs::path& folder) {
    std::set<fs::path> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        out.insert(it->path());
    return out;
}

class WriteGuard : public ::testing::EmptyTestEventListener {
public:
    WriteGuard(fs::path temp_root, fs::path working) : temp_root_(std::move(temp_root)), working_(std::move(working)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        before_temp_ = entries_of(temp_root_);
        before_working_ = entries_of(working_);
    }

    // Runs before the result printer's OnTestEnd (end events go to listeners in reverse order),
    // so a failure added here shows with the test.
    void OnTestEnd(const ::testing::TestInfo&) override {
        check(temp_root_, before_temp_);
        check(working_, before_working_);
    }

private:
    static void check(const fs::path& folder, const std::set<fs::path>& before) {
        for (const auto& path : entries_of(folder)) {
            if (before.contains(path)) continue;
            {
                std::lock_guard lock(g_mutex);
                if (g_kept.contains(path)) continue;
            }
            ADD_FAILURE() << "the test left " << path << " outside its temporary folder";
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    }

    fs::path temp_root_;
    fs::path working_;
    std::set<fs::path> before_temp_;
    std::set<fs::path> before_working_;
};

}  // namespace

int process_id() {
#ifdef _WIN32
    return ::_getpid();
#else
    return ::getpid();
#endif
}

void install_write_guard() {
#ifdef _WIN32
    // Windows asks TMP, then TEMP, for the temporary folder.
    const fs::path root = make_temp_folder(fs::temp_directory_path(), "wyvern-tests-");
    ::_putenv_s("TMP", root.string().c_str());
    ::_putenv_s("TEMP", root.string().c_str());
#else
    const char* system_temp = std::getenv("TMPDIR");
    const fs::path root = make_temp_folder(system_temp && *system_temp ? system_temp : "/tmp", "wyvern-tests-");
    ::setenv("TMPDIR", root.c_str(), 1);
#endif
    g_root = root;
    g_owner = process_id();
    std::atexit(remove_root);
#ifndef _WIN32
    // The window toolkit makes a runtime folder in the temporary folder when none is given;
    // one made now is there before any test starts.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const fs::path runtime = root / "runtime";
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
#endif
    std::error_code ec;
    auto working = fs::current_path(ec);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WriteGuard(root, working));
}

void keep_until_exit(const fs::path& path) {
    std::lock_guard lock(g_mutex);
    g_kept.insert(path);
}

}  // namespace wyvern::test
