#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/error.hpp"
#include "platform/real_folder.hpp"

namespace wyvern::pack {

// True when `name` in `folder` is a plain file (not a link, not a folder) of exactly `size`
// bytes whose SHA-256 is `sha256` (lower-case hexadecimal). A missing entry is false; other
// metadata, open and read failures are errors.
Result<bool> file_matches(const platform::RealFolder& folder, std::string_view name, std::uint64_t size,
                          std::string_view sha256);
// The same for a path, whose folder is reached as the system reaches any path.
Result<bool> file_matches(const std::filesystem::path& path, std::uint64_t size, std::string_view sha256);

}  // namespace wyvern::pack
