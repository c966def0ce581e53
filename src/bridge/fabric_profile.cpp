#include "bridge/fabric_profile.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "files/fs_helpers.hpp"
#include "files/http.hpp"
#include "platform/config.hpp"
#include "platform/text.hpp"
#include "prism/host_paths.hpp"
#include "prism/utf8.hpp"

namespace wyvern::bridge {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

bool is_complete(const ordered_json& profile) {
    if (!profile.is_object()) return false;
    auto id = profile.find("id");
    auto main_class = profile.find("mainClass");
    return id != profile.end() && id->is_string() && main_class != profile.end() && main_class->is_string();
}

// Copying, comparing and writing a JSON value recurse once per level of nesting; a body within
// the size cap can nest deep enough to overflow the stack there, so such a body is refused.
constexpr int kMaxProfileDepth = 512;

// The text as JSON, or the parser's message (also for nesting deeper than kMaxProfileDepth).
Result<ordered_json> parse_profile(std::string_view text) {
    bool too_deep = false;
    auto limit_depth = [&too_deep](int depth, nlohmann::json::parse_event_t event, ordered_json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= kMaxProfileDepth) too_deep = true;
        return !too_deep;
    };
    try {
        auto profile = ordered_json::parse(text, limit_depth);
        if (too_deep) return fail("anidamiento demasiado profundo");
        return profile;
    } catch (const ordered_json::exception& e) {
        return fail(e.what());
    }
}

std::optional<ordered_json> cached_profile(const fs::path& path) {
    if (!prism::is_regular_file_quiet(path)) return std::nullopt;
    auto text = prism::read_file_bytes(path);
    if (!text || !prism::is_valid_utf8(*text)) return std::nullopt;
    auto profile = parse_profile(*text);
    if (!profile || !is_complete(*profile)) return std::nullopt;
    return std::move(*profile);
}

// The body, reading at most one byte beyond the cap.
Result<std::string> read_capped(files::HttpResponse& response) {
    std::string body;
    std::array<std::byte, 64 * 1024> buffer;
    while (body.size() <= kFabricProfileSizeCap) {
        const std::size_t want = std::min(buffer.size(), kFabricProfileSizeCap + 1 - body.size());
        auto n = response.read(std::span(buffer.data(), want));
        if (!n) return fail(n.error());
        if (*n == 0) break;
        body.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    return body;
}

}  // namespace

bool is_valid_version_text(std::string_view version) {
    if (version.empty() || version.size() > 64 || version == "." || version == "..") return false;
    for (char c : version) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<ordered_json> fetch_fabric_profile(const fs::path& data_dir, std::string_view minecraft_version,
                                          std::string_view loader_version) {
    if (!is_valid_version_text(minecraft_version) || !is_valid_version_text(loader_version))
        return fail("Versión de Minecraft o Fabric inválida");

    const fs::path cache_dir = data_dir / "cache";
    std::error_code ec;
    fs::create_directories(cache_dir, ec);
    if (ec) return fail_io(ec);
    const fs::path cache_file =
        cache_dir / platform::path_from_utf8(fmt::format("fabric-profile-{}-{}.json", minecraft_version, loader_version));
    if (auto cached = cached_profile(cache_file)) return std::move(*cached);

    auto url = files::check_https_url(platform::config().fabric_meta_host + "/v2/versions/loader/" +
                                      std::string(minecraft_version) + "/" + std::string(loader_version) +
                                      "/profile/json");
    if (!url) return fail(url.error());
    auto agent = files::make_http_agent();
    auto response = files::http_get(agent, *url);
    if (!response)
        return fail(response.error().context(fmt::format("No se pudo descargar el perfil de Fabric {} para Minecraft {}",
                                                         loader_version, minecraft_version)));
    auto body = read_capped(*response);
    if (!body) return fail(body.error());
    if (body->size() > kFabricProfileSizeCap) return fail("El perfil JSON de Fabric supera el tamaño permitido");

    auto profile = parse_profile(*body);
    if (!profile) return fail(profile.error().context("El perfil JSON de Fabric es inválido"));
    if (!is_complete(*profile)) return fail("El perfil JSON de Fabric está incompleto");

    if (auto written = files::write_json_atomic(cache_file, *profile); !written) return fail(written.error());
    return profile;
}

}  // namespace wyvern::bridge
