#include "pack/managed_files.hpp"

#include <nlohmann/json.hpp>

#include "files/fs_helpers.hpp"
#include "files/manifest_path.hpp"
#include "pack/validate.hpp"
#include "records/json_reader.hpp"

namespace wyvern::pack {
namespace fs = std::filesystem;

namespace {

std::optional<ManagedSet> parse_string_array(std::string_view text) {
    records::json::Reader reader(text);
    if (!reader.begin_array()) return std::nullopt;
    ManagedSet out;
    for (bool first = true;; first = false) {
        auto more = reader.next_element(first);
        if (!more) return std::nullopt;
        if (!*more) break;
        auto value = reader.read_string();
        if (!value) return std::nullopt;
        out.insert(std::move(*value));
    }
    if (!reader.finish()) return std::nullopt;
    return out;
}

std::error_code remove_plain(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    return ec;
}

}  // namespace

ManagedSet read_managed_files(const fs::path& data_dir) {
    auto text = files::read_file_or_none(data_dir / "managed-files.json");
    if (!text) return {};
    // The reader checks UTF-8 along the way.
    return parse_string_array(*text).value_or(ManagedSet{});
}

Result<> reconcile_managed_files(const fs::path& data_dir, const fs::path& game_dir, const ManagedSet& managed) {
    return reconcile_managed_files(data_dir, game_dir, managed, remove_plain);
}

Result<> reconcile_managed_files(const fs::path& data_dir, const fs::path& game_dir, const ManagedSet& managed,
                                 const RemoveFile& remove_file) {
    ManagedSet saved = managed;
    for (const auto& text : read_managed_files(data_dir)) {
        if (managed.contains(text)) continue;
        auto relative = files::validate_manifest_path(text, kExtraFileRoots);
        if (!relative) continue;
        auto path = game_dir / *relative;
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;  // follows a link: a link to a file counts
        // Forgetting a file we failed to delete would leave it in the game folder for good.
        if (remove_file(path)) saved.insert(text);
    }
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const auto& text : saved) document.push_back(text);
    return files::write_json_atomic(data_dir / "managed-files.json", document);
}

Result<> write_client_state(const fs::path& game_dir, std::string_view launcher_version, std::uint64_t pack_revision,
                            const std::optional<std::string>& resource_pack_sha1) {
    nlohmann::ordered_json document;
    document["launcher_version"] = std::string(launcher_version);
    document["pack_revision"] = pack_revision;
    document["pack_sha1"] = resource_pack_sha1.value_or("");
    return files::write_json_atomic(game_dir / "wyvernholme-pack" / "client-state.json", document);
}

}  // namespace wyvern::pack
