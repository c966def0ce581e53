/*
 * Parses Semantic Versioning text and reports the first problem it finds as an error with a
 * reason. The core is the text before the first '-' or '+', split at dots into exactly three
 * numbers without leading zeros. After the core may come a pre-release after '-' and a build after
 * '+', each a dot-separated list of identifiers kept as text. compare_core orders versions by the
 * three numbers alone.
 */
#include "update/semver.hpp"

#include <charconv>
#include <vector>

namespace wyvern::update {
namespace {

std::unexpected<Error> invalid(std::string_view reason) {
    return fail("Versión semántica inválida: " + std::string(reason));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Always returns at least one part. Empty text gives one empty part, and adjacent or trailing dots
// give empty parts: "1..2" yields 1, empty, 2. Callers reject those empty parts.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// A lone 0 is accepted but 01 is refused. Digits beyond the uint64 range make from_chars fail, for
// example 18446744073709551616.
Result<std::uint64_t> numeric_part(std::string_view part) {
    if (part.empty() || !all_digits(part)) return invalid("se esperaba mayor.menor.parche en cifras");
    if (part.size() > 1 && part.front() == '0') return invalid("número con cero inicial");
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return invalid("número demasiado grande");
    return value;
}

// Numeric identifiers with a leading zero are refused only in the pre-release, so build text may
// hold 007.
Result<> identifiers(std::string_view text, bool pre_release) {
    for (auto id : split_dots(text)) {
        if (id.empty()) return invalid("identificador vacío");
        for (char c : id)
            if (!is_ident_char(c)) return invalid("carácter no permitido en un identificador");
        if (pre_release && id.size() > 1 && id.front() == '0' && all_digits(id))
            return invalid("número con cero inicial");
    }
    return {};
}

}  // namespace

std::string SemanticVersion::core_text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// For example, "1.2" has two core parts and fails, while "1.2.3-rc.1+b5" gives core 1.2.3,
// pre-release rc.1 and build b5.
Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto core_end = text.find_first_of("-+");
    auto core = split_dots(text.substr(0, core_end));
    if (core.size() != 3) return invalid("se esperaba mayor.menor.parche en cifras");
    SemanticVersion version;
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = numeric_part(core[i]);
        if (!value) return fail(value.error());
        *fields[i] = *value;
    }
    if (core_end == std::string_view::npos) return version;

    auto rest = text.substr(core_end);
    // Only the first '-' or '+' picks the branch, so in 1.2.3+a-b the '-' stays inside the build.
    // An empty section after either sign, as in 1.2.3+, fails as an empty identifier.
    if (rest.front() == '-') {
        auto plus = rest.find('+');
        auto pre = rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1);
        if (auto ok = identifiers(pre, true); !ok) return fail(ok.error());
        version.pre_release = std::string(pre);
        rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus);
    }
    if (!rest.empty()) {
        auto build = rest.substr(1);
        if (auto ok = identifiers(build, false); !ok) return fail(ok.error());
        version.build = std::string(build);
    }
    return version;
}

// Pre-release and build are ignored, so 1.2.3-rc and 1.2.3 compare equal.
std::strong_ordering compare_core(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    return a.patch <=> b.patch;
}

}  // namespace wyvern::update
