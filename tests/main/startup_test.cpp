#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "files/verified_copy.hpp"
#include "main/apply_update.hpp"
#include "main/lock_holder.hpp"
#include "main/startup.hpp"
#include "platform/real_folder.hpp"
#include "support/fake_exe.hpp"
#include "support/pack_fixture.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::main {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct StartupTest : ::testing::Test {
    test::TempDir tmp;
    test::FakeClockPlatform p;
    platform::ScopedPlatform scope{p};
    fs::path data = tmp / "local/Wyvernholme SMP Launcher";
    std::optional<StartupData> handed;

    fs::path exe = tmp / "bin/launcher";

    StartupTest() {
        p.set_env("LOCALAPPDATA", (tmp / "local").string());
        p.set_current_exe(exe);
    }
    // Each start-up here stands for a run of the program: the next one may install again.
    ~StartupTest() override { reopen_update_install(); }

    int start(std::vector<const char*> args = {}) {
        return start_with([this](StartupData d) { handed.emplace(std::move(d)); }, std::move(args));
    }
    int start_with(const RunApplication& run, std::vector<const char*> args = {}) {
        args.insert(args.begin(), "launcher");
        return run_startup(static_cast<int>(args.size()), args.data(), run);
    }
};

TEST_F(StartupTest, HandsEverythingToTheWindow) {
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->data_dir, data);
    EXPECT_FALSE(handed->pack);
    EXPECT_EQ(handed->settings, records::Settings{});
    EXPECT_TRUE(test::instance_lock_is_held(data));
    EXPECT_TRUE(p.fatal_errors().empty());
}

TEST_F(StartupTest, CachedPackAndSettingsAreLoaded) {
    test::ScopedTestKey key;
    const std::string manifest = R"({"kind":"wyvernholme-pack","revision":4,"minecraft":"1.21.4","fabric":"0.16.10",)"
                                 R"("mods":[{"name":"a.jar","size":1,"sha256":")" + std::string(64, 'a') +
                                 R"(","url":"https://cdn.example/a.jar"}]})";
    test::write_file(data / "pack.json", test::make_envelope(manifest));
    test::write_file(data / "settings.json", R"({"language": "en", "memory_gb": 8})");
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(handed && handed->pack);
    EXPECT_EQ(handed->pack->revision, 4u);
    EXPECT_EQ(handed->settings.language, records::Language::English);
    EXPECT_EQ(handed->settings.memory_gb, 8u);
}

TEST_F(StartupTest, BrokenCachedFilesAreSilent) {
    test::write_file(data / "pack.json", "{broken");
    test::write_file(data / "settings.json", "{broken");
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(handed);
    EXPECT_FALSE(handed->pack);
    EXPECT_EQ(handed->settings, records::Settings{});
    EXPECT_TRUE(p.fatal_errors().empty());
}

TEST_F(StartupTest, FatalErrorsEndWithAMessageAndCodeOne) {
    p.set_env("LOCALAPPDATA", std::nullopt);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Windows no indicó LOCALAPPDATA\n");
    EXPECT_EQ(p.fatal_errors(), std::vector<std::string>{"Windows no indicó LOCALAPPDATA"});
    EXPECT_FALSE(handed);
}

TEST_F(StartupTest, SecondInstanceFailsAtOnceUnlessAfterAnUpdate) {
    fs::create_directories(data);
    test::LockHolder first(data / "launcher.lock", 60s);
    const std::vector<std::vector<const char*>> ignored = {{}, {"x", "--after-update"}, {"--After-Update"}};
    for (const auto& args : ignored) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(start(args), 1);
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(p.sleeps(), 0);
    EXPECT_EQ(p.fatal_errors(), std::vector<std::string>(3, "Wyvernholme Launcher ya está abierto"));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start({"--after-update"}), 1);  // the holder outlives the 15 s wait
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.elapsed(), 15s);
    EXPECT_FALSE(handed);
    EXPECT_TRUE(test::instance_lock_is_held(data));  // the first instance keeps its lock
}

// A link at "launcher.lock" is never followed: start-up must not create or lock a file outside
// the data folder.
TEST_F(StartupTest, LinkAtTheLockFileIsAnErrorNotFollowed) {
    fs::create_directories(data);
    fs::create_symlink(tmp / "elsewhere.lock", data / "launcher.lock");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.fatal_errors(), std::vector<std::string>{Error::from_errno(ELOOP).one_line()});
    EXPECT_FALSE(fs::exists(tmp / "elsewhere.lock"));
    EXPECT_TRUE(fs::is_symlink(data / "launcher.lock"));
}

// A lock call that fails for any reason but another holder is fatal at once, even after an
// update: only a held lock is worth waiting for.
struct FailingLockPlatform : test::FakeClockPlatform {
    Result<platform::LockAttempt> try_lock_exclusive(const platform::FileHandle&) const override {
        return fail_errno(ENOLCK);
    }
};

TEST_F(StartupTest, OtherLockFailureIsTheIoErrorWithoutWaiting) {
    FailingLockPlatform failing;
    failing.set_env("LOCALAPPDATA", (tmp / "local").string());
    platform::ScopedPlatform inner(failing);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start({"--after-update"}), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failing.fatal_errors(), std::vector<std::string>{Error::from_errno(ENOLCK).one_line()});
    EXPECT_EQ(failing.sleeps(), 0);
    EXPECT_FALSE(handed);
}

// A verified download of `bytes` staged in `folder`, as the release check leaves it.
update::ReleaseUpdate staged_update(const fs::path& folder, const std::string& bytes) {
    test::write_file(folder / "download", bytes);
    auto source = platform::open_for_reading(folder / "download");
    EXPECT_TRUE(source);
    fs::remove(folder / "download");
    auto file = files::copy_verified_to_temp(std::move(*source), folder, bytes.size(), test::sha256_hex(bytes));
    EXPECT_TRUE(file) << file.error().one_line();
    return {*update::parse_semantic_version("0.3.0"), std::move(*file)};
}

// The temporary files in `folder`. On Windows the old build moved aside is deleted by a hidden
// command about a second after the replacement, once nothing runs it: waited for, within bounds.
std::vector<std::string> temp_files_left(const fs::path& folder) {
#ifdef _WIN32
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!test::leftover_temp_files(folder).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
#endif
    return test::leftover_temp_files(folder);
}

// Closing the window ends the run loop while the install job copies the new build in; the
// process ends when start-up returns, so the install must be over by then.
TEST_F(StartupTest, AnUpdateInstallUnderWayEndsBeforeStartUpReturns) {
    test::FakeExe old_build(exe);
    const auto foreign = test::write_foreign_temp_file(exe.parent_path());
    fs::create_directories(tmp / "staging");
    test::write_fake_exe(tmp / "new-build", tmp / "new.log", {});
    const std::string new_build = test::read_file(tmp / "new-build");
    auto update = staged_update(tmp / "staging", new_build);

    std::atomic<std::thread::id> installer;
    std::atomic<bool> copying{false};
    p.on_disk_change = [&] {
        if (std::this_thread::get_id() != installer.load()) return;
        copying = true;
        std::this_thread::sleep_for(50ms);
    };
    std::optional<Result<>> applied;
    std::jthread job;
    ASSERT_EQ(start_with([&](StartupData) {
                  job = std::jthread([&] {
                      installer = std::this_thread::get_id();
                      applied = apply_update_and_restart(std::move(update));
                  });
                  while (!copying) std::this_thread::sleep_for(1ms);
              }),
              0);
    EXPECT_EQ(test::read_file(exe), new_build);
    EXPECT_TRUE(temp_files_left(exe.parent_path()).empty());
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(test::leftover_temp_files(tmp / "staging").empty());
    job.join();
    ASSERT_TRUE(applied && *applied);
    EXPECT_EQ(test::wait_for_fake_exe_log(tmp / "new.log"), (std::vector<std::vector<std::string>>{{"--after-update"}}));

    // Once start-up has returned the process is ending: an install that only begins now does not.
    auto late = apply_update_and_restart(staged_update(tmp / "staging", "late build"));
    EXPECT_FALSE(late);
    EXPECT_EQ(test::read_file(exe), new_build);
    EXPECT_TRUE(test::leftover_temp_files(tmp / "staging").empty());
}

// A run ended half way through an install left its copy beside the executable; only plain files
// of our temporary naming go. The folder is usually Downloads: another program's temporary
// file of the common form stays.
TEST_F(StartupTest, TemporaryFilesLeftBesideTheExecutableGoAtTheNextStart) {
    test::FakeExe build(exe);
    const fs::path bin = exe.parent_path();
    test::write_file(bin / ".wyvern-Ab12Cd.tmp", "half a build");
    test::write_file(bin / ".tmpAb12Cd", "another program's");
    test::write_file(bin / ".tmp-notours", "x");
    fs::create_directories(bin / ".wyvern-Dir9Yy.tmp");
    for (const auto& entry : fs::directory_iterator(bin)) {
#ifdef _WIN32
        // The C++ library cannot set a folder's time there; the sweep skips folders before their age.
        if (entry.is_directory()) continue;
#endif
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 1h);
    }
    ASSERT_EQ(start(), 0);
    EXPECT_FALSE(fs::exists(bin / ".wyvern-Ab12Cd.tmp"));
    for (const char* kept : {"launcher", ".tmpAb12Cd", ".tmp-notours", ".wyvern-Dir9Yy.tmp"})
        EXPECT_TRUE(fs::exists(bin / kept)) << kept;
}

TEST_F(StartupTest, ALinkOfTemporaryNamingBesideTheExecutableStays) {
    test::FakeExe build(exe);
    const fs::path bin = exe.parent_path();
    test::write_file(tmp / "elsewhere", "x");
    fs::last_write_time(tmp / "elsewhere", fs::file_time_type::clock::now() - 1h);
    fs::create_symlink(tmp / "elsewhere", bin / ".wyvern-Lnk0Zz.tmp");
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(fs::is_symlink(bin / ".wyvern-Lnk0Zz.tmp"));
    EXPECT_TRUE(fs::exists(tmp / "elsewhere"));
}

struct ApplyUpdateTest : ::testing::Test {
    test::TempDir tmp;
    platform::TestPlatform p;
    platform::ScopedPlatform scope{p};
    fs::path data = tmp / "data";
    fs::path exe = tmp / "bin/launcher";

    ApplyUpdateTest() {
        fs::create_directories(data);
        test::FakeExe old_build(exe);
        p.set_current_exe(exe);
    }

    update::ReleaseUpdate staged(const std::string& bytes) { return staged_update(data, bytes); }
};

TEST_F(ApplyUpdateTest, NewBuildReplacesTheExecutableAndStartsAfterUpdate) {
    test::write_fake_exe(tmp / "new-build", tmp / "new.log", {});
    auto new_build = test::read_file(tmp / "new-build");
    auto applied = apply_update_and_restart(staged(new_build));
    ASSERT_TRUE(applied) << applied.error().one_line();
    EXPECT_EQ(test::read_file(exe), new_build);
    EXPECT_TRUE(test::leftover_temp_files(data).empty());

    EXPECT_EQ(test::wait_for_fake_exe_log(tmp / "new.log"), (std::vector<std::vector<std::string>>{{"--after-update"}}));
}

// Another file renamed in at the staged download's name after the check is not what goes in.
TEST_F(ApplyUpdateTest, TheVerifiedBytesAreInstalledWhateverTheirNameHoldsLater) {
    test::write_fake_exe(tmp / "new-build", tmp / "new.log", {});
    auto verified = test::read_file(tmp / "new-build");
    auto update = staged(verified);
    test::write_fake_exe(tmp / "swapped", tmp / "swapped.log", {});
#ifdef _WIN32
    // Windows refuses the swap itself: the staged download is held open without delete sharing.
    EXPECT_THROW(fs::rename(tmp / "swapped", update.download.path()), fs::filesystem_error);
#else
    fs::rename(tmp / "swapped", update.download.path());
#endif
    auto applied = apply_update_and_restart(std::move(update));
    ASSERT_TRUE(applied) << applied.error().one_line();
    EXPECT_EQ(test::read_file(exe), verified);
    EXPECT_EQ(test::wait_for_fake_exe_log(tmp / "new.log"), (std::vector<std::vector<std::string>>{{"--after-update"}}));
    EXPECT_FALSE(fs::exists(tmp / "swapped.log"));
    EXPECT_TRUE(test::leftover_temp_files(data).empty());
}

TEST_F(ApplyUpdateTest, FailedStartLeavesTheNewBuildInPlace) {
    const std::string unstartable = "#!/no/such/interpreter\n";
    auto applied = apply_update_and_restart(staged(unstartable));
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().one_line().starts_with("La versión nueva quedó instalada. Vuelve a abrir el launcher: "))
        << applied.error().one_line();
    EXPECT_EQ(applied.error().chain().size(), 2u);
    EXPECT_EQ(test::read_file(exe), unstartable);
    EXPECT_TRUE(test::leftover_temp_files(data).empty());
}

TEST_F(ApplyUpdateTest, FailedReplaceIsTheIoErrorAndDeletesTheDownload) {
    p.set_current_exe(tmp / "missing-folder/launcher");
    auto applied = apply_update_and_restart(staged("build"));
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().code());
    EXPECT_TRUE(test::leftover_temp_files(data).empty());
}

}  // namespace
}  // namespace wyvern::main
