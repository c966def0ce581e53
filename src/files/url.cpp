/*
 * Parses absolute http and https URLs into `Url` values and builds release download URLs from
 * them. parse_url strips the surrounding spaces and controls and every tab, LF and CR, then hands
 * the code points to UrlParser. Its run() feeds one code point at a time to step(), a state
 * machine that fills the scheme, credentials, host, port, path segments, query and fragment of
 * `url_`. Several states move `pointer_` back so that the next state reads the same code points
 * again. Once the input is used up, serialize() joins the segments into the path and writes the
 * full text, and check_https_url and resolve_release_url add the https-only, credential-free rules
 * on top.
 */
#include "files/url.hpp"

#include <cstddef>
#include <vector>

#include "files/url_host.hpp"
#include "platform/config.hpp"
#include "platform/text.hpp"

namespace wyvern::files {
namespace {

// Returned by c() and next() for any position outside the input; it lies above every Unicode code
// point, so it never matches a real character.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The percent-encode sets; every one holds the C0 controls and everything above U+007E.
enum class EncodeSet { fragment, special_query, path, userinfo };

// Tested per UTF-8 byte by percent_encode, so every byte of a multi-byte character falls above
// U+007E and is encoded; the userinfo set is the path set plus slash, colon, semicolon, equals
// sign, at sign, square brackets, backslash and vertical bar.
bool in_encode_set(char32_t c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    auto any_of = [c](std::u32string_view chars) { return chars.find(c) != std::u32string_view::npos; };
    switch (set) {
        case EncodeSet::fragment: return any_of(U" \"<>`");
        case EncodeSet::special_query: return any_of(U" \"#<>'");
        case EncodeSet::path: return any_of(U" \"#<>?^`{}");
        case EncodeSet::userinfo: return any_of(U" \"#<>?^`{}/:;=@[\\]|");
    }
    // Reached only for a value outside the enum, which then encodes everything.
    return true;
}

// Appends c to out as UTF-8, each byte either as it is or as "%XX" in upper-case hex; U+00E9
// becomes "%C3%A9" and a space in a path becomes "%20".
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    platform::append_utf8(bytes, c);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (in_encode_set(b, set)) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += ch;
        }
    }
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && platform::ascii_lower(text) == lower;
}
// Segments are compared after percent-encoding, so "%2e" and "%2E" count as a dot just as "."
// does.
bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }
bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
           equals_ignoring_case(segment, "%2e%2e");
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "https") return 443;
    if (scheme == "http") return 80;
    return std::nullopt;
}

// True for a non-empty run of ASCII letters, digits, '.', '_' and '-'; a '/' makes it false, so
// "owner/repo/extra" fails at its second part.
bool is_repository_part(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part)
        if (!is_alpha(static_cast<unsigned char>(c)) && !is_digit(static_cast<unsigned char>(c)) && c != '.' &&
            c != '_' && c != '-')
            return false;
    return true;
}

}  // namespace

// The basic URL parser's state machine, cut down to what an absolute http(s) URL can reach:
// no base URL, no state override, no file or opaque paths.
class UrlParser {
public:
    explicit UrlParser(std::u32string input) : input_(std::move(input)) {}

    // Every step runs once more with pointer_ equal to the input length, where c() is kEof, so the
    // states that end a part (port, path, query) see the end; the first error from a step ends the
    // parse.
    Result<Url> run() {
        for (;;) {
            if (auto r = step(); !r) return fail(std::move(r.error()));
            // Checked after the step, because a step may have moved pointer_ back to re-read code
            // points.
            if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
            ++pointer_;
        }
        serialize();
        return std::move(url_);
    }

private:
    enum class State {
        scheme_start,
        scheme,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        path_start,
        path,
        query,
        fragment,
    };

    [[nodiscard]] char32_t c() const {
        return pointer_ >= 0 && pointer_ < static_cast<std::ptrdiff_t>(input_.size()) ? input_[pointer_] : kEof;
    }
    [[nodiscard]] char32_t next() const {
        return pointer_ + 1 < static_cast<std::ptrdiff_t>(input_.size()) ? input_[pointer_ + 1] : kEof;
    }
    // The code points that end the authority, the host and the port of a special URL.
    [[nodiscard]] bool at_authority_end() const {
        char32_t ch = c();
        return ch == kEof || ch == '/' || ch == '?' || ch == '#' || ch == '\\';
    }

    static Error missing_scheme() {
        return Error("missing-scheme-non-relative-URL: the text does not start with a scheme such as \"https:\"");
    }

    // Handles the code point under pointer_; a state that ends on a code point it does not consume
    // moves pointer_ back by one, so run()'s increment hands that code point to the next state.
    Result<> step() {
        switch (state_) {
            case State::scheme_start:
                if (!is_alpha(c())) return fail(missing_scheme());
                buffer_ += ascii_lower(c());
                state_ = State::scheme;
                return {};

            case State::scheme:
                if (is_alpha(c()) || is_digit(c()) || c() == '+' || c() == '-' || c() == '.') {
                    buffer_ += ascii_lower(c());
                    return {};
                }
                if (c() != ':') return fail(missing_scheme());
                url_.scheme_.assign(buffer_.begin(), buffer_.end());
                if (url_.scheme_ != "https" && url_.scheme_ != "http")
                    return fail("unsupported scheme \"" + url_.scheme_ + "\": only http and https URLs are read");
                buffer_.clear();
                state_ = State::special_authority_slashes;
                return {};

            // With "//" the first slash is stepped over here and run() skips the second; otherwise
            // the current code point is read again in the ignore-slashes state, so "https:/h" and
            // "https:h" still reach the authority.
            case State::special_authority_slashes:
                state_ = State::special_authority_ignore_slashes;
                if (c() == '/' && next() == '/')
                    ++pointer_;
                else
                    --pointer_;
                return {};

            case State::special_authority_ignore_slashes:
                if (c() != '/' && c() != '\\') {
                    state_ = State::authority;
                    --pointer_;
                }
                return {};

            case State::authority:
                if (c() == '@') {
                    if (at_sign_seen_) buffer_.insert(0, U"%40");
                    at_sign_seen_ = true;
                    // The first ':' of all the credential text splits user name from password, and
                    // password_token_seen_ keeps that split across later '@' signs; any later ':'
                    // is encoded as "%3A".
                    for (char32_t code_point : buffer_) {
                        if (code_point == ':' && !password_token_seen_) {
                            password_token_seen_ = true;
                            continue;
                        }
                        percent_encode(password_token_seen_ ? url_.password_ : url_.username_, code_point,
                                       EncodeSet::userinfo);
                    }
                    buffer_.clear();
                } else if (at_authority_end()) {
                    if (at_sign_seen_ && buffer_.empty())
                        return fail("host-missing: the URL has user information but no host");
                    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
                    buffer_.clear();
                    state_ = State::host;
                } else {
                    buffer_ += c();
                }
                return {};

            case State::host:
                // A ':' inside "[...]" belongs to an IPv6 address, so only a colon outside
                // brackets starts the port.
                if (c() == ':' && !inside_brackets_) {
                    if (auto r = take_host(); !r) return r;
                    state_ = State::port;
                } else if (at_authority_end()) {
                    // Steps back so path_start sees the code point that ended the host.
                    --pointer_;
                    if (auto r = take_host(); !r) return r;
                    state_ = State::path_start;
                } else {
                    if (c() == '[') inside_brackets_ = true;
                    if (c() == ']') inside_brackets_ = false;
                    buffer_ += c();
                }
                return {};

            case State::port:
                if (is_digit(c())) {
                    // Leading zeros are allowed; a value past 16 bits fails, so stop counting there.
                    port_value_ = std::min<std::uint32_t>(port_value_ * 10 + (c() - '0'), 0x10000);
                    buffer_ += c();
                    return {};
                }
                if (!at_authority_end()) return fail("port-invalid: the port is not a number");
                if (!buffer_.empty()) {
                    if (port_value_ > 0xFFFF) return fail("port-out-of-range: the port is above 65535");
                    auto port = static_cast<std::uint16_t>(port_value_);
                    if (port != default_port(url_.scheme_)) url_.port_ = port;
                    buffer_.clear();
                }
                state_ = State::path_start;
                --pointer_;
                return {};

            case State::path_start:
                state_ = State::path;
                if (c() != '/' && c() != '\\') --pointer_;
                return {};

            case State::path:
                if (c() == kEof || c() == '/' || c() == '\\' || c() == '?' || c() == '#') {
                    bool slash = c() == '/' || c() == '\\';
                    // ".." drops the last finished segment, and as the final segment it adds an
                    // empty one so the path keeps its trailing slash: "/a/b/.." gives "/a/"; "."
                    // adds only that same trailing empty segment.
                    if (is_double_dot(segment_)) {
                        if (!segments_.empty()) segments_.pop_back();
                        if (!slash) segments_.emplace_back();
                    } else if (is_single_dot(segment_)) {
                        if (!slash) segments_.emplace_back();
                    } else {
                        segments_.push_back(segment_);
                    }
                    segment_.clear();
                    if (c() == '?') {
                        url_.query_.emplace();
                        state_ = State::query;
                    } else if (c() == '#') {
                        url_.fragment_.emplace();
                        state_ = State::fragment;
                    }
                } else {
                    // Segments are held encoded, which is why the dot tests also match "%2e".
                    percent_encode(segment_, c(), EncodeSet::path);
                }
                return {};

            case State::query:
                // UTF-8 has no state across code points, so each one is encoded as it comes.
                if (c() == '#') {
                    url_.fragment_.emplace();
                    state_ = State::fragment;
                } else if (c() != kEof) {
                    // Encoded with the special-query set, so a "'" in the query becomes "%27".
                    percent_encode(*url_.query_, c(), EncodeSet::special_query);
                }
                return {};

            case State::fragment:
                if (c() != kEof) percent_encode(*url_.fragment_, c(), EncodeSet::fragment);
                return {};
        }
        return {};
    }

    // The buffered host code points must not be empty; parse_special_host's result becomes
    // url_.host_ and its error passes unchanged.
    Result<> take_host() {
        if (buffer_.empty()) return fail("host-missing: the URL has no host");
        auto host = parse_special_host(buffer_);
        if (!host) return fail(std::move(host.error()));
        url_.host_ = std::move(*host);
        buffer_.clear();
        return {};
    }

    // Called once after the last step: each finished segment adds "/" and itself to path_, then
    // text_ is scheme, "://", optional credentials with "@", host, optional port, path, and "?"
    // query and "#" fragment whenever present, even empty.
    void serialize() {
        for (const auto& segment : segments_) url_.path_ += "/" + segment;
        std::string& out = url_.text_;
        out = url_.scheme_ + "://";
        // A password alone still writes ":" and the password before "@", after an empty user name.
        if (!url_.username_.empty() || !url_.password_.empty()) {
            out += url_.username_;
            if (!url_.password_.empty()) out += ":" + url_.password_;
            out += "@";
        }
        out += url_.host_;
        if (url_.port_) out += ":" + std::to_string(*url_.port_);
        out += url_.path_;
        if (url_.query_) out += "?" + *url_.query_;
        if (url_.fragment_) out += "#" + *url_.fragment_;
    }

    // The input after parse_url's clean-up, as code points.
    std::u32string input_;
    // Index into input_; signed, as states step it back by one.
    std::ptrdiff_t pointer_ = 0;
    State state_ = State::scheme_start;
    // Holds the scheme, the authority, the host or the port digits in turn; each state that
    // finishes one of them clears it.
    std::u32string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
    std::uint32_t port_value_ = 0;
    std::string segment_;
    // Finished path segments, already encoded, joined only by serialize().
    std::vector<std::string> segments_;
    Url url_;
};

// A missing port falls back to 443 or 80; 0 is only for a scheme other than those two, which
// parse_url never yields.
std::uint16_t Url::port_or_default() const { return port_ ? *port_ : default_port(scheme_).value_or(0); }

Result<Url> parse_url(std::string_view text) {
    auto decoded = platform::decode_utf8(text);
    if (!decoded) return fail("the text is not UTF-8");
    std::u32string_view view = *decoded;
    // Leading and trailing C0 controls and spaces go; tab, LF and CR go wherever they are.
    while (!view.empty() && view.front() <= 0x20) view.remove_prefix(1);
    while (!view.empty() && view.back() <= 0x20) view.remove_suffix(1);
    std::u32string input;
    input.reserve(view.size());
    for (char32_t c : view)
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    return UrlParser(std::move(input)).run();
}

bool same_origin(const Url& a, const Url& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port_or_default() == b.port_or_default();
}

Result<Url> check_https_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return fail(std::move(url.error()).context("URL inválida"));
    bool plain = url->scheme() == "https" && url->username().empty() && url->password().empty() && !url->fragment();
    if (!plain) return fail("Se requiere una URL HTTPS sin credenciales");
    return url;
}

Result<std::optional<Url>> resolve_release_url(std::optional<std::string_view> custom_url,
                                               std::string_view asset) {
    // A custom URL that is present but blank falls through to the configured repository, as if
    // none were given.
    if (custom_url && !platform::is_blank(*custom_url)) {
        auto url = check_https_url(*custom_url);
        if (!url) return fail(std::move(url.error()));
        return std::optional<Url>(std::move(*url));
    }
    const std::string& repository = platform::config().release_repository;
    // No configured repository is not an error: the result holds no URL.
    if (platform::is_blank(repository)) return std::optional<Url>();

    // The owner is held to the same characters as the repository part.
    std::size_t slash = repository.find('/');
    // The split is at the first '/', and since neither part may hold a '/', the repository has
    // exactly one.
    if (slash == std::string::npos || !is_repository_part(std::string_view(repository).substr(0, slash)) ||
        !is_repository_part(std::string_view(repository).substr(slash + 1)))
        return fail("El repositorio de lanzamientos debe ser propietario/repositorio");

    std::string host = platform::config().release_host;
    while (host.ends_with('/')) host.pop_back();
    // Trailing slashes were trimmed from the host so the join has a single slash; the asset text
    // goes through the parser like any path.
    auto url = check_https_url(host + "/" + repository + "/releases/" + std::string(asset));
    if (!url) return fail(std::move(url.error()));
    return std::optional<Url>(std::move(*url));
}

}  // namespace wyvern::files
