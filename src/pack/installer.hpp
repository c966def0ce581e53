#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "pack/progress.hpp"
#include "platform/error.hpp"
#include "records/pack.hpp"
#include "records/settings.hpp"

namespace wyvern::pack {

// Makes the game folder match the pack: the selected mods (other jars in "mods" removed), the
// resource pack and the extra files through the download cache, stale managed files removed,
// and "installed-pack" written last. Returns the server pack path (the resource pack's place
// in the game folder), none when the pack has no resource pack. A failure leaves
// "installed-pack" and "managed-files.json" as they were.
Result<std::optional<std::filesystem::path>> install_pack(const records::Pack& pack,
                                                          const std::filesystem::path& data_dir,
                                                          const std::filesystem::path& game_dir,
                                                          const records::Settings& settings, bool repair,
                                                          const ProgressCallback& progress);

// The mods to install, in manifest order: every mod without `optional`, and each optional one
// that the user switched on, or, without a choice for its id, whose default is on.
std::vector<std::reference_wrapper<const records::ModEntry>> select_mods_to_install(
    const std::vector<records::ModEntry>& mods, const records::Settings& settings);

// Every optional mod with its metadata, in manifest order.
std::vector<std::pair<std::reference_wrapper<const records::ModEntry>, std::reference_wrapper<const records::OptionalMeta>>>
collect_optional_mods(const std::vector<records::ModEntry>& mods);

// Whether the last completed install ("installed-pack") is older than the pack; a missing or
// unreadable record counts as revision 0. Never fails.
bool installed_pack_is_older(const records::Pack& pack, const std::filesystem::path& data_dir);

// The revision in "installed-pack", 0 when missing or not a number.
std::uint64_t read_installed_revision(const std::filesystem::path& data_dir);

void report_resource_pack_progress(const ProgressCallback& progress, std::size_t item, std::size_t total);

// The item's context over an extra file's failed install: "No se pudo copiar …" for
// "default_once", "No se pudo sincronizar …" for "managed". Success passes through.
Result<> context_copy_failed(Result<> result, const records::ExtraFile& file);
Result<> context_sync_failed(Result<> result, const records::ExtraFile& file);

}  // namespace wyvern::pack
