#include "files/windows_tls.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
// The chain's parameters with their time limit for fetching.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "files/url.hpp"
#include "platform/detached_thread.hpp"
#include "platform/windows_layer.hpp"

namespace wyvern::files::windows {
namespace {

struct CloseStore {
    void operator()(void* store) const { ::CertCloseStore(store, 0); }
};
struct FreeCertificate {
    void operator()(const CERT_CONTEXT* cert) const { ::CertFreeCertificateContext(cert); }
};
struct FreeChain {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};

// The chain's own faults, each of which fails Windows' SSL policy. Read here as well: Wine's policy
// passes a chain that stops short of any root.
ServerTrust trust_of_chain(DWORD status) {
    if (status & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_CYCLIC))
        return ServerTrust::unknown_issuer;
    if (status & CERT_TRUST_IS_NOT_TIME_VALID) return ServerTrust::out_of_date;
    if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return ServerTrust::wrong_usage;
    if (status & CERT_TRUST_IS_REVOKED) return ServerTrust::revoked;
    if (status & (CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_EXPLICIT_DISTRUST |
                  CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_BASIC_CONSTRAINTS |
                  CERT_TRUST_INVALID_POLICY_CONSTRAINTS | CERT_TRUST_INVALID_NAME_CONSTRAINTS |
                  CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT))
        return ServerTrust::refused;
    return ServerTrust::trusted;
}

ServerTrust trust_of(DWORD policy_error) {
    switch (static_cast<HRESULT>(policy_error)) {
        case S_OK:
            return ServerTrust::trusted;
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_CHAINING:
        case CERT_E_UNTRUSTEDCA:
        case CERT_E_UNTRUSTEDTESTROOT:
            return ServerTrust::unknown_issuer;
        case CERT_E_CN_NO_MATCH:
            return ServerTrust::wrong_name;
        case CERT_E_EXPIRED:
            return ServerTrust::out_of_date;
        case CERT_E_WRONG_USAGE:
        case CERT_E_PURPOSE:
            return ServerTrust::wrong_usage;
        default:
            return ServerTrust::refused;
    }
}

// What the connection needs to ask Windows, kept on the connection's SSL_CTX.
struct Peer {
    std::string host;
    // The end of the check's share of the connection's connect limit.
    std::chrono::steady_clock::time_point check_ends;
};

void free_peer(void*, void* peer, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<Peer*>(peer); }

int peer_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &free_peer);
    return index;
}

std::string der_of(X509* cert) {
    const int size = i2d_X509(cert, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    auto* end = reinterpret_cast<unsigned char*>(out.data());
    i2d_X509(cert, &end);
    return out;
}

// The reason OpenSSL gives when Windows says no, which becomes curl's error text.
int x509_error_of(ServerTrust trust) {
    switch (trust) {
        case ServerTrust::trusted:
            return X509_V_OK;
        case ServerTrust::unknown_issuer:
            return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
        case ServerTrust::wrong_name:
            return X509_V_ERR_HOSTNAME_MISMATCH;
        case ServerTrust::out_of_date:
            return X509_V_ERR_CERT_HAS_EXPIRED;
        case ServerTrust::wrong_usage:
            return X509_V_ERR_INVALID_PURPOSE;
        case ServerTrust::timed_out:
            return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
        case ServerTrust::revoked:
            return X509_V_ERR_CERT_REVOKED;
        case ServerTrust::unchecked:
            return X509_V_ERR_OUT_OF_MEM;
        case ServerTrust::refused:
            break;
    }
    return X509_V_ERR_CERT_REJECTED;
}

ServerTrust trust_of_peer(X509_STORE_CTX* store) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* peer =
        ssl ? static_cast<const Peer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), peer_index())) : nullptr;
    if (!peer) return ServerTrust::refused;
    std::vector<std::string> chain;
    if (X509* leaf = X509_STORE_CTX_get0_cert(store)) chain.push_back(der_of(leaf));
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store))
        for (int i = 0; i < sk_X509_num(sent); ++i) chain.push_back(der_of(sk_X509_value(sent, i)));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(peer->check_ends - std::chrono::steady_clock::now());
    return windows_server_trust(chain, peer->host, std::max(left, std::chrono::milliseconds::zero()));
}

// Stands in for OpenSSL's whole verification of the server's chain. Called from C: nothing may
// be thrown through OpenSSL's and curl's frames.
int verify_by_windows(X509_STORE_CTX* store, void*) noexcept {
    ServerTrust trust = ServerTrust::unchecked;
    try {
        trust = trust_of_peer(store);
    } catch (...) {
    }
    X509_STORE_CTX_set_error(store, x509_error_of(trust));
    return trust == ServerTrust::trusted ? 1 : 0;
}

// curl's last word on each new connection's SSL_CTX. The URL curl is on names the host: after a
// redirect it is the new one.
CURLcode on_ssl_ctx(CURL* easy, void* ssl_ctx, void* connect_clock) noexcept try {
    auto& clock = *static_cast<ConnectClock*>(connect_clock);
    const auto began = clock.began.value_or(std::chrono::steady_clock::now());
    clock.began.reset();
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    auto parsed = parse_url(url ? url : "");
    if (!parsed || parsed->host().empty()) return CURLE_SSL_CONNECT_ERROR;
    std::string host = parsed->host();
    if (host.front() == '[') host = host.substr(1, host.size() - 2);

    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    auto peer = std::make_unique<Peer>(Peer{std::move(host), began + check_budget(clock.limit)});
    delete static_cast<Peer*>(SSL_CTX_get_ex_data(ctx, peer_index()));
    if (!SSL_CTX_set_ex_data(ctx, peer_index(), peer.get())) return CURLE_OUT_OF_MEMORY;
    peer.release();
    SSL_CTX_set_cert_verify_callback(ctx, &verify_by_windows, nullptr);
    return CURLE_OK;
} catch (...) {
    return CURLE_OUT_OF_MEMORY;
}

// A new connection's start: the lookup of its host's name, else (a name curl knew) its socket.
int on_resolver_start(void*, void*, void* connect_clock) noexcept {
    static_cast<ConnectClock*>(connect_clock)->began = std::chrono::steady_clock::now();
    return 0;
}
int on_socket(void* connect_clock, curl_socket_t, curlsocktype) noexcept {
    auto& clock = *static_cast<ConnectClock*>(connect_clock);
    if (!clock.began) clock.began = std::chrono::steady_clock::now();
    return CURL_SOCKOPT_OK;
}

using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, FreeChain>;

// What the server sent: its certificate, and a store of all of it, where Windows looks for
// intermediates besides its own stores.
struct Sent {
    std::unique_ptr<void, CloseStore> store;
    std::unique_ptr<const CERT_CONTEXT, FreeCertificate> leaf;
};

std::optional<Sent> open_sent(const std::vector<std::string>& der_chain) {
    Sent sent{std::unique_ptr<void, CloseStore>(
                  ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr)),
              nullptr};
    if (!sent.store) return std::nullopt;
    for (const std::string& der : der_chain) {
        PCCERT_CONTEXT added = nullptr;
        if (!::CertAddEncodedCertificateToStore(sent.store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                reinterpret_cast<const BYTE*>(der.data()),
                                                static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING,
                                                sent.leaf ? nullptr : &added))
            return std::nullopt;
        if (!sent.leaf) sent.leaf.reset(added);
    }
    return sent;
}

// `fetch_limit` bounds each fetch, or all of the revocation fetches together when `flags` asks for
// them to be accumulated.
Chain build_chain(const Sent& sent, DWORD flags, std::chrono::milliseconds fetch_limit) {
    LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
    para.dwUrlRetrievalTimeout = static_cast<DWORD>(fetch_limit.count());
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!::CertGetCertificateChain(nullptr, sent.leaf.get(), nullptr, sent.store.get(), &para, flags, nullptr,
                                   &built))
        return nullptr;
    return Chain(built);
}

// Everything but revocation: the chain's own faults, then the SSL policy.
ServerTrust trust_but_revocation(const Sent& sent, const std::string& host, std::chrono::milliseconds fetch_limit,
                                 Chain& chain) {
    chain = build_chain(sent, 0, fetch_limit);
    if (!chain) return ServerTrust::refused;
    if (auto trust = trust_of_chain(chain->TrustStatus.dwErrorStatus); trust != ServerTrust::trusted) return trust;

    std::wstring name = platform::windows::widen(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
        return ServerTrust::refused;
    return trust_of(status.dwError);
}

enum class Revocation { good, revoked, unknown };

// Whether Windows says a certificate of the trusted chain, its root aside, is revoked. A status
// it cannot learn (no answer, no address, offline) is unknown, which refuses nothing, as for
// Windows' own clients. Read from the chain rather than from the SSL policy: Wine's policy ignores
// the flags that let an unknown status through, and the one it heeds
// (SECURITY_FLAG_IGNORE_REVOCATION) lets a revoked certificate through too.
Revocation revocation_of(Sent& sent, const CERT_CHAIN_CONTEXT& trusted) {
    // The chain as first built, fetched issuers included, so that no issuer is fetched again.
    const CERT_SIMPLE_CHAIN& simple = *trusted.rgpChain[0];
    for (DWORD i = 0; i < simple.cElement; ++i)
        ::CertAddCertificateContextToStore(sent.store.get(), simple.rgpElement[i]->pCertContext,
                                           CERT_STORE_ADD_USE_EXISTING, nullptr);
    Chain checked =
        build_chain(sent, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                    kRevocationFetchLimit);
    if (!checked) return Revocation::unknown;
    const DWORD status = checked->TrustStatus.dwErrorStatus;
    if (status & CERT_TRUST_IS_REVOKED) return Revocation::revoked;
    if (status & (CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION)) return Revocation::unknown;
    return Revocation::good;
}

// One certificate's revocation check under way. Connections wait for its outcome until
// kRevocationWait after it began; it goes on after that, for the connections to come.
struct RevocationCheck {
    const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Revocation> outcome;

    // The outcome, when it comes before `until`.
    std::optional<Revocation> wait_until(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mutex);
        ended.wait_until(lock, std::min(until, began + kRevocationWait), [&] { return outcome.has_value(); });
        return outcome;
    }
};

// What the process knows of each server certificate's revocation beyond Windows' own caches: a
// check under way, a status that could not be learned (not waited for again for a while), or a
// revoked one. A check's thread may be held by a list host that never answers (Wine bounds no
// fetch), so a certificate has one check at a time.
class RevocationMemory {
public:
    struct Joined {
        std::optional<Revocation> known;
        std::shared_ptr<RevocationCheck> check;
        bool run_it = false;  // the caller runs the check, and reports its outcome with ended()
    };

    Joined join(const std::string& leaf) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        forget_stale(now);
        Entry& entry = entries_[leaf];
        if (entry.revoked) return {Revocation::revoked, nullptr, false};
        if (entry.running) return {std::nullopt, entry.running, false};
        if (now < entry.unknown_until) return {Revocation::unknown, nullptr, false};
        entry.running = std::make_shared<RevocationCheck>();
        return {std::nullopt, entry.running, true};
    }

    // Allocates nothing: it also ends a check that failed for want of memory.
    void ended(const std::string& leaf, RevocationCheck& check, Revocation outcome) {
        {
            std::lock_guard lock(mutex_);
            // A running check keeps its entry.
            if (auto it = entries_.find(leaf); it != entries_.end()) {
                Entry& entry = it->second;
                entry.running.reset();
                entry.revoked = outcome == Revocation::revoked;
                entry.unknown_until = outcome == Revocation::unknown
                                          ? std::chrono::steady_clock::now() + kUnknownRevocationKept
                                          : std::chrono::steady_clock::time_point{};
            }
        }
        std::lock_guard lock(check.mutex);
        check.outcome = outcome;
        check.ended.notify_all();
    }

private:
    struct Entry {
        std::shared_ptr<RevocationCheck> running;
        bool revoked = false;
        std::chrono::steady_clock::time_point unknown_until{};
    };

    // Entries that no longer change an answer.
    void forget_stale(std::chrono::steady_clock::time_point now) {
        std::erase_if(entries_,
                      [&](const auto& e) { return !e.second.running && !e.second.revoked && now >= e.second.unknown_until; });
    }

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

RevocationMemory& revocation_memory() {
    static RevocationMemory* memory = new RevocationMemory;  // never destroyed: checks may outlive main
    return *memory;
}

// The verdict as the decision goes: the last one, or "trusted" while a revocation check may
// still change it.
struct Pending {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<ServerTrust> trust;
    std::shared_ptr<RevocationCheck> check;
    bool final = false;

    void set(ServerTrust verdict, std::shared_ptr<RevocationCheck> awaited = nullptr) {
        std::lock_guard lock(mutex);
        trust = verdict;
        check = std::move(awaited);
        final = !check;
        ended.notify_all();
    }
};

ServerTrust trust_after(Revocation revocation) {
    return revocation == Revocation::revoked ? ServerTrust::revoked : ServerTrust::trusted;
}
// A chain judged trusted keeps that verdict when its revocation check fails, as for an unknown
// status; anything else is refused.
ServerTrust trust_after_failure(ServerTrust judged) {
    return judged == ServerTrust::trusted ? trust_after(Revocation::unknown) : ServerTrust::unchecked;
}

// The check's own thread. Whatever it throws (no memory) ends there, not the process: before the
// chain was judged the server is refused as unchecked; after, its revocation ends as unknown, so
// neither the waiting connection nor the certificate's later ones wait for a check that is gone.
void decide(const std::vector<std::string>& der_chain, const std::string& host, std::chrono::milliseconds limit,
            Pending& pending) noexcept {
    ServerTrust trust = ServerTrust::unchecked;
    std::shared_ptr<RevocationCheck> running;
    try {
        auto sent = open_sent(der_chain);
        if (!sent) return pending.set(ServerTrust::refused);
        Chain chain;
        trust = trust_but_revocation(*sent, host, limit, chain);
        if (trust != ServerTrust::trusted) return pending.set(trust);
        auto joined = revocation_memory().join(der_chain.front());
        if (joined.known) return pending.set(trust_after(*joined.known));
        if (joined.run_it) running = joined.check;
        pending.set(trust, joined.check);
        if (running) revocation_memory().ended(der_chain.front(), *running, revocation_of(*sent, *chain));
    } catch (...) {
        if (running) revocation_memory().ended(der_chain.front(), *running, Revocation::unknown);
        pending.set(trust_after_failure(trust));
    }
}

}  // namespace

ServerTrust windows_server_trust(std::span<const std::string> der_chain, std::string_view host,
                                 std::chrono::milliseconds limit) {
    if (der_chain.empty() || host.empty()) return ServerTrust::refused;
    // Windows bounds each fetch by the limit; Wine does not, and a slow host could chain several.
    // The decision is waited for until the limit, and left to end on its own after.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pending = std::make_shared<Pending>();
    try {
        platform::start_detached([pending, chain = std::vector<std::string>(der_chain.begin(), der_chain.end()),
                                  name = std::string(host), limit] { decide(chain, name, limit, *pending); });
    } catch (const std::system_error&) {
        return ServerTrust::unchecked;
    }
    std::shared_ptr<RevocationCheck> check;
    {
        std::unique_lock lock(pending->mutex);
        pending->ended.wait_until(lock, deadline, [&] { return pending->trust.has_value(); });
        if (!pending->trust) return ServerTrust::timed_out;
        if (pending->final) return *pending->trust;
        check = pending->check;
    }
    const auto outcome = check->wait_until(deadline);
    return outcome ? trust_after(*outcome) : ServerTrust::trusted;
}

void verify_servers_with_windows(CURL* easy, ConnectClock* clock) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_ctx);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, clock);
    curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &on_resolver_start);
    curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, clock);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &on_socket);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, clock);
}

}  // namespace wyvern::files::windows
