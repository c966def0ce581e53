#include <gtest/gtest.h>

#ifdef _WIN32
#include "support/handle_lock_win.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "bridge/play.hpp"
#include "platform/config.hpp"
#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::bridge {
namespace {

namespace fs = std::filesystem;
using records::LauncherKind;

TEST(ServerAddress, PackServerUnlessBlankElseTheBuiltInServer) {
    const std::string builtin = platform::config().default_server_host + ":25565";
    records::Pack pack;
    EXPECT_EQ(server_address(std::nullopt), builtin);
    EXPECT_EQ(server_address(pack), builtin);
    pack.server = " \t";
    EXPECT_EQ(server_address(pack), builtin);
    pack.server = " mc.example.net:25570";
    EXPECT_EQ(server_address(pack), " mc.example.net:25570");

    platform::Config blank = platform::config();
    blank.default_server_host = "  ";
    platform::ScopedConfig scoped(blank);
    EXPECT_EQ(server_address(std::nullopt), "127.0.0.1:25565");
}

TEST(ServerAddress, RuleTakesTheTextAsItIs) {
    for (const std::string& ok : {std::string("[::1]:25565"), std::string("play_1.example-x.net:25565"),
                                  std::string(255, 'a')}) {
        EXPECT_TRUE(is_valid_server_address(ok)) << ok;
    }
    for (const std::string& bad : {std::string(), std::string(256, 'a'), std::string(" a.net"), std::string("a.net/x"),
                                   std::string("a;b"), std::string("ñ.net")}) {
        EXPECT_FALSE(is_valid_server_address(bad)) << bad;
    }
}

TEST(GameLock, PathFollowsTheActiveBridgeAsPreparationDoes) {
    test::TempDir tmp;
    records::Settings settings;
    DetectedLaunchers launchers;
    EXPECT_FALSE(game_lock_path(tmp.path(), settings, launchers));

    launchers.official = OfficialLauncher{tmp / ".minecraft", std::nullopt};
    launchers.curseforge = CurseForgeInstall{tmp / "CurseForge.exe", tmp / "CurseForge", tmp / "Instances"};
    EXPECT_EQ(*game_lock_path(tmp.path(), settings, launchers),
              tmp / "instances" / "Wyvernholme-SMP" / "minecraft" / "wyvernholme-pack" / "game.lock");
    settings.preferred_launcher = LauncherKind::CurseForge;
    EXPECT_EQ(*game_lock_path(tmp.path(), settings, launchers),
              tmp / "Instances" / "Wyvernholme-SMP" / "wyvernholme-pack" / "game.lock");
}

#ifdef _WIN32
// Windows locks belong to handles: one of our own stands for the game's.
class LockHolder {
public:
    explicit LockHolder(const fs::path& file) : lock_(file, false) { EXPECT_TRUE(lock_.held()); }

private:
    test::HandleLock lock_;
};

bool lockable(const fs::path& file) { return test::HandleLock(file, false).held(); }
#else
// Another process holding the lock, as the game does while it runs.
class LockHolder {
public:
    explicit LockHolder(const fs::path& file) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(file.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        char ok = 'n';
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y');
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
};

bool lockable(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}
#endif

TEST(GameLock, RunningOnlyWhileAnotherProcessHoldsTheLock) {
    test::TempDir tmp;
    const fs::path lock = tmp / "wyvernholme-pack" / "game.lock";

    EXPECT_FALSE(game_is_running(lock));
    EXPECT_FALSE(fs::exists(lock));

    fs::create_directories(lock);
    EXPECT_FALSE(game_is_running(lock));
    fs::remove(lock);

    test::write_file(lock, "");
    EXPECT_FALSE(game_is_running(lock));
    EXPECT_TRUE(lockable(lock));
    {
        LockHolder game(lock);
        EXPECT_TRUE(game_is_running(lock));
    }
    EXPECT_FALSE(game_is_running(lock));
    EXPECT_EQ(test::read_file(lock), "");
}

// The probe opens the file through the platform layer, and a file it cannot open is no game.
class UnopenablePlatform : public platform::TestPlatform {
public:
    Result<platform::FileHandle> open_existing_file(const fs::path& path) const override {
        opened.push_back(path);
        return fail_errno(EACCES);
    }
    mutable std::vector<fs::path> opened;
};

TEST(GameLock, AFileThatCannotBeOpenedIsNotRunning) {
    test::TempDir tmp;
    const fs::path lock = tmp / "game.lock";
    test::write_file(lock, "");
    LockHolder game(lock);
    UnopenablePlatform fake;
    platform::ScopedPlatform scoped(fake);
    EXPECT_FALSE(game_is_running(lock));
    EXPECT_EQ(fake.opened, std::vector<fs::path>{lock});
}

}  // namespace
}  // namespace wyvern::bridge
