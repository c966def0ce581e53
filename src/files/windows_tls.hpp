#pragma once

// Servers verified by Windows itself. Windows fills its root store on demand, when its own chain
// building meets a root it lacks; a copy of the store read beforehand misses those roots, so the
// decision is left to Windows rather than made over such a copy.
#ifdef _WIN32

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wyvern::files::windows {

enum class ServerTrust {
    trusted,
    unknown_issuer,  // no chain to a root Windows trusts
    wrong_name,
    out_of_date,     // expired or not valid yet
    wrong_usage,     // not meant for TLS servers
    revoked,         // a certificate of the chain, its root aside
    timed_out,       // Windows was still fetching at the limit
    unchecked,       // the check could not be started (no thread, no memory)
    refused,         // anything else: a bad signature, a malformed certificate…
};

// How long a connection waits for the revocation status of its server's certificates when
// Windows does not know it yet: as long as a browser's soft-failing check waits.
inline constexpr std::chrono::milliseconds kRevocationWait{2000};
// A status that could not be learned in that wait is not waited for again, for that certificate,
// until this long after the fetch behind it ended.
inline constexpr std::chrono::minutes kUnknownRevocationKept{10};
// The fetch behind a revocation check goes on this long in the background after the connection
// stopped waiting for it, so that a later connection can learn a revoked status.
inline constexpr std::chrono::seconds kRevocationFetchLimit{15};

// Windows' verdict on a TLS server's certificate chain for `host` (a domain or an IP address,
// without brackets): the server's certificate first, then what the server sent with it (DER).
// Windows builds the chain with its own stores, fetching a missing intermediate or root as it
// does for its own connections, and checks it with its SSL server policy: the host name, the
// validity period and the server-authentication usage. Then whether a certificate of the chain but
// its root is revoked, waiting kRevocationWait at most for a status Windows does not know yet; a
// status it cannot learn refuses nothing. Returns within `limit`.
ServerTrust windows_server_trust(std::span<const std::string> der_chain, std::string_view host,
                                 std::chrono::milliseconds limit);

// When the connection a handle is making began (its name's lookup, or its socket when the name
// was known), and the handle's connect limit.
struct ConnectClock {
    std::chrono::milliseconds limit{};
    std::optional<std::chrono::steady_clock::time_point> began;
};

// The connect limit curl keeps when given none (0, or a negative one it refuses).
inline constexpr std::chrono::milliseconds kCurlConnectLimit{300'000};

// The part of a connection's connect limit that its server's check may take, counted from the
// connection's start: the rest is left to the handshake.
constexpr std::chrono::milliseconds check_budget(std::chrono::milliseconds connect_limit) {
    return (connect_limit > std::chrono::milliseconds::zero() ? connect_limit : kCurlConnectLimit) * 3 / 4;
}

// Has every TLS connection that `easy` opens verified by windows_server_trust for the host of the
// URL it connects for (redirects included) instead of by OpenSSL's own store, within
// check_budget of the connect limit. `clock` must outlive the handle's transfers; clear its
// `began` before each request.
void verify_servers_with_windows(CURL* easy, ConnectClock* clock);

}  // namespace wyvern::files::windows

#endif
