#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace wyvern::files {

// A parsed absolute URL. Parsing is curl's URL API with the browser-style clean-ups our rules
// rely on: C0 controls and spaces trimmed from both ends, tab/CR/LF removed anywhere, scheme and
// ASCII host lower-cased, any '#' starts a fragment (a bare trailing '#' is an empty fragment),
// an empty user name or password counts as none. Schemes other than http(s) still parse.
class Url {
public:
    // Fails with the parser's message (no context of its own).
    static Result<Url> parse(std::string_view text);

    [[nodiscard]] const std::string& scheme() const { return scheme_; }
    // Empty when none.
    [[nodiscard]] const std::string& user() const { return user_; }
    [[nodiscard]] const std::optional<std::string>& password() const { return password_; }
    [[nodiscard]] const std::optional<std::string>& host() const { return host_; }
    // The port written in the URL; none when it is not written (or is the scheme's default).
    [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
    // The written port, else the scheme's default (443 for https, 80 for http); none when unknown.
    [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::optional<std::string>& query() const { return query_; }
    [[nodiscard]] const std::optional<std::string>& fragment() const { return fragment_; }
    // The whole URL as sent in a request.
    [[nodiscard]] const std::string& text() const { return text_; }

    friend bool operator==(const Url&, const Url&) = default;

private:
    std::string scheme_;
    std::string user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string text_;
};

// Same scheme, same host (both absent counts as equal) and same port, a port not written
// counting as the scheme's default.
bool same_origin(const Url& a, const Url& b);

// A plain https URL: scheme https, a host, no user, no password, no fragment (a query is fine).
// Errors: "URL inválida" over the parser's message; "Se requiere una URL HTTPS sin credenciales".
Result<Url> check_https_url(std::string_view text);

// The download URL of a release asset: the custom URL when it is not blank (checked as written),
// else "/<repository>/releases/<asset>" on the release host of config(); none when the release
// repository is blank. Error: "El repositorio de lanzamientos debe ser propietario/repositorio"
// and those of check_https_url.
Result<std::optional<Url>> resolve_release_url(std::optional<std::string_view> custom_url,
                                               std::string_view asset);

}  // namespace wyvern::files
