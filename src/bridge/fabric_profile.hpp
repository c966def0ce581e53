#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"

namespace wyvern::bridge {

inline constexpr std::size_t kFabricProfileSizeCap = 524'288;

// A Minecraft or Fabric loader version as it may appear in a file name or URL path: 1 to 64 of
// [A-Za-z0-9+._-], and never "." or "..", which would name a folder or its parent.
bool is_valid_version_text(std::string_view version);

// The Fabric loader's launcher profile for a version pair, kept whole and in its key order; "id"
// and "mainClass" are strings in it. Fetched once from the Fabric metadata host, then served
// from the data folder's "cache".
Result<nlohmann::ordered_json> fetch_fabric_profile(const std::filesystem::path& data_dir,
                                                    std::string_view minecraft_version,
                                                    std::string_view loader_version);

}  // namespace wyvern::bridge
