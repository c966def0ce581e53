#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

// The signed wrapper both manifests travel in, and the release manifest it carries. Read
// only; their values are checked by the callers.
namespace wyvern::records {

struct Envelope {
    std::string payload;    // base64 of the exact signed manifest bytes, as given
    std::string signature;  // base64 of the 64-byte Ed25519 signature, as given
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

struct Artifact {
    std::string platform;
    std::string arch;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
    friend bool operator==(const Artifact&, const Artifact&) = default;
};

struct Manifest {
    std::string kind;
    std::string version;
    std::optional<Artifact> artifact;
    std::vector<Artifact> artifacts;
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Each reads bytes holding exactly one record (white space around it allowed); the error is
// the reader's one line, "<message> at line L column C", with no context of its own.
Result<Envelope> read_envelope(std::string_view bytes);
Result<Manifest> read_manifest(std::string_view bytes);

}  // namespace wyvern::records
