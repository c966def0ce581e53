/*
 * Keeps the data folder's record of the files an install placed in the game folder, and brings the
 * game folder in line with a new record. Reconciling reads the previous set, deletes entries the
 * new set drops by way of folders opened below the game folder, and writes the new set plus any
 * entries that could not be deleted, atomically. The overload that takes an open data folder can
 * instead rename an already flushed temporary file into place when nothing is left over.
 * write_client_state separately writes a small JSON state file inside the pack folder of the game
 * folder.
 */
#include "pack/managed_files.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/fs_helpers.hpp"
#include "files/manifest_path.hpp"
#include "pack/validate.hpp"
#include "records/json_reader.hpp"

namespace wyvern::pack {
namespace fs = std::filesystem;

namespace {

// Any reader failure, including at finish, makes the whole parse none; duplicate strings collapse
// in the set, so ["a","b","a"] gives {"a","b"}.
std::optional<ManagedSet> parse_string_array(std::string_view text) {
    records::json::Reader reader(text);
    if (!reader.begin_array()) return std::nullopt;
    ManagedSet out;
    for (bool first = true;; first = false) {
        auto more = reader.next_element(first);
        if (!more) return std::nullopt;
        if (!*more) break;
        auto value = reader.read_string();
        if (!value) return std::nullopt;
        out.insert(std::move(*value));
    }
    if (!reader.finish()) return std::nullopt;
    return out;
}

std::error_code remove_plain(const platform::RealFolder& folder, const std::string& name) {
    return folder.remove_file(name);
}

constexpr std::string_view kManagedFiles = "managed-files.json";

// Deletes one stale managed file; false when it is still there to be tried again later.
bool remove_stale(const Result<platform::RealFolder>& game, const std::string& text, const RemoveFile& remove_file) {
    auto relative = files::validate_manifest_path(text, kExtraFileRoots);
    // Returning true drops the entry from the record, so a text that fails validation is forgotten
    // rather than retried.
    if (!relative) return true;  // never ours to delete
    // A missing game folder means nothing to delete; any other open failure keeps the entry for
    // the next run.
    if (!game) return game.error().is_not_found();
    auto folder = game->open_below(relative->parent_path(), platform::Missing::fail);
    // A folder on the way that is gone holds nothing; one that is not a real folder is never
    // reached through.
    if (!folder) return folder.error().is_not_found();
    const std::string name = platform::utf8_of(relative->filename());
    // A link to a file counts as a file: the link goes, what it points to stays.
    auto target = folder->target_status(name);
    // An entry that cannot be examined, is absent, or is not a file is dropped from the record
    // rather than retried.
    if (!target || !*target || !(*target)->is_file()) return true;
    // A non-zero error code from the deletion keeps the entry on record.
    return !remove_file(*folder, name);
}

// Deletes the files on record in `saved` that `managed` no longer lists; returns those still
// there: forgetting a file we failed to delete would leave it in the game folder for good.
std::vector<std::string> remove_stale_files(const fs::path& game_dir, const ManagedSet& saved,
                                            const ManagedSet& managed, const RemoveFile& remove_file) {
    std::vector<std::string> stale;
    // Both sets are ordered by bytes, as set_difference requires: saved {a,b,c} and managed {b}
    // give stale {a,c}.
    std::ranges::set_difference(saved, managed, std::back_inserter(stale));
    std::vector<std::string> left;
    // Skips opening the game folder when nothing is stale.
    if (stale.empty()) return left;
    // The game folder is opened once for all entries, and an open failure is judged per entry in
    // remove_stale.
    const auto game = platform::RealFolder::open(game_dir, platform::Missing::fail);
    for (auto& text : stale)
        if (!remove_stale(game, text, remove_file)) left.push_back(std::move(text));
    return left;
}

ManagedSet with(ManagedSet managed, std::vector<std::string> more) {
    managed.insert(std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return managed;
}

nlohmann::ordered_json managed_files_document(const ManagedSet& managed) {
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const auto& text : managed) document.push_back(text);
    return document;
}

}  // namespace

Result<std::string> managed_files_text(const ManagedSet& managed) {
    try {
        // dump throws on strings that are not valid UTF-8; that becomes a failed Result instead of
        // escaping.
        return managed_files_document(managed).dump(2);
    } catch (const nlohmann::ordered_json::exception& e) {
        return fail(e.what());
    }
}

ManagedSet read_managed_files(const fs::path& data_dir) {
    return read_managed_files_unless(data_dir, {}).value_or(ManagedSet{});
}

std::optional<ManagedSet> read_managed_files_unless(const fs::path& data_dir, std::string_view text_of) {
    auto text = files::read_file_or_none(data_dir / kManagedFiles);
    // No readable file means the empty set, so no earlier file counts as managed.
    if (!text) return ManagedSet{};
    // An empty `text_of` turns the byte-exact comparison off, which is how read_managed_files
    // calls it.
    if (!text_of.empty() && *text == text_of) return std::nullopt;
    // The reader checks UTF-8 along the way.
    return parse_string_array(*text).value_or(ManagedSet{});
}

Result<> save_managed_files(const fs::path& data_dir, const ManagedSet& managed) {
    return files::write_json_atomic(data_dir / kManagedFiles, managed_files_document(managed));
}

Result<> reconcile_managed_files(const fs::path& data_dir, const fs::path& game_dir, const ManagedSet& managed) {
    return reconcile_managed_files(data_dir, game_dir, managed, remove_plain);
}

Result<> reconcile_managed_files(const fs::path& data_dir, const fs::path& game_dir, const ManagedSet& managed,
                                 const RemoveFile& remove_file) {
    // Because the read is lenient, a damaged record deletes nothing and is replaced by the new
    // set.
    auto left = remove_stale_files(game_dir, read_managed_files(data_dir), managed, remove_file);
    return save_managed_files(data_dir, with(managed, std::move(left)));
}

Result<> reconcile_managed_files(const platform::RealFolder& data, const fs::path& game_dir, const ManagedSet& saved,
                                 const ManagedSet& managed, std::optional<platform::TempFile> ready,
                                 const RemoveFile& remove_file) {
    auto left = remove_stale_files(game_dir, saved, managed, remove_file ? remove_file : RemoveFile(remove_plain));
    // The ready file holds `managed` alone, so it is only correct when no leftovers must be added.
    if (ready && left.empty()) return ready->persist_as(kManagedFiles);
    return files::write_json_atomic(data, kManagedFiles, managed_files_document(with(managed, std::move(left))));
}

Result<> write_client_state(const fs::path& game_dir, std::string_view launcher_version, std::uint64_t pack_revision,
                            const std::optional<std::string>& resource_pack_sha1) {
    // Taken before any work, as the cutoff handed to remove_stale_temp_files.
    const auto started = std::chrono::system_clock::now();
    auto game = platform::RealFolder::open(game_dir);
    if (!game) return fail(game.error());
    auto folder = game->open_below(kPackFolder);
    if (!folder) return fail(folder.error());
    // The cleanup's outcome is not checked, so it never stops the state file being written.
    folder->remove_stale_temp_files(started, platform::TempNaming::ours_and_older);
    nlohmann::ordered_json document;
    document["launcher_version"] = std::string(launcher_version);
    document["pack_revision"] = pack_revision;
    // No resource pack is written as an empty string, keeping the key present.
    document["pack_sha1"] = resource_pack_sha1.value_or("");
    return files::write_json_atomic(*folder, kClientStateFile, document);
}

}  // namespace wyvern::pack
