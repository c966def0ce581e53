#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

// The pack manifest as published by the server's operators: read only, never written (the
// stored "pack.json" keeps the signed bytes). Reading checks shapes and types; value rules
// are the validator's.
namespace wyvern::records {

enum class FilePolicy {
    Managed,      // "managed": kept equal to the manifest, recorded, removed once unlisted
    DefaultOnce,  // "default_once": copied only while the target does not exist
};

struct OptionalMeta {
    std::string id;
    std::string label;
    bool default_ = false;  // JSON key "default"
    friend bool operator==(const OptionalMeta&, const OptionalMeta&) = default;
};

struct ModEntry {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;
    std::string url;
    std::optional<OptionalMeta> optional;
    friend bool operator==(const ModEntry&, const ModEntry&) = default;
};

inline constexpr std::string_view kDefaultResourcePackTarget = "wyvernholme-pack/server-pack.zip";

struct ResourcePackFile {
    std::string target{kDefaultResourcePackTarget};
    std::uint64_t size = 0;
    std::string sha256;
    std::string sha1;
    std::string url;
    friend bool operator==(const ResourcePackFile&, const ResourcePackFile&) = default;
};

struct ExtraFile {
    std::string path;
    FilePolicy policy = FilePolicy::Managed;
    std::uint64_t size = 0;
    std::string sha256;
    std::string url;
    friend bool operator==(const ExtraFile&, const ExtraFile&) = default;
};

struct Pack {
    std::string kind;
    std::uint32_t schema = 2;
    std::uint64_t revision = 0;
    std::optional<std::string> changelog;
    std::string minecraft;
    std::string fabric;
    std::optional<std::string> server;
    std::optional<ResourcePackFile> resource_pack;
    std::vector<ModEntry> mods;
    std::vector<ExtraFile> files;
    friend bool operator==(const Pack&, const Pack&) = default;
};

// The JSON name of a policy: "managed" or "default_once".
std::string_view json_name(FilePolicy policy);

// Reads a payload holding exactly one `Pack` (white space around it allowed). The error is
// the reader's one line, "<message> at line L column C", with no context of its own.
Result<Pack> read_pack(std::string_view bytes);

}  // namespace wyvern::records
