#include "files/manifest_path.hpp"

#include <algorithm>
#include <string>

#include "platform/text.hpp"

namespace wyvern::files {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPathBytes = 240;

bool allowed_segment_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '+' ||
           c == '-' || c == '.' || c == '_';
}

bool bad_segment(std::string_view segment) {
    return segment.empty() || segment.front() == '.' || !std::ranges::all_of(segment, allowed_segment_byte) ||
           platform::winpath::read_otherwise(segment);
}

// A component that is "." or "..", told without making a path of either to compare with.
bool is_dot_or_dot_dot(const fs::path& component) {
    const auto& name = component.native();
    return (name.size() == 1 || name.size() == 2) && name.find_first_not_of(fs::path::value_type('.')) == name.npos;
}

std::string with(std::string_view message, std::string_view value) {
    std::string out(message);
    out += value;
    return out;
}

}  // namespace

Result<fs::path> validate_manifest_path(std::string_view text, std::span<const std::string_view> allowed_roots) {
    if (text.empty() || text.size() > kMaxPathBytes || text.front() == '/' || text.back() == '/' ||
        std::ranges::any_of(text, [](char c) { return c == '\\' || c == ':' || c == '\0'; }))
        return fail(with("Ruta inválida en el manifiesto: ", text));

    // The "/"-separated segments, in order, without a list of them (this runs for every file of
    // every install).
    const auto slash = text.find('/');
    const std::string_view first = text.substr(0, slash);
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('/', start);
        if (bad_segment(text.substr(start, end == std::string_view::npos ? end : end - start)))
            return fail(with("Segmento de ruta inválido: ", text));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    if (slash == std::string_view::npos)
        return fail(with("La ruta debe estar dentro de una subcarpeta permitida: ", text));

    if (std::ranges::find(allowed_roots, first) == allowed_roots.end())
        return fail(with("Carpeta destino no permitida: ", first));

    // The segments are plain names joined by "/": the text is their join as it stands (parsed
    // once, rather than once more for each segment appended).
    fs::path joined = platform::path_from_utf8(text);
    joined.make_preferred();
    // Last guard: whatever the rules above let through must still be plain names only.
    for (const auto& component : joined) {
        if (component.has_root_name() || component.has_root_directory() || is_dot_or_dot_dot(component) ||
            component.empty())
            return fail(with("Ruta relativa no segura: ", text));
    }
    if (joined.has_root_path()) return fail(with("Ruta relativa no segura: ", text));
    return joined;
}

Result<fs::path> validate_manifest_path(std::string_view text, std::initializer_list<std::string_view> allowed_roots) {
    return validate_manifest_path(text, std::span<const std::string_view>(allowed_roots.begin(), allowed_roots.size()));
}

}  // namespace wyvern::files
