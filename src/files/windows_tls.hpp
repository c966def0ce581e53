#pragma once

// Servers verified by Windows itself. Windows fills its root store on demand, when its own chain
// building meets a root it lacks; a copy of the store read beforehand misses those roots, so the
// decision is left to Windows rather than made over such a copy.
#ifdef _WIN32

#include <curl/curl.h>

#include <chrono>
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
    refused,         // anything else: a bad signature, a malformed certificate…
};

// Windows' verdict on a TLS server's certificate chain for `host` (a domain or an IP address,
// without brackets): the server's certificate first, then what the server sent with it (DER).
// Windows builds the chain with its own stores, fetching a missing intermediate or root as it
// does for its own connections, and checks it with its SSL server policy: the host name, the
// validity period and the server-authentication usage. Then, with the time left, whether a
// certificate of the chain but its root is revoked; a status Windows cannot learn in that time
// refuses nothing. Waits at most `fetch_limit`.
ServerTrust windows_server_trust(std::span<const std::string> der_chain, std::string_view host,
                                 std::chrono::milliseconds fetch_limit);

// Has every TLS connection that `easy` opens verified by windows_server_trust for the host of the
// URL it connects for (redirects included) instead of by OpenSSL's own store. `fetch_limit` must
// outlive the handle's transfers.
void verify_servers_with_windows(CURL* easy, const std::chrono::milliseconds* fetch_limit);

}  // namespace wyvern::files::windows

#endif
