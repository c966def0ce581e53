#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>

#include "main/lock_holder.hpp"
#include "main/startup.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::main {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(DataFolder, ResolvedFromLocalAppData) {
    test::TempDir tmp;
    platform::TestPlatform p;
    platform::ScopedPlatform scope(p);

    auto missing = resolve_data_dir();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().one_line(), "Windows no indicó LOCALAPPDATA");

    for (const char* relative : {"", "relative/dir"}) {
        p.set_env("LOCALAPPDATA", relative);
        auto r = resolve_data_dir();
        ASSERT_FALSE(r) << relative;
        EXPECT_EQ(r.error().one_line(), "La carpeta del launcher debe ser absoluta");
    }

    p.set_env("LOCALAPPDATA", (tmp / "a/b").string());
    auto dir = resolve_data_dir();
    ASSERT_TRUE(dir) << dir.error().one_line();
    EXPECT_EQ(*dir, tmp / "a/b/Wyvernholme SMP Launcher");
    EXPECT_TRUE(fs::is_directory(*dir));
    EXPECT_TRUE(resolve_data_dir());  // an existing folder is fine

    test::write_file(tmp / "file", "x");
    p.set_env("LOCALAPPDATA", (tmp / "file").string());
    auto blocked = resolve_data_dir();
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().code());  // the I/O error itself, no context
    EXPECT_EQ(blocked.error().chain().size(), 1u);
}

TEST(AfterUpdateFlag, OnlyTheFirstArgumentExactly) {
    const char* first[] = {"launcher", "--after-update"};
    const char* second[] = {"launcher", "x", "--after-update"};
    const char* upper[] = {"launcher", "--After-Update"};
    const char* none[] = {"launcher"};
    EXPECT_TRUE(after_update_flag(2, first));
    EXPECT_FALSE(after_update_flag(3, second));
    EXPECT_FALSE(after_update_flag(2, upper));
    EXPECT_FALSE(after_update_flag(1, none));
}

TEST(InstanceLockTest, AfterUpdateWaitsForTheOldProcessToExit) {
    test::TempDir tmp;
    // Read before the holder starts its hold, so a slow return from its start cannot eat into it.
    auto started = std::chrono::steady_clock::now();
    test::LockHolder old_process(tmp / "launcher.lock", 1000ms);
    auto lock = acquire_instance_lock(tmp.path(), true);
    ASSERT_TRUE(lock) << lock.error().one_line();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 800ms);
    EXPECT_TRUE(test::instance_lock_is_held(tmp.path()));
}

TEST(InstanceLockTest, ExistingContentIsKeptAndClosingReleases) {
    test::TempDir tmp;
    test::write_file(tmp / "launcher.lock", "keep me");
    auto lock = acquire_instance_lock(tmp.path(), false);
    ASSERT_TRUE(lock) << lock.error().one_line();
    EXPECT_EQ(test::read_file(tmp / "launcher.lock"), "keep me");

    // A second open in this process is another open file description, so it conflicts.
    auto copy = *lock;
    EXPECT_TRUE(test::instance_lock_is_held(tmp.path()));
    EXPECT_EQ(copy.close(), InstanceLock::Closed::closed);
    EXPECT_EQ(lock->close(), InstanceLock::Closed::already_empty);
    EXPECT_FALSE(lock->lock()->file());
    EXPECT_TRUE(acquire_instance_lock(tmp.path(), false));
}

TEST(InstanceLockTest, BrokenMutexLeavesTheFileLockedUntilTheLastHandleGoes) {
    test::TempDir tmp;
    {
        auto lock = acquire_instance_lock(tmp.path(), false);
        ASSERT_TRUE(lock);
        auto copy = *lock;
        EXPECT_THROW(
            {
                auto held = copy.lock();
                ASSERT_TRUE(held);
                throw std::runtime_error("holder failed");
            },
            std::runtime_error);
        EXPECT_FALSE(lock->lock());
        EXPECT_EQ(lock->close(), InstanceLock::Closed::broken);
        EXPECT_TRUE(test::instance_lock_is_held(tmp.path()));
    }
    EXPECT_FALSE(test::instance_lock_is_held(tmp.path()));
}

TEST(InstanceLockTest, LastHandleDroppedReleasesTheLock) {
    test::TempDir tmp;
    {
        auto lock = acquire_instance_lock(tmp.path(), false);
        ASSERT_TRUE(lock);
    }
    EXPECT_TRUE(acquire_instance_lock(tmp.path(), false));
}

TEST(InstanceLockTest, UnopenableLockFileIsTheIoError) {
    test::TempDir tmp;
    fs::create_directories(tmp / "launcher.lock");  // a folder in the way
    auto lock = acquire_instance_lock(tmp.path(), false);
    ASSERT_FALSE(lock);
    EXPECT_TRUE(lock.error().code());
}

}  // namespace
}  // namespace wyvern::main
