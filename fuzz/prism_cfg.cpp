// Prism Launcher's files: a folder setting read from the text of "prismlauncher.cfg", and our
// keys merged into an existing "instance.cfg". The merge keeps every line that is not one of
// our keys in "[General]", in its order, and gives each of our keys our value there.
#include <set>
#include <string>
#include <vector>

#include "fuzz.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"
#include "prism/instance_files.hpp"

using namespace wyvern;
using platform::ascii_lower;
using platform::trim_ws;

namespace {

struct Split {
    std::vector<std::string> foreign;  // every other line, in order
    std::vector<std::string> ours;     // our keys' lines in a "[General]" section
    bool general_seen = false;
};

Split split(std::string_view text, const prism::InstanceKeys& keys) {
    Split out;
    bool inside_general = false;
    for (auto line : prism::split_lines(text)) {
        // A carriage return ending a line ends it for every reader of these files; the merge
        // writes each line with a line feed, so such a return may become part of the line end.
        while (line.ends_with('\r')) line.remove_suffix(1);
        auto trimmed = trim_ws(line);
        if (trimmed.starts_with('[') && trimmed.ends_with(']')) {
            inside_general = ascii_lower(trimmed) == "[general]";
            out.general_seen = out.general_seen || inside_general;
        } else if (auto eq = line.find('='); inside_general && eq != std::string_view::npos &&
                                              keys.contains(std::string(trim_ws(line.substr(0, eq))))) {
            out.ours.emplace_back(line);
            continue;
        }
        out.foreign.emplace_back(line);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);

    for (std::string_view key : {"InstanceDir", "IconsDir"}) {
        if (auto value = prism::prism_cfg_value(text, key)) fuzz::require(!value->empty(), "a folder setting is never blank");
    }

    auto keys = prism::instance_cfg_keys("Wyvernholme SMP", 6, "-Dwyvernholme.launcherVersion=0.2.3 -Da=\"b c\"");
    for (auto line : prism::split_lines(text)) {
        if (ascii_lower(trim_ws(line)) == "iconkey=default") keys["iconKey"] = std::string(prism::kIconKey);
    }
    const std::string merged = prism::merge_instance_cfg(text, keys);

    const Split before = split(text, keys);
    const Split after = split(merged, keys);
    auto expected = before.foreign;
    if (!before.general_seen) expected.emplace_back("[General]");
    fuzz::require(after.foreign == expected, "the merge keeps every other line in its order");
    std::set<std::string> given;
    for (const auto& line : after.ours) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq);
        fuzz::require(keys.contains(key) && line.substr(eq + 1) == keys.at(key), "each of our keys has our value");
        given.insert(key);
    }
    fuzz::require(given.size() == keys.size(), "every one of our keys is in [General]");
    return 0;
}
