#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/error.hpp"
#include "platform/real_folder.hpp"
#include "platform/temp_file.hpp"

namespace wyvern::pack {

// Manifest path texts, exactly as the manifest writes them, in byte order.
using ManagedSet = std::set<std::string>;

// Deletes the game folder's files that the last completed install managed and the new set no
// longer lists, then saves the new set as "managed-files.json" in the data folder. Nothing is
// deleted through a link below the game folder. A stale file that could not be deleted stays in
// the saved set, so the next run tries again.
Result<> reconcile_managed_files(const std::filesystem::path& data_dir, const std::filesystem::path& game_dir,
                                 const ManagedSet& managed);

// The same with the file deletion supplied (an entry of an open folder), so a failing
// deletion can be staged.
using RemoveFile = std::function<std::error_code(const platform::RealFolder& folder, const std::string& name)>;
Result<> reconcile_managed_files(const std::filesystem::path& data_dir, const std::filesystem::path& game_dir,
                                 const ManagedSet& managed, const RemoveFile& remove_file);

// The same for an install that holds the saved set already (`saved`: what "managed-files.json"
// says) and may have made the new set's record ahead: `ready`, a flushed temporary file in the
// data folder holding managed_files_text(managed), is renamed into place when no stale file
// stays on record; otherwise the set is written anew. Without `remove_file`, files are deleted
// plainly.
Result<> reconcile_managed_files(const platform::RealFolder& data, const std::filesystem::path& game_dir,
                                 const ManagedSet& saved, const ManagedSet& managed,
                                 std::optional<platform::TempFile> ready, const RemoveFile& remove_file = {});

// The text of "managed-files.json" for a set.
Result<std::string> managed_files_text(const ManagedSet& managed);

// Saves `managed` as "managed-files.json" in the data folder.
Result<> save_managed_files(const std::filesystem::path& data_dir, const ManagedSet& managed);

// "managed-files.json" read leniently: anything but a JSON array of strings is the empty set.
ManagedSet read_managed_files(const std::filesystem::path& data_dir);
// The same, unless the file holds exactly `text_of`, a set's text as managed_files_text() makes
// it: then none, for that set is what the file says (and nothing needs reading).
std::optional<ManagedSet> read_managed_files_unless(const std::filesystem::path& data_dir, std::string_view text_of);

// "wyvernholme-pack/client-state.json" in the game folder, for the game-side mod.
Result<> write_client_state(const std::filesystem::path& game_dir, std::string_view launcher_version,
                            std::uint64_t pack_revision, const std::optional<std::string>& resource_pack_sha1);

}  // namespace wyvern::pack
