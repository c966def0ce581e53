// CurseForge's instance list, read by the strict outside-file parse, with our entry put in and
// the list filtered as uninstall does. Putting keeps every other element in its order and
// replaces at most one; the uninstall filter keeps every element that is not ours.
#include <algorithm>

#include "bridge/curseforge.hpp"
#include "bridge/curseforge_record.hpp"
#include "bridge/official.hpp"
#include "files/fs_helpers.hpp"
#include "fuzz.hpp"

using namespace wyvern;
using Json = nlohmann::ordered_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = bridge::parse_outside_json(fuzz::text_of(data, size));
    if (!document || !document->is_array()) return 0;

    auto again = bridge::parse_outside_json(document->dump(2));
    fuzz::require(again.has_value() && *again == *document, "an outside file written back reads back equal");

    const std::string install_path = "C:\\Users\\a\\curseforge\\minecraft\\Instances\\Wyvernholme-SMP\\";
    Json entry = Json::object();
    entry["guid"] = bridge::kCurseForgeInstanceGuid;
    entry["installPath"] = install_path;
    entry["name"] = "Wyvernholme SMP";

    Json list = *document;
    bridge::upsert_game_instance(list, entry);
    const std::size_t before = document->size();
    fuzz::require(list.size() == before || list.size() == before + 1, "putting adds at most one element");
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before; ++i) {
        if (list[i] == (*document)[i]) continue;
        fuzz::require(list[i] == entry, "an element is only ever replaced by our entry");
        ++changed;
    }
    fuzz::require(list.size() == before ? changed <= 1 : changed == 0 && list.back() == entry,
                  "our entry replaces one element or goes last");
    fuzz::require(std::find(list.begin(), list.end(), entry) != list.end(), "our entry is in");

    // Uninstall keeps exactly the elements of the list as it was that are not ours: neither our
    // guid nor our install folder.
    const std::string key = files::normalize_path_for_compare(install_path);
    auto is_ours = [&](const Json& element) {
        auto text = [&](const char* name) -> const std::string* {
            if (!element.is_object()) return nullptr;
            auto it = element.find(name);
            return it != element.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
        };
        const std::string* guid = text("guid");
        const std::string* path = text("installPath");
        return (guid && *guid == bridge::kCurseForgeInstanceGuid) ||
               (path && files::normalize_path_for_compare(*path) == key);
    };
    Json kept = Json::array();
    for (const auto& element : list)
        if (bridge::keep_foreign_curseforge_instance(element, key)) kept.push_back(element);
    Json foreign = Json::array();
    for (const auto& element : *document)
        if (!is_ours(element)) foreign.push_back(element);
    fuzz::require(kept == foreign, "uninstall keeps every other element in its order and none of ours");
    return 0;
}
