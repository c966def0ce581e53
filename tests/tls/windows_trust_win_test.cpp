#include "files/windows_tls.hpp"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincrypt.h>

#include <openssl/pem.h>

#include <cstdio>
#include <vector>

#include "files/http.hpp"
#include "support/certificates.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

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

    test::TempDir dir;
    auto other_key = test::make_key();
    auto other_ca = test::make_certificate(other_key.get(), authority("Another CA"), nullptr, nullptr, 1);
    test::write_pem(dir / "other-ca.pem", other_ca.get());
    test::ScopedConfig other_file([&](platform::Config& c) { c.ca_bundle = (dir / "other-ca.pem").string(); });
    auto agent = make_http_agent();
    EXPECT_EQ(get_text(agent, first.localhost_url("/x")),
              "SSL certificate problem: unable to get local issuer certificate");
    EXPECT_EQ(first.hits("/x"), 1u);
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

// Windows checks the revocation of every certificate but the root, as its own clients do at best
// effort: one its issuer's list names is refused, and one whose status cannot be learned within
// the limit is let through.
TEST(WindowsServerTrust, RevocationIsCheckedAtBestEffort) {
    const Chains& c = chains();
    HttpsServer lists(HttpsServer::Tls::off);
    lists.serve("/listed.crl", test::make_crl(c.middle_cert.get(), c.middle_key.get(), {30, 31}));
    lists.serve("/others.crl", test::make_crl(c.middle_cert.get(), c.middle_key.get(), {30}));
    lists.stall("/silent.crl", 60s);

    // Each its own serial number: Wine keeps the status it learns by issuer and serial number.
    struct Case {
        const char* list;
        long serial;
        std::chrono::milliseconds limit;
        ServerTrust expected;
    };
    const Case cases[] = {
        {"/listed.crl", 31, 5s, ServerTrust::revoked},
        {"/others.crl", 32, 5s, ServerTrust::trusted},
        {"/silent.crl", 33, 1s, ServerTrust::trusted},
    };
    for (const auto& k : cases) {
        test::CertificateSpec spec = server_spec("serverAuth", -3600, 24 * 3600);
        spec.crl_url = lists.url(k.list);
        auto key = test::make_key();
        auto leaf = test::make_certificate(key.get(), spec, c.middle_cert.get(), c.middle_key.get(), k.serial);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(windows_server_trust({{test::der_of(leaf.get()), c.intermediate}}, "wyvern.test", k.limit),
                  k.expected)
            << k.list;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << k.list;
        EXPECT_EQ(lists.hits(k.list), 1u) << k.list;
    }
}

}  // namespace
}  // namespace wyvern::files::windows
