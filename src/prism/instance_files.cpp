#include "prism/instance_files.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "files/fs_helpers.hpp"
#include "platform/config.hpp"
#include "platform/platform.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"
#include "prism/utf8.hpp"

namespace wyvern::prism {
namespace fs = std::filesystem;
using nlohmann::ordered_json;
using platform::ascii_lower;
using platform::trim_ws;

namespace {

// One pass, so a long value full of matches costs no more than its length.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0;;) {
        std::size_t next = text.find(from, at);
        out.append(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return out;
        out.append(to);
        at = next + from.size();
    }
}

fs::path folder_or_default(const fs::path& data_dir, std::string_view key, std::string_view fallback) {
    if (auto configured = read_prism_cfg_path(data_dir, key)) return *configured;
    return join_windows(data_dir, fallback);
}

std::string key_line(const std::string& key, const std::string& value) { return key + "=" + value; }

bool is_section_header(std::string_view trimmed) { return trimmed.starts_with('[') && trimmed.ends_with(']'); }

Error not_utf8() { return Error::from_errno(EILSEQ); }

}  // namespace

namespace {

// The answer of one line for `key`: none when the line does not carry the key; otherwise the
// value, which is none when empty (and later lines are not looked at then either).
std::optional<std::optional<std::string>> value_on_line(std::string_view line, std::string_view prefix) {
    auto trimmed = trim_ws(line);
    if (!trimmed.starts_with(prefix)) return std::nullopt;
    auto value = trim_ws(trimmed.substr(prefix.size()));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    std::string out = replace_all(value, "\\\\", "\\");
    if (out.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(out));
}

// Feeds the lines of a file to `take` until it says stop; a line holding bytes that are not
// UTF-8 ends the reading as a failure. False when the file cannot be read.
template <class Take>
bool read_lines(const fs::path& path, std::size_t cap, Take take) {
    auto text = platform::platform().read_regular_file(path, cap);
    if (!text) return false;
    for (std::string_view line : split_lines(*text))
        if (!is_valid_utf8(line) || !take(line)) break;
    return true;
}

}  // namespace

std::optional<std::string> prism_cfg_value(std::string_view cfg_text, std::string_view key) {
    const std::string prefix = std::string(key) + "=";
    for (std::size_t start = 0; start < cfg_text.size();) {
        std::size_t end = cfg_text.find('\n', start);
        if (end == std::string_view::npos) end = cfg_text.size();
        if (auto found = value_on_line(cfg_text.substr(start, end - start), prefix)) return *found;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<fs::path> read_prism_cfg_path(const fs::path& data_dir, std::string_view key) {
    // Lines after the one that answers are never looked at.
    const std::string prefix = std::string(key) + "=";
    std::optional<std::string> value;
    bool readable = read_lines(join_windows(data_dir, "prismlauncher.cfg"), kPrismCfgCap, [&](std::string_view line) {
        auto found = value_on_line(line, prefix);
        if (found) value = std::move(*found);
        return !found;
    });
    if (!readable || !value) return std::nullopt;
    if (platform::winpath::is_absolute(*value)) return host_path(*value);  // none when it maps nowhere
    return join_windows(data_dir, *value);
}

fs::path prism_instances_dir(const PrismInstall& prism) {
    return folder_or_default(prism.data_dir, "InstanceDir", "instances");
}

fs::path prism_instance_dir(const PrismInstall& prism, std::string_view instance_name) {
    return prism_instances_dir(prism) / platform::path_from_utf8(instance_name);
}

bool prism_instance_exists(const PrismInstall& prism, std::string_view instance_name) {
    return is_regular_file_quiet(prism_instance_dir(prism, instance_name) / "instance.cfg");
}

fs::path prism_latest_log_path(const PrismInstall& prism, std::string_view instance_name) {
    return prism_instance_dir(prism, instance_name) / "minecraft" / "logs" / "latest.log";
}

std::string build_jvm_properties(const std::optional<fs::path>& server_pack,
                                 const std::optional<std::string>& server_address) {
    const auto& cfg = platform::config();
    std::string out = "-Dwyvernholme.launcherVersion=" + cfg.program_version;
    out += " -Dwyvern.shaderpacks.only=Wyvernholme-Default.zip";
    if (server_address) {
        auto address = trim_ws(*server_address);
        if (!address.empty()) out += " -Dwyvernholme.server=" + std::string(address);
    }
    if (server_pack) {
        std::string path = utf8_lossy(platform::utf8_of(*server_pack));
        std::replace(path.begin(), path.end(), '\\', '/');
        std::string item = "-Dwyvernholme.packZip=" + path;
        // Prism Launcher splits JvmArgs at blanks and takes both kinds of quote as quoting, so an
        // apostrophe has to sit inside double quotes just like a space.
        if (path.find_first_of(" '") != std::string::npos) item = "\"" + item + "\"";
        out += " " + item;
    }
    return out;
}

std::string jvm_args_ini_value(std::string_view properties) {
    if (properties.find_first_of(",\";\\") == std::string_view::npos) return std::string(properties);
    std::string out = replace_all(properties, "\\", "\\\\");
    out = replace_all(out, "\"", "\\\"");
    return "\"" + out + "\"";
}

Result<> install_prism_icon(const PrismInstall& prism) {
    const fs::path icons_dir = folder_or_default(prism.data_dir, "IconsDir", "icons");
    std::error_code ec;
    fs::create_directories(icons_dir, ec);
    if (ec) return fail_io(ec);
    const fs::path icon_file = icons_dir / (std::string(kIconKey) + ".png");
    const auto picture = prism_icon_png();
    const std::string_view bytes(reinterpret_cast<const char*>(picture.data()), picture.size());
    // Anything longer than the picture is not it and is replaced unread.
    if (auto existing = platform::platform().read_regular_file(icon_file, bytes.size()); existing && *existing == bytes)
        return {};
    return platform::write_file_atomic(icon_file, bytes);
}

ordered_json build_mmc_pack(std::string_view minecraft_version, std::string_view loader_version) {
    ordered_json minecraft = ordered_json::object();
    minecraft["cachedName"] = "Minecraft";
    minecraft["important"] = true;
    minecraft["uid"] = "net.minecraft";
    minecraft["version"] = minecraft_version;
    ordered_json intermediary = ordered_json::object();
    intermediary["cachedName"] = "Intermediary Mappings";
    intermediary["dependencyOnly"] = true;
    intermediary["uid"] = "net.fabricmc.intermediary";
    intermediary["version"] = minecraft_version;
    ordered_json loader = ordered_json::object();
    loader["cachedName"] = "Fabric Loader";
    loader["uid"] = "net.fabricmc.fabric-loader";
    loader["version"] = loader_version;
    ordered_json pack = ordered_json::object();
    pack["components"] = ordered_json::array({minecraft, intermediary, loader});
    pack["formatVersion"] = 1;
    return pack;
}

namespace {

// Whether a component list names Minecraft and the Fabric loader, at the given versions or, for
// none, at any.
bool mmc_pack_names(std::string_view text, std::optional<std::string_view> minecraft_version,
                    std::optional<std::string_view> loader_version) {
    if (!is_valid_utf8(text)) return false;
    auto document = ordered_json::parse(text, nullptr, false);
    if (!document.is_object()) return false;
    auto components = document.find("components");
    if (components == document.end() || !components->is_array() || components->empty()) return false;
    auto has = [&](std::string_view uid, std::optional<std::string_view> version) {
        return std::any_of(components->begin(), components->end(), [&](const ordered_json& c) {
            if (!c.is_object()) return false;
            auto u = c.find("uid");
            auto v = c.find("version");
            return u != c.end() && u->is_string() && u->get_ref<const std::string&>() == uid && v != c.end() &&
                   v->is_string() && (!version || v->get_ref<const std::string&>() == *version);
        });
    };
    return has("net.minecraft", minecraft_version) && has("net.fabricmc.fabric-loader", loader_version);
}

// The first "name" of the "[General]" keys (those before any section count too).
std::optional<std::string_view> instance_cfg_name(std::string_view text) {
    bool in_general = true;
    for (std::string_view line : split_lines(text)) {
        auto trimmed = trim_ws(line);
        if (is_section_header(trimmed)) {
            in_general = ascii_lower(trimmed) == "[general]";
            continue;
        }
        auto equals = line.find('=');
        if (in_general && equals != std::string_view::npos && trim_ws(line.substr(0, equals)) == "name")
            return trim_ws(line.substr(equals + 1));
    }
    return std::nullopt;
}

}  // namespace

bool mmc_pack_matches(std::string_view text, std::string_view minecraft_version, std::string_view loader_version) {
    return mmc_pack_names(text, minecraft_version, loader_version);
}

bool holds_our_prism_instance(const fs::path& instance_dir, std::string_view display_name) {
    auto cfg = platform::platform().read_regular_file(instance_dir / "instance.cfg", kInstanceCfgCap);
    if (!cfg || !is_valid_utf8(*cfg) || instance_cfg_name(*cfg) != display_name) return false;
    auto pack = platform::platform().read_regular_file(instance_dir / "mmc-pack.json", kMmcPackCap);
    return pack && mmc_pack_names(*pack, std::nullopt, std::nullopt);
}

InstanceKeys instance_cfg_keys(std::string_view display_name, std::uint32_t memory_gb, std::string_view jvm_properties) {
    const std::uint64_t min_gb = std::clamp<std::uint64_t>(memory_gb / 2, 1, 2);
    InstanceKeys keys{
        {"InstanceType", "OneSix"},
        {"ConfigVersion", "1.3"},
        {"name", std::string(display_name)},
        {"OverrideMemory", "true"},
        {"MinMemAlloc", std::to_string(min_gb * 1024)},
        {"MaxMemAlloc", std::to_string(std::uint64_t{memory_gb} * 1024)},
    };
    if (!jvm_properties.empty()) {
        keys["OverrideJavaArgs"] = "true";
        keys["JvmArgs"] = jvm_args_ini_value(jvm_properties);
    }
    return keys;
}

std::string new_instance_cfg(InstanceKeys keys) {
    keys["iconKey"] = std::string(kIconKey);
    keys["AutomaticJava"] = "true";
    std::string out = "[General]\n";
    for (const auto& [key, value] : keys) out += key_line(key, value) + "\n";
    return out;
}

std::string merge_instance_cfg(std::string_view existing, InstanceKeys keys) {
    const auto lines = split_lines(existing);
    // A user who never picked an icon gets ours; any other icon choice stays.
    for (auto line : lines) {
        if (ascii_lower(trim_ws(line)) == "iconkey=default") {
            keys["iconKey"] = std::string(kIconKey);
            break;
        }
    }

    std::vector<std::string> out;
    std::set<std::string> written;
    auto append_missing = [&] {
        for (const auto& [key, value] : keys)
            if (written.insert(key).second) out.push_back(key_line(key, value));
    };
    bool inside_general = false;
    bool general_seen = false;
    for (auto line : lines) {
        auto trimmed = trim_ws(line);
        if (is_section_header(trimmed)) {
            if (inside_general) append_missing();
            inside_general = ascii_lower(trimmed) == "[general]";
            general_seen = general_seen || inside_general;
            out.emplace_back(line);
            continue;
        }
        if (inside_general) {
            if (auto eq = line.find('='); eq != std::string_view::npos) {
                std::string key(trim_ws(line.substr(0, eq)));
                if (auto it = keys.find(key); it != keys.end()) {
                    out.push_back(key_line(key, it->second));
                    written.insert(key);
                    continue;
                }
            }
        }
        out.emplace_back(line);
    }
    if (inside_general) {
        append_missing();
    } else if (!general_seen) {
        out.emplace_back("[General]");
        append_missing();
    }

    std::string text;
    for (const auto& line : out) text += line + "\n";
    return text;
}

Result<> write_prism_instance(const fs::path& instance_dir, std::string_view display_name,
                              std::string_view minecraft_version, std::string_view loader_version,
                              const records::Settings& settings, const std::optional<fs::path>& server_pack,
                              const std::optional<std::string>& server_address) {
    const fs::path cfg_path = instance_dir / "instance.cfg";
    const bool was_there = is_regular_file_quiet(cfg_path);

    std::error_code ec;
    fs::create_directories(instance_dir / "minecraft", ec);
    if (ec) return fail_io(ec);

    const fs::path pack_path = instance_dir / "mmc-pack.json";
    auto pack_text = platform::platform().read_regular_file(pack_path, kMmcPackCap);
    if (!pack_text || !mmc_pack_matches(*pack_text, minecraft_version, loader_version)) {
        if (auto written = files::write_json_atomic(pack_path, build_mmc_pack(minecraft_version, loader_version));
            !written)
            return written;
    }

    auto keys = instance_cfg_keys(display_name, settings.memory_gb, build_jvm_properties(server_pack, server_address));
    std::string text;
    if (!is_regular_file_quiet(cfg_path)) {
        text = new_instance_cfg(std::move(keys));
    } else {
        auto existing = platform::platform().read_regular_file(cfg_path, kInstanceCfgCap);
        if (!existing) return fail(existing.error());
        if (!is_valid_utf8(*existing)) return fail(not_utf8());
        text = merge_instance_cfg(*existing, std::move(keys));
    }
    if (auto written = platform::write_file_atomic(cfg_path, text); !written) return written;

    if (!was_there)
        if (auto instances = parent_folder(instance_dir)) poke_instances_folder(*instances);
    return {};
}

}  // namespace wyvern::prism
