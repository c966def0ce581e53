#include "files/windows_tls.hpp"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincrypt.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "files/http.hpp"
#include "support/certificates.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

// Allocations fail on demand in the threads other than the test's own: once armed, the one after
// `allocations_before_failure` more.
namespace {
std::atomic<bool> allocations_armed{false};
std::atomic<int> allocations_before_failure{0};
std::atomic<bool> allocation_failed{false};
std::thread::id allocations_spared;
}  // namespace

void* operator new(std::size_t size) {
    if (allocations_armed.load() && std::this_thread::get_id() != allocations_spared &&
        allocations_before_failure.fetch_sub(1) == 0) {
        allocations_armed = false;
        allocation_failed = true;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
// Kept out of line: inlined, the compiler takes the free of what new returned for a mismatch.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace wyvern::files::windows {
namespace {

using namespace std::chrono_literals;
using test::HttpsServer;

// A root of the current user's root store for the life of the object (under Wine, in the
// test's own prefix).
class TrustedRoot {
public:
    explicit TrustedRoot(const std::string& der) {
        HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        EXPECT_NE(store, nullptr);
        if (!store) return;
        EXPECT_TRUE(::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                       reinterpret_cast<const BYTE*>(der.data()),
                                                       static_cast<DWORD>(der.size()),
                                                       CERT_STORE_ADD_REPLACE_EXISTING, &added_))
            << ::GetLastError();
        EXPECT_TRUE(::CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr)) << ::GetLastError();
        ::CertCloseStore(store, 0);
    }
    ~TrustedRoot() {
        if (added_) ::CertDeleteCertificateFromStore(added_);
    }
    TrustedRoot(const TrustedRoot&) = delete;
    TrustedRoot& operator=(const TrustedRoot&) = delete;

private:
    PCCERT_CONTEXT added_ = nullptr;
};

test::CertificateSpec authority(const char* name) {
    test::CertificateSpec spec;
    spec.common_name = name;
    spec.authority = true;
    return spec;
}

test::CertificateSpec server_spec(const char* usage, long not_before, long not_after) {
    test::CertificateSpec spec;
    spec.common_name = "wyvern.test";
    spec.alt_names = "DNS:wyvern.test,DNS:*.pack.wyvern.test,IP:192.0.2.7";
    spec.extended_usage = usage;
    spec.not_before = not_before;
    spec.not_after = not_after;
    return spec;
}

// Roots, an intermediate below the trusted one, and servers' certificates the intermediate
// signed (DER).
struct Chains {
    std::string root, stranger, intermediate, stranger_intermediate, server, stranger_server, expired,
        not_yet_valid, client_only;
    // The intermediate below the trusted root, to sign more.
    test::KeyPtr middle_key;
    test::CertificatePtr middle_cert;

    Chains() {
        constexpr long day = 24 * 3600;
        auto made_by = [](const test::CertificateSpec& spec, X509* issuer, EVP_PKEY* issuer_key, long serial) {
            struct Made {
                test::KeyPtr key;
                test::CertificatePtr cert;
            } made{test::make_key(), nullptr};
            made.cert = test::make_certificate(made.key.get(), spec, issuer, issuer_key, serial);
            return made;
        };
        auto trusted = made_by(authority("Wyvernholme Trust Root"), nullptr, nullptr, 1);
        auto unknown = made_by(authority("Wyvernholme Trust Root"), nullptr, nullptr, 1);
        auto middle = made_by(authority("Wyvernholme Trust Intermediate"), trusted.cert.get(), trusted.key.get(), 2);
        auto other_middle =
            made_by(authority("Wyvernholme Trust Intermediate"), unknown.cert.get(), unknown.key.get(), 2);
        auto leaf = [&](const test::CertificateSpec& spec, long serial) {
            return test::der_of(made_by(spec, middle.cert.get(), middle.key.get(), serial).cert.get());
        };
        root = test::der_of(trusted.cert.get());
        stranger = test::der_of(unknown.cert.get());
        intermediate = test::der_of(middle.cert.get());
        stranger_intermediate = test::der_of(other_middle.cert.get());
        server = leaf(server_spec("serverAuth", -day, 30 * day), 3);
        stranger_server = test::der_of(
            made_by(server_spec("serverAuth", -day, 30 * day), other_middle.cert.get(), other_middle.key.get(), 3)
                .cert.get());
        expired = leaf(server_spec("serverAuth", -30 * day, -day), 4);
        not_yet_valid = leaf(server_spec("serverAuth", day, 30 * day), 5);
        client_only = leaf(server_spec("clientAuth", -day, 30 * day), 6);
        middle_key = std::move(middle.key);
        middle_cert = std::move(middle.cert);
    }
};

std::string der_of_pem_file(const std::filesystem::path& path);

const Chains& chains() {
    static const Chains made;
    return made;
}

// Wine's chain engine reads the root store once, at the process's first chain, where Windows
// follows the store's changes: the roots go in before any test.
class Roots : public ::testing::Environment {
public:
    void SetUp() override {
        trusted_.push_back(std::make_unique<TrustedRoot>(chains().root));
        trusted_.push_back(std::make_unique<TrustedRoot>(der_of_pem_file(HttpsServer::ca_file())));
    }
    void TearDown() override { trusted_.clear(); }

private:
    std::vector<std::unique_ptr<TrustedRoot>> trusted_;
};
[[maybe_unused]] const auto* const roots = ::testing::AddGlobalTestEnvironment(new Roots);

// Windows decides from its own root store, with what the server sent as the intermediates it may
// use, and checks the name, the dates and the usage.
TEST(WindowsServerTrust, DecidesAsWindowsDoes) {
    const Chains& c = chains();
    struct Case {
        const char* what;
        std::vector<std::string> chain;
        std::string host;
        ServerTrust expected;
    };
    const Case cases[] = {
        {"chain to a root of the store", {c.server, c.intermediate}, "wyvern.test", ServerTrust::trusted},
        {"a name under the wildcard", {c.server, c.intermediate}, "eu.pack.wyvern.test", ServerTrust::trusted},
        {"root not in the store", {c.stranger_server, c.stranger_intermediate}, "wyvern.test",
         ServerTrust::unknown_issuer},
        {"root sent by the server itself", {c.stranger_server, c.stranger_intermediate, c.stranger}, "wyvern.test",
         ServerTrust::unknown_issuer},
        {"intermediate not sent", {c.server}, "wyvern.test", ServerTrust::unknown_issuer},
        {"another host", {c.server, c.intermediate}, "other.test", ServerTrust::wrong_name},
        {"a name two levels under the wildcard", {c.server, c.intermediate}, "a.b.pack.wyvern.test",
         ServerTrust::wrong_name},
        {"an address it does not name", {c.server, c.intermediate}, "192.0.2.8", ServerTrust::wrong_name},
        {"expired", {c.expired, c.intermediate}, "wyvern.test", ServerTrust::out_of_date},
        {"not valid yet", {c.not_yet_valid, c.intermediate}, "wyvern.test", ServerTrust::out_of_date},
        {"meant for clients", {c.client_only, c.intermediate}, "wyvern.test", ServerTrust::wrong_usage},
        {"nothing sent", {}, "wyvern.test", ServerTrust::refused},
        {"not a certificate", {"garbage"}, "wyvern.test", ServerTrust::refused},
    };
    for (const auto& k : cases) EXPECT_EQ(windows_server_trust(k.chain, k.host, 5s), k.expected) << k.what;
}

// A check whose own thread runs out of memory ends there, not the process: the server is refused
// as unchecked before its chain was judged, and is trusted after, its revocation taken as unknown;
// the certificate's next check is not left waiting for the failed one. Each round a certificate of
// its own, as one whose status is known allocates nothing.
TEST(WindowsServerTrust, ACheckThatRunsOutOfMemoryEndsAlone) {
    const Chains& c = chains();
    auto key = test::make_key();
    allocations_spared = std::this_thread::get_id();
    int failures = 0;
    for (int before = 0; before < 32; ++before) {
        SCOPED_TRACE(before);
        auto leaf = test::make_certificate(key.get(), server_spec("serverAuth", -3600, 24 * 3600), c.middle_cert.get(),
                                           c.middle_key.get(), 100 + before);
        const std::vector<std::string> chain{test::der_of(leaf.get()), c.intermediate};
        allocation_failed = false;
        allocations_before_failure = before;
        allocations_armed = true;
        const ServerTrust trust = windows_server_trust(chain, "wyvern.test", 10s);
        allocations_armed = false;
        if (!allocation_failed) break;
        ++failures;
        EXPECT_TRUE(trust == ServerTrust::unchecked || trust == ServerTrust::trusted) << static_cast<int>(trust);
        EXPECT_EQ(windows_server_trust(chain, "wyvern.test", 10s), ServerTrust::trusted);
    }
    // Both before the chain's verdict and in the revocation memory.
    EXPECT_GE(failures, 2);
}

std::string der_of_pem_file(const std::filesystem::path& path) {
    std::FILE* in = std::fopen(path.string().c_str(), "rb");
    if (!in) return {};
    test::CertificatePtr cert(PEM_read_X509(in, nullptr, nullptr, nullptr));
    std::fclose(in);
    return cert ? test::der_of(cert.get()) : std::string();
}

// The body, or the error's text.
std::string get_text(HttpAgent& agent, const std::string& url) {
    auto response = http_get(agent, *check_https_url(url));
    if (!response) return response.error().one_line();
    std::string body(64, '\0');
    auto n = response->read(std::as_writable_bytes(std::span(body)));
    if (!n) return n.error().one_line();
    body.resize(*n);
    return body;
}

// Without a CA file the loopback servers are trusted as their CA is one of Windows' roots, each
// by the name of the URL it is reached through, redirects included. A CA file is trusted
// alone: Windows' roots then play no part.
TEST(WindowsServerTrust, WithoutACaFileTheHttpClientTrustsWhatWindowsTrusts) {
    HttpsServer first;
    HttpsServer second;
    second.serve("/target", "moved here");
    first.redirect("/hop", second.localhost_url("/target"));
    first.serve("/x", "ok");

    {
        test::ScopedConfig windows_roots([](platform::Config& c) { c.ca_bundle.clear(); });
        auto agent = make_http_agent();
        EXPECT_EQ(get_text(agent, first.localhost_url("/x")), "ok");
        EXPECT_EQ(get_text(agent, first.localhost_url("/hop")), "moved here");
    }
    {
        // No connect limit is curl's own limit, which leaves the check its time.
        test::ScopedConfig no_limit([](platform::Config& c) {
            c.ca_bundle.clear();
            c.http.connect = 0s;
        });
        auto agent = make_http_agent();
        EXPECT_EQ(get_text(agent, first.localhost_url("/x")), "ok");
    }

    test::TempDir dir;
    auto other_key = test::make_key();
    auto other_ca = test::make_certificate(other_key.get(), authority("Another CA"), nullptr, nullptr, 1);
    test::write_pem(dir / "other-ca.pem", other_ca.get());
    test::ScopedConfig other_file([&](platform::Config& c) { c.ca_bundle = (dir / "other-ca.pem").string(); });
    auto agent = make_http_agent();
    EXPECT_EQ(get_text(agent, first.localhost_url("/x")),
              "SSL certificate problem: unable to get local issuer certificate");
    EXPECT_EQ(first.hits("/x"), 2u);
}

}  // namespace
}  // namespace wyvern::files::windows

namespace wyvern::files::windows {
namespace {

// A server that sends its certificate without the intermediate that signed it: Windows fetches
// the intermediate from the address the certificate names, as it does for its own connections,
// where a copy of the root store alone never finds it. The name is still the URL's.
TEST(WindowsServerTrust, AnIntermediateTheServerDoesNotSendIsFetched) {
    const Chains& c = chains();
    HttpsServer issuers(HttpsServer::Tls::off);
    issuers.serve("/intermediate.cer", c.intermediate);
    test::ScopedConfig windows_roots([](platform::Config& config) { config.ca_bundle.clear(); });

    struct Case {
        const char* names;
        std::string expected;
    };
    const Case cases[] = {
        {"DNS:localhost", "ok"},
        {"DNS:wyvern.test", "SSL certificate problem: hostname mismatch"},
    };
    long serial = 10;
    for (const auto& k : cases) {
        test::CertificateSpec spec = server_spec("serverAuth", -3600, 24 * 3600);
        spec.alt_names = k.names;
        spec.issuer_url = issuers.url("/intermediate.cer");
        auto key = test::make_key();
        auto certificate = test::make_certificate(key.get(), spec, c.middle_cert.get(), c.middle_key.get(), ++serial);
        HttpsServer lone(certificate.get(), key.get());
        lone.serve("/x", "ok");
        auto agent = make_http_agent();
        EXPECT_EQ(get_text(agent, lone.localhost_url("/x")), k.expected) << k.names;
    }
    EXPECT_GE(issuers.hits("/intermediate.cer"), 1u);
}

// Windows' fetching has the connection's time limit: an issuer's host that never answers fails
// the connection instead of holding it.
TEST(WindowsServerTrust, AFetchThatNeverEndsIsBounded) {
    const Chains& c = chains();
    HttpsServer issuers(HttpsServer::Tls::off);
    issuers.stall("/intermediate.cer", 60s, c.intermediate);
    test::ScopedConfig windows_roots([](platform::Config& config) {
        config.ca_bundle.clear();
        config.http.connect = 1s;
    });
    test::CertificateSpec spec = server_spec("serverAuth", -3600, 24 * 3600);
    spec.alt_names = "DNS:localhost";
    spec.issuer_url = issuers.url("/intermediate.cer");
    auto key = test::make_key();
    auto certificate = test::make_certificate(key.get(), spec, c.middle_cert.get(), c.middle_key.get(), 20);
    HttpsServer lone(certificate.get(), key.get());
    lone.serve("/x", "ok");
    auto agent = make_http_agent();

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(get_text(agent, lone.localhost_url("/x")), "SSL certificate problem: unable to get issuer certificate");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(issuers.hits("/intermediate.cer"), 1u);
}

// A server whose certificate the intermediate signed, naming its issuer's list at `crl_url` and
// the intermediate at `issuer_url` (the server sends its certificate alone).
struct ListedServer {
    test::KeyPtr key = test::make_key();
    test::CertificatePtr certificate;
    std::unique_ptr<HttpsServer> server;

    ListedServer(const std::string& crl_url, const std::string& issuer_url, long serial, int max_tls_version = 0) {
        const Chains& c = chains();
        test::CertificateSpec spec = server_spec("serverAuth", -3600, 24 * 3600);
        spec.alt_names = "DNS:localhost";
        spec.crl_url = crl_url;
        spec.issuer_url = issuer_url;
        certificate = test::make_certificate(key.get(), spec, c.middle_cert.get(), c.middle_key.get(), serial);
        server = std::make_unique<HttpsServer>(certificate.get(), key.get(), max_tls_version);
        server->serve("/x", "ok");
    }
    [[nodiscard]] std::string url() const { return server->localhost_url("/x"); }
};

// The whole text of a GET on a connection of its own, with how long it took.
std::pair<std::string, std::chrono::steady_clock::duration> timed_get(const std::string& url) {
    auto agent = make_http_agent();
    const auto started = std::chrono::steady_clock::now();
    std::string text = get_text(agent, url);
    return {std::move(text), std::chrono::steady_clock::now() - started};
}

// Through the HTTP client with the program's own limits, over TLS 1.3 and 1.2: a list host that
// never answers costs the first connection at most the revocation wait and the next ones nothing,
// and is not asked again; a certificate its issuer's list names is refused right after, and one
// the list leaves out is reached. Each certificate has its own serial number: Wine keeps the
// status it learns by issuer and serial number.
TEST(WindowsServerTrust, RevocationThatCannotBeLearnedCostsTheConnectionLittle) {
    const Chains& c = chains();
    HttpsServer lists(HttpsServer::Tls::off);
    lists.serve("/listed.crl", test::make_crl(c.middle_cert.get(), c.middle_key.get(), {31, 41}));
    lists.serve("/intermediate.cer", c.intermediate);
    const std::string issuer = lists.url("/intermediate.cer");
    HttpsServer silent_lists(HttpsServer::Tls::off);
    silent_lists.stall("/silent-1.3.crl", 60s);
    silent_lists.stall("/silent-1.2.crl", 60s);
    test::ScopedConfig windows_roots([](platform::Config& config) { config.ca_bundle.clear(); });
    ASSERT_GE(platform::config().http.connect, 10s);

    struct Version {
        const char* name;
        int max;
        long serial;
    };
    for (const Version& v : {Version{"1.3", 0, 30}, Version{"1.2", TLS1_2_VERSION, 40}}) {
        SCOPED_TRACE(std::string("TLS ") + v.name);
        const std::string silent_list = std::string("/silent-") + v.name + ".crl";
        ListedServer silent(silent_lists.url(silent_list), issuer, v.serial, v.max);
        auto [first, first_took] = timed_get(silent.url());
        EXPECT_EQ(first, "ok");
        EXPECT_LT(first_took, kRevocationWait + 4s);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(timed_get(silent.url()).first, "ok");
        EXPECT_EQ(silent_lists.hits(silent_list), 1u);

        ListedServer revoked(lists.url("/listed.crl"), issuer, v.serial + 1, v.max);
        EXPECT_EQ(timed_get(revoked.url()).first, "SSL certificate problem: certificate revoked");
        ListedServer good(lists.url("/listed.crl"), issuer, v.serial + 2, v.max);
        EXPECT_EQ(timed_get(good.url()).first, "ok");
    }
}

// The revocation wait holds only the connection that waits: the client's other transfers stand
// still no longer than that wait, where they once stood for the whole connect limit.
TEST(WindowsServerTrust, OtherTransfersWaitForARevocationCheckNoLongerThanItsBound) {
    HttpsServer lists(HttpsServer::Tls::off);
    lists.stall("/silent.crl", 60s);
    HttpsServer issuers(HttpsServer::Tls::off);
    issuers.serve("/intermediate.cer", chains().intermediate);
    HttpsServer files;
    const std::string body = HttpsServer::pattern_bytes(60 * 1024);
    files.slow("/slow", body, 1024, 100ms);
    ListedServer silent(lists.url("/silent.crl"), issuers.url("/intermediate.cer"), 50);
    test::ScopedConfig windows_roots([](platform::Config& config) { config.ca_bundle.clear(); });

    auto agent = make_http_agent();
    HttpTransfers transfers(agent);
    std::size_t received = 0;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    ASSERT_TRUE(transfers.start(1, *check_https_url(files.localhost_url("/slow")), nullptr, [&](auto piece) {
        received += piece.size();
        arrivals.push_back(std::chrono::steady_clock::now());
        return true;
    }));
    std::string second;
    bool second_started = false;
    std::map<std::uint64_t, std::string> ended;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (transfers.running() > 0 && std::chrono::steady_clock::now() < give_up) {
        auto done = transfers.run(50ms);
        ASSERT_TRUE(done) << done.error().one_line();
        for (auto& e : *done) ended[e.id] = e.result ? "ok" : e.result.error().one_line();
        // Once the download moves, a new connection whose list host never answers.
        if (!second_started && received > 0) {
            second_started = true;
            ASSERT_TRUE(transfers.start(2, *check_https_url(silent.url()), nullptr, [&](auto piece) {
                second.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                return true;
            }));
        }
    }
    EXPECT_EQ(ended[1], "ok");
    EXPECT_EQ(ended[2], "ok");
    EXPECT_EQ(second, "ok");
    EXPECT_EQ(received, body.size());
    std::chrono::steady_clock::duration longest{};
    for (std::size_t i = 1; i < arrivals.size(); ++i) longest = std::max(longest, arrivals[i] - arrivals[i - 1]);
    EXPECT_LT(longest, kRevocationWait + 2s);
}

}  // namespace
}  // namespace wyvern::files::windows
