#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "prism/discovery.hpp"
#include "records/settings.hpp"

namespace wyvern::prism {

inline constexpr std::string_view kIconKey = "wyvernholme";

// A folder setting of "prismlauncher.cfg" in the data folder ("InstanceDir", "IconsDir"); a
// relative value lies below the data folder. None when the file or the key gives nothing.
std::optional<std::filesystem::path> read_prism_cfg_path(const std::filesystem::path& data_dir, std::string_view key);
// The raw value of `key` in the text of "prismlauncher.cfg", before it becomes a path.
std::optional<std::string> prism_cfg_value(std::string_view cfg_text, std::string_view key);

std::filesystem::path prism_instances_dir(const PrismInstall& prism);
std::filesystem::path prism_instance_dir(const PrismInstall& prism, std::string_view instance_name);
bool prism_instance_exists(const PrismInstall& prism, std::string_view instance_name);
std::filesystem::path prism_latest_log_path(const PrismInstall& prism, std::string_view instance_name);

// The Java system properties every bridge passes to the game.
std::string build_jvm_properties(const std::optional<std::filesystem::path>& server_pack,
                                 const std::optional<std::string>& server_address);
// The properties text as the value of "JvmArgs" in "instance.cfg".
std::string jvm_args_ini_value(std::string_view properties);

// The picture written into Prism Launcher's icon folder.
std::span<const unsigned char> prism_icon_png();
Result<> install_prism_icon(const PrismInstall& prism);

// "mmc-pack.json": Minecraft, the intermediary mappings and the Fabric loader.
nlohmann::ordered_json build_mmc_pack(std::string_view minecraft_version, std::string_view loader_version);
// Whether an existing "mmc-pack.json" text already names both versions (then it is kept).
bool mmc_pack_matches(std::string_view text, std::string_view minecraft_version, std::string_view loader_version);

// Whether an instance folder holds what we write there: an "instance.cfg" whose "name" is
// `display_name` and an "mmc-pack.json" with Minecraft and the Fabric loader.
bool holds_our_prism_instance(const std::filesystem::path& instance_dir, std::string_view display_name);

// Our keys of "[General]" in "instance.cfg", ordered by key in byte order.
using InstanceKeys = std::map<std::string, std::string>;
InstanceKeys instance_cfg_keys(std::string_view display_name, std::uint32_t memory_gb, std::string_view jvm_properties);
// The text of a new "instance.cfg" / of an existing one with our keys merged in.
std::string new_instance_cfg(InstanceKeys keys);
std::string merge_instance_cfg(std::string_view existing, InstanceKeys keys);

Result<> write_prism_instance(const std::filesystem::path& instance_dir, std::string_view display_name,
                              std::string_view minecraft_version, std::string_view loader_version,
                              const records::Settings& settings, const std::optional<std::filesystem::path>& server_pack,
                              const std::optional<std::string>& server_address);

// Makes a running Prism Launcher rescan the folder by creating and deleting a marker file.
void poke_instances_folder(const std::filesystem::path& folder);

}  // namespace wyvern::prism
