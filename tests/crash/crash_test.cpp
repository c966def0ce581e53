// Crash consistency: the back end runs in a child process of this program that ends at once
// (SIGKILL; on Windows TerminateProcess) just before its n-th change on disk, for every n up to
// the run's last change (a fixed share of them under Wine, where each start is slow). After
// each kill, every file is whole (as before the run or as after an uninterrupted one), every
// record reads, and the next run puts everything right and leaves no temporary file.
//
// The kill points come from the platform's disk-change hook, so there are as many on every run:
// no timing is involved (the pack install's workers may take the changes in another order).
// Started with "--crash-child <spec>", this program is that child.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/play.hpp"
#include "crash/child_process.hpp"
#include "files/fs_helpers.hpp"
#include "pack/installer.hpp"
#include "pack/managed_files.hpp"
#include "pack/refresh.hpp"
#include "platform/config.hpp"
#include "platform/platform.hpp"
#include "platform/temp_file.hpp"
#include "records/settings.hpp"
#include "support/bridge_world.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using records::LauncherKind;

// The environment variables a fake machine sets, handed to the child as they stand.
constexpr const char* kMachineVariables[] = {"APPDATA",    "LOCALAPPDATA",       "USERPROFILE", "ProgramFiles",
                                             "ProgramData", "ProgramFiles(x86)", "PATH"};

ordered_json config_to_json(const platform::Config& c) {
    return {{"program_version", c.program_version},
            {"user_agent", c.user_agent},
            {"release_repository", c.release_repository},
            {"release_host", c.release_host},
            {"pack_manifest_url", c.pack_manifest_url},
            {"pack_access_token", c.pack_access_token},
            {"default_server_host", c.default_server_host},
            {"default_server_port", c.default_server_port},
            {"manifest_public_key", c.manifest_public_key},
            {"fabric_meta_host", c.fabric_meta_host},
            {"fallback_minecraft_version", c.fallback_minecraft_version},
            {"fallback_fabric_version", c.fallback_fabric_version},
            {"prism_download_page", c.prism_download_page},
            {"official_download_page", c.official_download_page},
            {"curseforge_download_page", c.curseforge_download_page},
            {"ca_bundle", c.ca_bundle}};
}

platform::Config config_from_json(const ordered_json& j) {
    platform::Config c = platform::builtin_config();
    c.program_version = j["program_version"];
    c.user_agent = j["user_agent"];
    c.release_repository = j["release_repository"];
    c.release_host = j["release_host"];
    c.pack_manifest_url = j["pack_manifest_url"];
    c.pack_access_token = j["pack_access_token"];
    c.default_server_host = j["default_server_host"];
    c.default_server_port = j["default_server_port"];
    c.manifest_public_key = j["manifest_public_key"];
    c.fabric_meta_host = j["fabric_meta_host"];
    c.fallback_minecraft_version = j["fallback_minecraft_version"];
    c.fallback_fabric_version = j["fallback_fabric_version"];
    c.prism_download_page = j["prism_download_page"];
    c.official_download_page = j["official_download_page"];
    c.curseforge_download_page = j["curseforge_download_page"];
    c.ca_bundle = j["ca_bundle"];
    return c;
}

// ---- the child ----

int crash_child(const fs::path& spec_file) {
    const auto spec = ordered_json::parse(read_file(spec_file));
    platform::TestPlatform machine;
    for (const auto& [name, value] : spec["env"].items()) machine.set_env(name, value.get<std::string>());
    for (const auto& [letter, root] : spec["drives"].items()) machine.set_drive(letter[0], root.get<std::string>());
    const long kill_at = spec["kill_at"];
    // Counted from the pack install's worker threads too.
    std::atomic<long> steps = 0;
    machine.on_disk_change = [&] {
        if (++steps == kill_at) end_at_kill_point();
    };
    platform::ScopedPlatform scope(machine);
    platform::ScopedConfig config(config_from_json(spec["config"]));
    const fs::path data_dir = spec["data_dir"].get<std::string>();
    const auto settings = records::load_settings_file(spec["settings_dir"].get<std::string>());

    Result<> done;
    if (spec["run"] == "prepare") {
        auto prepared = bridge::prepare_instance(data_dir, settings, false, {});
        if (!prepared) done = fail(prepared.error());
    } else {
        done = records::save_settings_file(settings, data_dir);
    }
    write_file(spec["steps_file"].get<std::string>(), std::to_string(steps.load()));
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().one_line().c_str());
        return 2;
    }
    return 0;
}

// ---- the parent ----

// Every file below a folder by relative path, with the times that JSON files carry (written at
// the moment of each run) blanked out, so runs compare by what they mean to write.
using Tree = std::map<std::string, std::string>;

Tree read_tree(const fs::path& root) {
    static const std::regex kTime(R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z")");
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file(/*follows no link*/) || it->is_symlink()) continue;
        std::string content = read_file(it->path());
        if (it->path().extension() == ".json") content = std::regex_replace(content, kTime, "\"<time>\"");
        tree[fs::relative(it->path(), root).generic_string()] = std::move(content);
    }
    return tree;
}

bool is_temp(const std::string& relative) {
    return platform::is_temp_file_name(fs::path(relative).filename().string());
}

void copy_contents(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from))
        fs::copy(entry.path(), to / entry.path().filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

void restore(const fs::path& snapshot, const fs::path& root) {
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    copy_contents(snapshot, root);
}

// A killed run's files were last written before the next run's second, as they always are once
// the program has been started again.
void age_temp_files(const fs::path& root) {
    const auto past = fs::file_time_type::clock::now() - std::chrono::seconds(5);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && platform::is_temp_file_name(it->path().filename().string()))
            fs::last_write_time(it->path(), past);
}

// The paths whose content differs between two trees (or that only one holds).
std::vector<std::string> differences(const Tree& a, const Tree& b) {
    std::vector<std::string> out;
    for (const auto& [path, content] : a)
        if (auto it = b.find(path); it == b.end() || it->second != content) out.push_back(path);
    for (const auto& [path, content] : b)
        if (!a.contains(path)) out.push_back(path);
    return out;
}

struct ChildRun {
    ChildEnd end;
    long steps = 0;
};

class CrashRunner {
public:
    CrashRunner(BridgeWorld& world, std::string run) : world_(world), run_(std::move(run)) {
        records::Settings settings = world.settings;
        EXPECT_TRUE(records::save_settings_file(settings, dir_.path()));
    }

    // Runs the child, killed just before its n-th change on disk (never with 0).
    ChildRun run_child(long kill_at) const {
        ordered_json env = ordered_json::object();
        for (const char* name : kMachineVariables)
            if (auto value = platform::platform().env(name)) env[name] = *value;
        ordered_json drives = ordered_json::object();
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            if (auto root = platform::platform().drive_root(letter)) drives[std::string(1, letter)] = root->string();
        const ordered_json spec = {{"env", env},
                                   {"drives", drives},
                                   {"kill_at", kill_at},
                                   {"config", config_to_json(platform::config())},
                                   {"data_dir", world_.data_dir.string()},
                                   {"settings_dir", dir_.path().string()},
                                   {"run", run_},
                                   {"steps_file", (dir_ / "steps").string()}};
        write_file(dir_ / "spec.json", spec.dump());
        fs::remove(dir_ / "steps");

        ChildRun result{.end = run_self({"--crash-child", (dir_ / "spec.json").string()})};
        if (fs::exists(dir_ / "steps")) result.steps = std::stol(read_file(dir_ / "steps"));
        return result;
    }

private:
    BridgeWorld& world_;
    std::string run_;
    TempDir dir_;
};

// What a kill must leave, beyond whole files: checks of the run's own records.
using KillCheck = std::function<void(const Tree& left)>;

struct KillFigures {
    long points = 0;         // the run's changes on disk, a kill point before each
    long tried = 0;          // kill points tried
    long left_partial = 0;   // of those, kills that left a temporary file behind
};

// Kills the run at each of its changes on disk in turn, from the machine's present state, and
// checks the state each kill leaves and the state the next run (`repair`, in this process)
// makes of it. `between` names records (relative to the machine) that a run rewrites on its way, so a kill
// may leave them in a state of their own; `check` judges those.
KillFigures kill_everywhere(BridgeWorld& world, const std::string& run, const std::function<Result<>()>& repair,
                     const KillCheck& check = {}, const std::set<std::string>& between = {}) {
    const fs::path root = world.machine.root();
    TempDir snapshot;
    copy_contents(root, snapshot.path());
    const Tree before = read_tree(root);

    CrashRunner runner(world, run);
    const ChildRun reference = runner.run_child(0);
    EXPECT_TRUE(reference.end.succeeded) << "the uninterrupted run failed: " << reference.end.how;
    const Tree after = read_tree(root);
    EXPECT_FALSE(differences(before, after).empty()) << "the run changed nothing";
    EXPECT_GT(reference.steps, 0);
    KillFigures figures{.points = reference.steps};

    for (long n : kill_points(reference.steps)) {
        SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(reference.steps));
        restore(snapshot.path(), root);
        const ChildRun killed = runner.run_child(n);
        if (!killed.end.killed) {
            ADD_FAILURE() << "the run was not killed (" << killed.end.how << ")";
            break;
        }
        const Tree left = read_tree(root);
        ++figures.tried;
        if (std::ranges::any_of(left, [](const auto& entry) { return is_temp(entry.first); })) ++figures.left_partial;
        for (const auto& [path, content] : left) {
            if (is_temp(path) || between.contains(path)) continue;
            auto old_one = before.find(path);
            auto new_one = after.find(path);
            bool whole = (old_one != before.end() && old_one->second == content) ||
                         (new_one != after.end() && new_one->second == content);
            EXPECT_TRUE(whole) << path << " is neither as before the run nor as after it";
            if (path.ends_with(".json")) {
                EXPECT_TRUE(ordered_json::accept(content)) << path << " does not read";
            }
        }
        if (check) check(left);

        age_temp_files(root);
        auto repaired = repair();
        if (!repaired) {
            ADD_FAILURE() << "the next run failed: " << repaired.error().one_line();
            break;
        }
        const Tree fixed = read_tree(root);
        EXPECT_THAT(differences(fixed, after), testing::IsEmpty()) << "the next run did not put everything right";
        for (const auto& [path, content] : fixed) EXPECT_FALSE(is_temp(path)) << path << " stayed behind";
        if (::testing::Test::HasFailure()) break;  // one broken kill point tells enough
    }
    restore(snapshot.path(), root);
    std::printf("%ld kill points, %ld tried, %ld of those left a temporary file\n", figures.points, figures.tried,
                figures.left_partial);
    return figures;
}

// A pack whose second revision changes every kind of entry: a mod kept with new bytes, one
// dropped, a large one (several writes) and a small one added, a new resource pack, a managed
// file changed, one dropped and one added, a default-once file the user already has, and new
// game versions.
void publish_first(BridgeWorld& w) {
    auto& m = w.pack.manifest;
    m["mods"] = ordered_json::array();
    m["files"] = ordered_json::array();
    w.pack.add_mod("keep.jar", "keep 1");
    w.pack.add_mod("dropped.jar", "dropped");
    w.pack.set_resource_pack("resource pack 1");
    w.pack.add_file("config/wyvern.toml", "a = 1");
    w.pack.add_file("config/old.toml", "old");
    w.pack.add_file("config/defaults.txt", "defaults 1", "default_once");
    w.pack.publish();
}

// Returns the pack's files in the game folder as the second revision has them.
Tree publish_second(BridgeWorld& w, bool files_too) {
    auto& m = w.pack.manifest;
    m["revision"] = 2;
    m["minecraft"] = "1.21.5";
    m["fabric"] = "0.16.14";
    if (files_too) {
        m["mods"] = ordered_json::array();
        m["files"] = ordered_json::array();
        w.pack.add_mod("keep.jar", "keep 2");
        w.pack.add_mod("large.jar", HttpsServer::pattern_bytes(600 * 1024));
        w.pack.add_mod("added.jar", "added");
        w.pack.set_resource_pack("resource pack 2");
        w.pack.add_file("config/wyvern.toml", "a = 2");
        w.pack.add_file("config/new.toml", "new");
        w.pack.add_file("config/defaults.txt", "defaults 2", "default_once");
    }
    w.pack.publish();
    if (!files_too)
        return {{"mods/keep.jar", "keep 1"},
                {"mods/dropped.jar", "dropped"},
                {"wyvernholme-pack/server-pack.zip", "resource pack 1"},
                {"config/wyvern.toml", "a = 1"},
                {"config/old.toml", "old"}};
    return {{"mods/keep.jar", "keep 2"},
            {"mods/large.jar", HttpsServer::pattern_bytes(600 * 1024)},
            {"mods/added.jar", "added"},
            {"wyvernholme-pack/server-pack.zip", "resource pack 2"},
            {"config/wyvern.toml", "a = 2"},
            {"config/new.toml", "new"}};
}

void serve_fabric_profiles(BridgeWorld& w) {
    w.server.serve("/v2/versions/loader/1.21.5/0.16.14/profile/json",
                   R"({"id": "fabric-loader-0.16.14-1.21.5", "inheritsFrom": "1.21.5", "mainClass": "K"})");
}

Result<> prepare(BridgeWorld& w) {
    auto prepared = bridge::prepare_instance(w.data_dir, w.settings, false, {});
    if (!prepared) return fail(prepared.error());
    return {};
}

fs::path game_dir_of(BridgeWorld& w) {
    auto lock = bridge::game_lock_path(w.data_dir, w.settings, bridge::detect_launchers(w.settings));
    return lock ? lock->parent_path().parent_path() : fs::path();
}

// The pack's own records after a kill: they read, "installed-pack" names the new revision only
// once every file of it is in place, and every managed file in the game folder is on record, so
// a later run can remove it.
KillCheck pack_records_check(BridgeWorld& w, const Tree& second_revision_files) {
    const fs::path data = w.data_dir;
    const std::string game = fs::relative(game_dir_of(w), w.machine.root()).generic_string();
    return [=](const Tree& left) {
        if (auto text = files::read_file_or_none(data / "managed-files.json")) {
            const auto j = ordered_json::parse(*text, nullptr, false);
            EXPECT_TRUE(j.is_array() && std::ranges::all_of(j, [](const auto& e) { return e.is_string(); }))
                << "managed-files.json does not read";
        }
        const auto revision = pack::read_installed_revision(data);
        EXPECT_TRUE(revision == 1 || revision == 2) << "installed-pack reads " << revision;
        if (fs::exists(data / "pack.json")) {
            auto cached = pack::load_cached_pack(data);
            EXPECT_TRUE(cached && *cached) << "pack.json does not read";
        }
        const auto managed = pack::read_managed_files(data);
        for (const char* path : {"config/wyvern.toml", "config/old.toml", "config/new.toml"}) {
            if (left.contains(game + "/" + path)) {
                EXPECT_TRUE(managed.contains(path)) << path << " is not on record";
            }
        }
        if (revision == 2) {
            for (const auto& [path, content] : second_revision_files) {
                auto it = left.find(game + "/" + path);
                EXPECT_TRUE(it != left.end() && it->second == content) << "installed-pack says 2 without " << path;
            }
        }
    };
}

// Kills a preparation (pack refresh, install, client state, the bridge's files) everywhere;
// "managed-files.json" is rewritten on the way, so the pack check judges it.
KillFigures kill_preparation_everywhere(BridgeWorld& w, const Tree& second_revision_files) {
    return kill_everywhere(w, "prepare", [&] { return prepare(w); }, pack_records_check(w, second_revision_files),
                           {fs::relative(w.data_dir / "managed-files.json", w.machine.root()).generic_string()});
}

// One preparation a bridge: into Prism Launcher with a second revision that changes every
// file; into the official launcher and CurseForge with new game versions only, so the kills land
// mostly in their own files (profiles and version file; instance record and list), each beside
// another program's entries.
struct BridgeCase {
    const char* name;
    std::function<std::unique_ptr<FakeExe>(BridgeWorld&)> add_bridge;
    bool files_too;
    long min_points;
};

void PrintTo(const BridgeCase& c, std::ostream* out) { *out << c.name; }

class CrashConsistencyOfPreparation : public testing::TestWithParam<BridgeCase> {};

TEST_P(CrashConsistencyOfPreparation, EveryKillLeavesWholeFilesAndTheNextRunPutsThemRight) {
    const BridgeCase& c = GetParam();
    BridgeWorld w;
    const auto bridge = c.add_bridge(w);
    publish_first(w);
    serve_fabric_profiles(w);
    ASSERT_TRUE(prepare(w));
    const fs::path game = game_dir_of(w);
    write_file(game / "mods" / "notes.txt", "the user's");
    write_file(game / "config" / "user.toml", "the user's");
    write_file(game / "config" / "defaults.txt", "the user's defaults");
    const Tree second = publish_second(w, c.files_too);

    const auto figures = kill_preparation_everywhere(w, second);
    EXPECT_GT(figures.points, c.min_points);
    // Of the kill points tried, as many in proportion as when all are.
    EXPECT_GT(figures.left_partial, c.min_points / 2 * figures.tried / std::max(figures.points, 1L));
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, CrashConsistencyOfPreparation,
    testing::Values(
        BridgeCase{"PrismWithEveryKindOfFileChange", [](BridgeWorld& w) { return w.add_prism(false); }, true, 60},
        BridgeCase{"OfficialLauncher",
                   [](BridgeWorld& w) {
                       auto exe = w.add_official_desktop();
                       w.settings.preferred_launcher = LauncherKind::Official;
                       write_file(w.minecraft_dir() / "launcher_profiles_microsoft_store.json",
                                  R"({"profiles": {"theirs": {"name": "Theirs", "type": "custom"}}})");
                       return exe;
                   },
                   false, 20},
        BridgeCase{"CurseForge",
                   [](BridgeWorld& w) {
                       auto exe = w.add_curseforge();
                       w.settings.preferred_launcher = LauncherKind::CurseForge;
                       w.machine.add_drive('D');
                       write_file(w.curseforge_list(),
                                  R"([{"guid": "theirs", "installPath": "D:\\Games\\Theirs\\", "name": "Theirs"}])");
                       return exe;
                   },
                   false, 20}),
    [](const testing::TestParamInfo<BridgeCase>& info) { return std::string(info.param.name); });

TEST(CrashConsistency, SettingsSave) {
    BridgeWorld w;
    auto prism = w.add_prism(false);
    publish_first(w);
    ASSERT_TRUE(prepare(w));
    ASSERT_TRUE(records::save_settings_file(w.settings, w.data_dir));
    // Nothing the install writes depends on these.
    w.settings.language = records::Language::English;
    w.settings.optional_mods["shaders"] = true;

    // The next save, then the next install, which clears the data folder of what killed runs
    // left there.
    const auto figures = kill_everywhere(w, "save-settings", [&]() -> Result<> {
        if (auto saved = records::save_settings_file(w.settings, w.data_dir); !saved) return saved;
        return prepare(w);
    });
    EXPECT_EQ(figures.points, 4);  // the temporary file made, written, flushed, renamed
    EXPECT_EQ(figures.tried, 4);
    EXPECT_EQ(figures.left_partial, 3);
}

}  // namespace
}  // namespace wyvern::test

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--crash-child") return wyvern::test::crash_child(argv[2]);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
