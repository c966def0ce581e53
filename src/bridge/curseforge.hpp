#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/detection.hpp"
#include "platform/error.hpp"
#include "records/settings.hpp"

namespace wyvern::bridge {

// The folder of an instance of ours among CurseForge's instances.
std::filesystem::path curseforge_instance_dir(const CurseForgeInstall& curseforge, std::string_view instance_name);

// CurseForge's own instance list: root, "agent", "GameInstances", "MinecraftGameInstance.json".
std::filesystem::path curseforge_game_instances_path(const std::filesystem::path& root);

// Reads the instance list strictly: none when there is no such file; an I/O error, or
// "MinecraftGameInstance.json de CurseForge contiene JSON inválido" over the parser's message
// (also for a document that is not an array). On any error the caller leaves the file alone.
Result<std::optional<nlohmann::ordered_json>> read_curseforge_game_instances(const std::filesystem::path& list_file);

// Replaces the first element that matches `entry` (same string `guid`, else an `installPath`
// with the same install key) in its place, or appends `entry`. Every other element stays.
void upsert_game_instance(nlohmann::ordered_json& list, const nlohmann::ordered_json& entry);

// Adds or replaces `entry` in the list file and writes the list back.
Result<> upsert_curseforge_game_instance(const std::filesystem::path& list_file, const nlohmann::ordered_json& entry);

// Whether an instance folder holds our record: a "minecraftinstance.json" whose "name" is
// `display_name`.
bool holds_our_curseforge_instance(const std::filesystem::path& instance_dir, std::string_view display_name);

// True when the list element belongs to another instance: neither our fixed guid nor the given
// install key.
bool keep_foreign_curseforge_instance(const nlohmann::ordered_json& element, std::string_view install_key);

// The instance folder, "minecraftinstance.json" rebuilt, and our entry in the instance list.
Result<> install_curseforge(const CurseForgeInstall& curseforge, const std::filesystem::path& data_dir,
                            std::string_view instance_name, std::string_view display_name,
                            std::string_view minecraft_version, std::string_view loader_version,
                            const records::Settings& settings,
                            const std::optional<std::filesystem::path>& server_pack,
                            const std::optional<std::string>& server_address);

}  // namespace wyvern::bridge
