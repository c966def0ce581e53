#pragma once

#include <filesystem>
#include <optional>

#include "platform/error.hpp"
#include "records/pack.hpp"

namespace wyvern::pack {

// The stored "pack.json", verified and validated again; none when it cannot be opened.
Result<std::optional<records::Pack>> load_cached_pack(const std::filesystem::path& data_dir);

// Fetches the pack manifest, validates it and stores it as "pack.json" unless the stored one
// has a higher revision (then the stored pack is returned). Runs under `pack_refresh_lock`.
Result<std::optional<records::Pack>> refresh_pack_manifest(const std::filesystem::path& data_dir);

}  // namespace wyvern::pack
