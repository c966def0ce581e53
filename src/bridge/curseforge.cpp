#include "bridge/curseforge.hpp"

#include <system_error>

#include "bridge/curseforge_record.hpp"
#include "bridge/fabric_profile.hpp"
#include "bridge/official.hpp"
#include "files/fs_helpers.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"
#include "prism/utf8.hpp"

namespace wyvern::bridge {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

std::string string_member(const ordered_json& element, const char* key) {
    if (!element.is_object()) return {};
    auto it = element.find(key);
    return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_string_member(const ordered_json& element, const char* key) {
    if (!element.is_object()) return false;
    auto it = element.find(key);
    return it != element.end() && it->is_string();
}

// The previous record, when the file holds a JSON object; anything else is rebuilt from defaults.
std::optional<ordered_json> read_old_record(const fs::path& file) {
    if (!prism::is_regular_file_quiet(file)) return std::nullopt;
    auto text = platform::platform().read_regular_file(file, prism::kCurseForgeRecordCap);
    if (!text) return std::nullopt;
    ordered_json document = ordered_json::parse(*text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    return document;
}

}  // namespace

fs::path curseforge_instance_dir(const CurseForgeInstall& curseforge, std::string_view instance_name) {
    return curseforge.instances_dir / platform::path_from_utf8(instance_name);
}

fs::path curseforge_game_instances_path(const fs::path& root) {
    return root / "agent" / "GameInstances" / "MinecraftGameInstance.json";
}

Result<std::optional<ordered_json>> read_curseforge_game_instances(const fs::path& list_file) {
    constexpr std::string_view kInvalid = "MinecraftGameInstance.json de CurseForge contiene JSON inválido";
    auto list = read_outside_json(list_file, kInvalid, prism::kCurseForgeListCap);
    if (!list) return fail(list.error());
    if (list->has_value() && !(*list)->is_array()) {
        return fail(Error("se esperaba un array JSON").context(std::string(kInvalid)));
    }
    return list;
}

void upsert_game_instance(ordered_json& list, const ordered_json& entry) {
    const std::string guid = string_member(entry, "guid");
    const std::string key = files::normalize_path_for_compare(string_member(entry, "installPath"));
    for (auto& element : list) {
        bool same_guid = has_string_member(element, "guid") && string_member(element, "guid") == guid;
        bool same_path = has_string_member(element, "installPath") &&
                         files::normalize_path_for_compare(string_member(element, "installPath")) == key;
        if (same_guid || same_path) {
            element = entry;
            return;
        }
    }
    list.push_back(entry);
}

Result<> upsert_curseforge_game_instance(const fs::path& list_file, const ordered_json& entry) {
    auto existing = read_curseforge_game_instances(list_file);
    if (!existing) return fail(existing.error());
    ordered_json list = existing->has_value() ? std::move(**existing) : ordered_json::array();
    upsert_game_instance(list, entry);
    return files::write_json_atomic(list_file, list);
}

bool holds_our_curseforge_instance(const fs::path& instance_dir, std::string_view display_name) {
    auto text = platform::platform().read_regular_file(instance_dir / "minecraftinstance.json", prism::kCurseForgeRecordCap);
    if (!text || !prism::is_valid_utf8(*text)) return false;
    const ordered_json record = ordered_json::parse(*text, nullptr, false);
    return has_string_member(record, "name") && string_member(record, "name") == display_name;
}

bool keep_foreign_curseforge_instance(const ordered_json& element, std::string_view install_key) {
    const bool ours_by_guid = string_member(element, "guid") == kCurseForgeInstanceGuid;
    if (!has_string_member(element, "installPath")) return !ours_by_guid;
    return !ours_by_guid &&
           files::normalize_path_for_compare(string_member(element, "installPath")) != install_key;
}

Result<> install_curseforge(const CurseForgeInstall& curseforge, const fs::path& data_dir,
                            std::string_view instance_name, std::string_view display_name,
                            std::string_view minecraft_version, std::string_view loader_version,
                            const records::Settings& settings, const std::optional<fs::path>& server_pack,
                            const std::optional<std::string>& server_address) {
    const fs::path instance_dir = curseforge_instance_dir(curseforge, instance_name);
    std::error_code ec;
    fs::create_directories(instance_dir, ec);
    if (ec) return fail_io(ec);
    fs::create_directories(instance_dir / "mods", ec);
    if (ec) return fail_io(ec);

    auto profile = fetch_fabric_profile(data_dir, minecraft_version, loader_version);
    if (!profile) return fail(profile.error());

    const fs::path record_file = instance_dir / "minecraftinstance.json";
    const ordered_json record =
        build_curseforge_instance_json(read_old_record(record_file), instance_dir, display_name, minecraft_version,
                                       loader_version, profile->dump(), settings.memory_gb, server_pack,
                                       server_address);
    if (auto written = files::write_json_atomic(record_file, record); !written) return written;

    const fs::path list_file = curseforge_game_instances_path(curseforge.root);
    fs::create_directories(list_file.parent_path(), ec);
    if (ec) return fail_io(ec);
    return upsert_curseforge_game_instance(list_file, record);
}

}  // namespace wyvern::bridge
