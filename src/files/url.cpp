#include "files/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "platform/config.hpp"
#include "platform/text.hpp"

namespace wyvern::files {
namespace {

using platform::ascii_lower;

struct UrlHandleDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of "scheme" in "scheme:...", or 0 when the text does not start with one.
std::size_t scheme_length(std::string_view text) {
    if (text.empty() || !is_alpha(text[0])) return 0;
    std::size_t i = 1;
    while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                               text[i] == '.'))
        ++i;
    return i < text.size() && text[i] == ':' ? i : 0;
}

// Leading and trailing C0 controls and spaces go; tab, CR and LF go wherever they are.
std::string clean(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\r' && c != '\n') out.push_back(c);
    return out;
}

// Bytes a browser would percent-encode in a path or query; curl refuses them raw.
std::string encode_tail(std::string_view tail) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(tail.size());
    for (char ch : tail) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::optional<std::string> get_part(CURLU* h, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(h, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_repository_part(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part)
        if (!is_alpha(c) && !is_digit(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

}  // namespace

std::optional<std::uint16_t> Url::port_or_default() const { return port_ ? port_ : default_port(scheme_); }

Result<Url> Url::parse(std::string_view raw) {
    std::string text = clean(raw);

    Url url;
    if (auto hash = text.find('#'); hash != std::string::npos) {
        url.fragment_ = text.substr(hash + 1);
        text.resize(hash);
    }

    std::size_t scheme_len = scheme_length(text);
    if (scheme_len > 0) {
        std::string scheme = ascii_lower(std::string_view(text).substr(0, scheme_len));
        std::string rest = text.substr(scheme_len + 1);
        if (is_special(scheme) && scheme != "file") {
            // Browsers read backslashes as slashes before the query and accept any number of
            // slashes after the scheme; curl does neither.
            std::size_t query_at = std::min(rest.find('?'), rest.size());
            for (std::size_t i = 0; i < query_at; ++i)
                if (rest[i] == '\\') rest[i] = '/';
            std::size_t slashes = rest.find_first_not_of('/');
            rest = "//" + rest.substr(slashes == std::string::npos ? rest.size() : slashes);
        } else if (!rest.starts_with("//")) {
            // "mailto:x" and the like: no authority, an opaque path.
            url.scheme_ = scheme;
            std::size_t q = rest.find('?');
            url.path_ = rest.substr(0, q);
            if (q != std::string::npos) url.query_ = rest.substr(q + 1);
            url.text_ = scheme + ":" + rest;
            if (url.fragment_) url.text_ += "#" + *url.fragment_;
            return url;
        }
        std::size_t authority_end = std::min(rest.find_first_of("/?", 2), rest.size());
        text = scheme + ":" + rest.substr(0, authority_end) + encode_tail(rest.substr(authority_end));
    }

    UrlHandle h(curl_url());
    if (!h) return fail("out of memory");
    if (CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
        rc != CURLUE_OK)
        return fail(curl_url_strerror(rc));

    url.scheme_ = ascii_lower(get_part(h.get(), CURLUPART_SCHEME).value_or(""));
    url.user_ = get_part(h.get(), CURLUPART_USER).value_or("");
    url.password_ = get_part(h.get(), CURLUPART_PASSWORD);
    if (url.password_ && url.password_->empty()) url.password_.reset();
    if (url.user_.empty()) curl_url_set(h.get(), CURLUPART_USER, nullptr, 0);
    if (!url.password_) curl_url_set(h.get(), CURLUPART_PASSWORD, nullptr, 0);

    if (auto host = get_part(h.get(), CURLUPART_HOST); host && !host->empty()) {
        url.host_ = ascii_lower(*host);
        curl_url_set(h.get(), CURLUPART_HOST, url.host_->c_str(), 0);
    }
    if (auto port = get_part(h.get(), CURLUPART_PORT)) {
        auto value = static_cast<std::uint16_t>(std::stoul(*port));
        if (value == default_port(url.scheme_)) {
            curl_url_set(h.get(), CURLUPART_PORT, nullptr, 0);
        } else {
            url.port_ = value;
        }
    }
    url.path_ = get_part(h.get(), CURLUPART_PATH).value_or("");
    url.query_ = get_part(h.get(), CURLUPART_QUERY);
    curl_url_set(h.get(), CURLUPART_SCHEME, url.scheme_.c_str(), CURLU_NON_SUPPORT_SCHEME);

    auto full = get_part(h.get(), CURLUPART_URL);
    if (!full) return fail("URL could not be written back");
    url.text_ = std::move(*full);
    if (url.fragment_) url.text_ += "#" + *url.fragment_;
    return url;
}

bool same_origin(const Url& a, const Url& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port_or_default() == b.port_or_default();
}

Result<Url> check_https_url(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) return fail(std::move(url.error()).context("URL inválida"));
    bool plain = url->scheme() == "https" && url->host() && url->user().empty() && !url->password() &&
                 !url->fragment();
    if (!plain) return fail("Se requiere una URL HTTPS sin credenciales");
    return url;
}

Result<std::optional<Url>> resolve_release_url(std::optional<std::string_view> custom_url,
                                               std::string_view asset) {
    if (custom_url && !platform::is_blank(*custom_url)) {
        auto url = check_https_url(*custom_url);
        if (!url) return fail(std::move(url.error()));
        return std::optional<Url>(std::move(*url));
    }
    const std::string& repository = platform::config().release_repository;
    if (platform::is_blank(repository)) return std::optional<Url>();

    // The owner is held to the same characters as the repository part.
    std::size_t slash = repository.find('/');
    if (slash == std::string::npos || !is_repository_part(std::string_view(repository).substr(0, slash)) ||
        !is_repository_part(std::string_view(repository).substr(slash + 1)))
        return fail("El repositorio de lanzamientos debe ser propietario/repositorio");

    std::string host = platform::config().release_host;
    while (host.ends_with('/')) host.pop_back();
    auto url = check_https_url(host + "/" + repository + "/releases/" + std::string(asset));
    if (!url) return fail(std::move(url.error()));
    return std::optional<Url>(std::move(*url));
}

}  // namespace wyvern::files
