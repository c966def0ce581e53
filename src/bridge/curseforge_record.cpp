#include "bridge/curseforge_record.hpp"

#include "files/fs_helpers.hpp"
#include "platform/text.hpp"
#include "prism/instance_files.hpp"
#include "prism/utf8.hpp"

namespace wyvern::bridge {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// The Fabric project's artifact repository, which serves the loader jar.
constexpr std::string_view kFabricMavenHost = "maven.fabricmc.net";
// CurseForge's "never" date: no zone and no fraction.
constexpr std::string_view kNever = "0001-01-01T00:00:00";

const ordered_json* old_member(const std::optional<ordered_json>& old_record, const char* key) {
    if (!old_record || !old_record->is_object()) return nullptr;
    auto it = old_record->find(key);
    return it == old_record->end() ? nullptr : &*it;
}

ordered_json kept_string(const ordered_json* old, std::string_view otherwise) {
    if (old && old->is_string()) return *old;
    return std::string(otherwise);
}

// A whole non-negative number written without fraction or exponent.
ordered_json kept_count(const ordered_json* old) {
    if (old && old->is_number_unsigned()) return *old;
    if (old && old->is_number_integer() && old->get<std::int64_t>() >= 0) return *old;
    return 0;
}

}  // namespace

std::string curseforge_install_path(const fs::path& instance_dir) {
    std::string text = prism::utf8_lossy(platform::utf8_of(instance_dir));
    if (text.empty() || text.back() != '\\') text += '\\';
    return text;
}

ordered_json build_curseforge_instance_json(const std::optional<ordered_json>& old_record, const fs::path& instance_dir,
                                            std::string_view display_name, std::string_view mc,
                                            std::string_view loader, std::string_view version_json,
                                            std::uint32_t memory_gb, const std::optional<fs::path>& server_pack,
                                            const std::optional<std::string>& server_address) {
    const std::string install_path = curseforge_install_path(instance_dir);

    const ordered_json guid = kept_string(old_member(old_record, "guid"), kCurseForgeInstanceGuid);
    const ordered_json* old_install_date = old_member(old_record, "installDate");
    const ordered_json install_date = old_install_date && old_install_date->is_string()
                                          ? *old_install_date
                                          : ordered_json(files::format_utc_now());
    const ordered_json last_played = kept_string(old_member(old_record, "lastPlayed"), kNever);
    const ordered_json played_count = kept_count(old_member(old_record, "playedCount"));
    const ordered_json time_played = kept_count(old_member(old_record, "timePlayed"));

    const std::string properties = prism::build_jvm_properties(server_pack, server_address);
    const ordered_json java_args = properties.empty() ? ordered_json(nullptr) : ordered_json(properties);

    const std::string loader_text(loader);
    const std::string mc_text(mc);

    ordered_json mod_loader = ordered_json::object();
    mod_loader["forgeVersion"] = loader_text;
    mod_loader["name"] = "fabric-" + loader_text + "-" + mc_text;
    mod_loader["type"] = 4;
    mod_loader["downloadUrl"] = "https://" + std::string(kFabricMavenHost) + "/net/fabricmc/fabric-loader/" +
                                loader_text + "/fabric-loader-" + loader_text + ".jar";
    mod_loader["filename"] = "fabric-loader-" + loader_text + ".jar";
    mod_loader["installMethod"] = 4;
    mod_loader["latest"] = false;
    mod_loader["recommended"] = true;
    mod_loader["versionJson"] = std::string(version_json);
    // "{0}" is CurseForge's own placeholder and stays as written.
    mod_loader["librariesInstallLocation"] = "{0}libraries/net/fabricmc/fabric-loader/" + loader_text;
    mod_loader["minecraftVersion"] = mc_text;

    ordered_json sync = ordered_json::object();
    sync["PreferenceEnabled"] = false;
    sync["PreferenceAutoSync"] = true;
    sync["PreferenceAutoDelete"] = false;
    sync["PreferenceBackupSavedVariables"] = false;
    sync["GameInstanceGuid"] = "00000000-0000-0000-0000-000000000000";
    sync["SyncProfileID"] = 0;
    sync["SavedVariablesProfile"] = nullptr;
    sync["LastSyncDate"] = kNever;

    ordered_json record = ordered_json::object();
    record["baseModLoader"] = std::move(mod_loader);
    record["isUnlocked"] = true;
    record["javaArgsOverride"] = java_args;
    record["lastPlayed"] = last_played;
    record["playedCount"] = played_count;
    record["timePlayed"] = time_played;
    record["manifest"] = nullptr;
    record["fileDate"] = kNever;
    record["installedModpack"] = nullptr;
    record["projectID"] = 0;
    record["fileID"] = 0;
    record["customAuthor"] = nullptr;
    record["modpackOverrides"] = nullptr;
    record["isMemoryOverride"] = true;
    record["allocatedMemory"] = static_cast<std::uint64_t>(memory_gb) * 1024;
    record["profileImagePath"] = nullptr;
    record["groupId"] = nullptr;
    record["isVanilla"] = false;
    record["guid"] = guid;
    record["gameTypeID"] = 432;
    record["installPath"] = install_path;
    record["name"] = std::string(display_name);
    record["cachedScans"] = nullptr;
    record["isValid"] = true;
    record["lastPreviousMatchUpdate"] = kNever;
    record["lastRefreshAttempt"] = kNever;
    record["isEnabled"] = true;
    record["gameVersion"] = mc_text;
    record["gameVersionFlavor"] = nullptr;
    record["gameVersionTypeId"] = nullptr;
    record["preferenceAlternateFile"] = false;
    record["preferenceAutoInstallUpdates"] = false;
    record["preferenceDeleteOrphanedDependencies"] = false;
    record["preferenceDeleteSavedVariables"] = false;
    record["preferenceReleaseType"] = 1;
    record["preferenceModdingFolderPath"] = nullptr;
    record["syncProfile"] = std::move(sync);
    record["installDate"] = install_date;
    record["installedAddons"] = ordered_json::array();
    record["installedGamePrerequisites"] = nullptr;
    record["wasNameManuallyChanged"] = false;
    record["wasGameVersionTypeIdManuallyChanged"] = false;
    return record;
}

}  // namespace wyvern::bridge
