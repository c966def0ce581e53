#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wyvern::bridge {

// The `guid` of our CurseForge instance unless CurseForge gave it another; uninstall also
// recognises our entry in CurseForge's instance list by it.
inline constexpr std::string_view kCurseForgeInstanceGuid = "d8e4b50e-534d-5000-8000-77797665726e";

// The instance folder as CurseForge writes it in `installPath`: ending in one backslash.
std::string curseforge_install_path(const std::filesystem::path& instance_dir);

// The whole "minecraftinstance.json" of our instance. Of `old_record` (the previous file's
// top-level object) only the five values CurseForge keeps for an instance it knows survive:
// guid, installDate, lastPlayed, playedCount and timePlayed.
nlohmann::ordered_json build_curseforge_instance_json(const std::optional<nlohmann::ordered_json>& old_record,
                                                      const std::filesystem::path& instance_dir,
                                                      std::string_view display_name, std::string_view mc,
                                                      std::string_view loader, std::string_view version_json,
                                                      std::uint32_t memory_gb,
                                                      const std::optional<std::filesystem::path>& server_pack,
                                                      const std::optional<std::string>& server_address);

}  // namespace wyvern::bridge
