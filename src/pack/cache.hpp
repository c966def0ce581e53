#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "files/http.hpp"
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

// Puts one pack file at the entry `name` of `folder` through the content-addressed cache
// (entries named by their SHA-256): a target already right is left alone, a right cache entry
// is copied, anything else is downloaded into the cache first. Whatever lands at the target has
// been verified; a link at the target is replaced, never written through. `repair` skips both
// checks and always downloads anew.
Result<> install_file_via_cache(files::HttpAgent& agent, const platform::RealFolder& cache,
                                const platform::RealFolder& folder, std::string_view name, std::string_view url,
                                std::uint64_t size, std::string_view sha256, std::optional<std::string_view> sha1,
                                const std::optional<files::Authorization>& auth, bool repair);

}  // namespace wyvern::pack
