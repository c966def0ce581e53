#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace wyvern::update {

// A semantic version (Semantic Versioning 2.0.0). The pre-release and build texts are kept as
// written, without their leading '-' or '+'; empty when absent.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    [[nodiscard]] bool is_plain_release() const { return pre_release.empty() && build.empty(); }
    // "major.minor.patch" only.
    [[nodiscard]] std::string core_text() const;
};

// Parses exactly what is written: no trimming, no leading "v".
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Numeric order of major, minor and patch; used only on plain releases.
std::strong_ordering compare_core(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace wyvern::update
