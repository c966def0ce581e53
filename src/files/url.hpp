#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace wyvern::files {

// An absolute http or https URL, as the WHATWG URL Standard parses and serializes it. Every
// part is held in its serialized (ASCII, percent-encoded) form.
class Url {
public:
    // "http" or "https".
    [[nodiscard]] const std::string& scheme() const { return scheme_; }
    // Empty when none.
    [[nodiscard]] const std::string& username() const { return username_; }
    [[nodiscard]] const std::string& password() const { return password_; }
    // A lower-case ASCII domain (IDNA applied), a dotted-decimal IPv4 address, or a bracketed
    // IPv6 address in its shortest form: the host the request goes to.
    [[nodiscard]] const std::string& host() const { return host_; }
    // None when not written or when it is the scheme's default.
    [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
    // The port, else the scheme's default (443 for https, 80 for http).
    [[nodiscard]] std::uint16_t port_or_default() const;
    // Starts with "/".
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::optional<std::string>& query() const { return query_; }
    [[nodiscard]] const std::optional<std::string>& fragment() const { return fragment_; }
    // The serialization: the whole URL as sent in a request.
    [[nodiscard]] const std::string& text() const { return text_; }

    friend bool operator==(const Url&, const Url&) = default;

private:
    friend class UrlParser;

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string text_;
};

// The basic URL parser of the URL Standard, without a base URL, for the schemes http and https.
// Any other scheme, a text that is not UTF-8, and every failure of the Standard are errors;
// the message names the Standard's validation error where there is one.
Result<Url> parse_url(std::string_view text);

// Same scheme, host and port, a port not written counting as the scheme's default.
bool same_origin(const Url& a, const Url& b);

// A plain https URL: scheme https, no user name, no password, no fragment (a query is fine).
// Errors: "URL inválida" over the parser's message; "Se requiere una URL HTTPS sin credenciales".
Result<Url> check_https_url(std::string_view text);

// The download URL of a release asset: the custom URL when it is not blank (checked as written),
// else "/<repository>/releases/<asset>" on the release host of config(); none when the release
// repository is blank. Error: "El repositorio de lanzamientos debe ser propietario/repositorio"
// and those of check_https_url.
Result<std::optional<Url>> resolve_release_url(std::optional<std::string_view> custom_url,
                                               std::string_view asset);

}  // namespace wyvern::files
