#include "files/http.hpp"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "support/certificates.hpp"
#include "support/eventually.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::files {
namespace {

using namespace std::chrono_literals;
using test::HttpsServer;

Url url_of(const std::string& text) {
    auto url = check_https_url(text);
    EXPECT_TRUE(url) << text << ": " << url.error().one_line();
    return *url;
}

// Reads the whole body through a small buffer, so it arrives in many pulls.
Result<std::string> read_all(HttpResponse& response, std::size_t buffer_size = 1000) {
    std::string out;
    std::vector<std::byte> buffer(buffer_size);
    while (true) {
        auto n = response.read(buffer);
        if (!n) return fail(n.error());
        if (*n == 0) return out;
        out.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
}

Result<std::string> get_body(HttpAgent& agent, const std::string& url, const Authorization* auth = nullptr) {
    auto response = http_get(agent, url_of(url), auth);
    if (!response) return fail(response.error());
    return read_all(*response);
}

// The same through HttpTransfers, the body pushed piece by piece.
Result<std::string> push_body(HttpAgent& agent, const std::string& url) {
    HttpTransfers transfers(agent);
    std::string body;
    auto started = transfers.start(1, url_of(url), nullptr, [&](std::span<const std::byte> piece) {
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    });
    if (!started) return fail(started.error());
    for (;;) {
        auto ended = transfers.run(100ms);
        if (!ended) return fail(ended.error());
        if (ended->empty()) continue;
        if (!ended->front().result) return fail(ended->front().result.error());
        return body;
    }
}

class HttpTest : public ::testing::Test {
protected:
    HttpsServer server;
    test::ScopedConfig config;
};

TEST_F(HttpTest, BodyIsPulledWholeWithTheProgramUserAgent) {
    const std::size_t size = 3 * 1024 * 1024 + 17;
    server.serve_size("/big.bin", size);
    server.echo_headers("/echo");
    auto agent = make_http_agent();

    auto response = http_get(agent, url_of(server.url("/big.bin")));
    ASSERT_TRUE(response) << response.error().one_line();
    EXPECT_EQ(response->status(), 200);
    auto body = read_all(*response, 777);
    ASSERT_TRUE(body) << body.error().one_line();
    EXPECT_EQ(*body, HttpsServer::pattern_bytes(size));
    // The end stays the end.
    std::array<std::byte, 8> more{};
    EXPECT_EQ(response->read(more).value_or(99), 0u);

    auto echo = get_body(agent, server.url("/echo"));
    ASSERT_TRUE(echo) << echo.error().one_line();
    EXPECT_NE(echo->find("user-agent: Wyvernholme-Launcher/0.2.3\n"), std::string::npos) << *echo;
    EXPECT_EQ(echo->find("authorization"), std::string::npos) << *echo;
}

TEST_F(HttpTest, OneAgentPoolsItsConnectionEvenAfterAnAbandonedBody) {
    server.serve("/a", "first");
    server.serve("/b", "second");
    server.serve_size("/big", 8 * 1024 * 1024);
    auto agent = make_http_agent();

    ASSERT_EQ(get_body(agent, server.url("/a")).value_or(""), "first");
    ASSERT_EQ(get_body(agent, server.url("/b")).value_or(""), "second");
    EXPECT_EQ(server.last_client_port("/a"), server.last_client_port("/b"));

    {
        auto response = http_get(agent, url_of(server.url("/big")));
        ASSERT_TRUE(response);
        std::array<std::byte, 100> some{};
        ASSERT_TRUE(response->read(some));
    }  // dropped half-read
    EXPECT_EQ(get_body(agent, server.url("/a")).value_or(""), "first");
    EXPECT_EQ(server.hits("/a"), 2u);
}

TEST_F(HttpTest, FailuresAreTheClientsErrors) {
    server.status("/missing", 404);
    server.status("/broken", 500);
    HttpsServer plain(HttpsServer::Tls::off);
    plain.serve("/plain", "never");
    auto agent = make_http_agent();

    struct Case {
        std::string url;
        std::string fragment_of_message;
    };
    const Case cases[] = {
        {server.url("/missing"), "404"},
        {server.url("/broken"), "500"},
        // Nothing listens on port 1.
        {"https://127.0.0.1:1/x", "onnect"},
    };
    for (const auto& c : cases) {
        auto response = http_get(agent, url_of(c.url));
        ASSERT_FALSE(response) << c.url;
        EXPECT_NE(response.error().one_line().find(c.fragment_of_message), std::string::npos)
            << c.url << ": " << response.error().one_line();
        EXPECT_EQ(response.error().chain().size(), 1u) << "no context is added";
    }

    // http is refused before anything is sent, even when the caller skips the URL rule.
    auto http_url = parse_url(plain.url("/plain"));
    ASSERT_TRUE(http_url);
    EXPECT_FALSE(http_get(agent, *http_url));
    EXPECT_EQ(plain.hits("/plain"), 0u);
}

TEST_F(HttpTest, RedirectsAreFollowedOnlyToHttps) {
    HttpsServer plain(HttpsServer::Tls::off);
    plain.serve("/target", "plain text");
    server.serve("/target", "moved here");
    server.redirect("/same", "/target");
    server.redirect("/to-http", plain.url("/target"));
    auto agent = make_http_agent();

    auto response = http_get(agent, url_of(server.url("/same")));
    ASSERT_TRUE(response) << response.error().one_line();
    EXPECT_EQ(response->final_url(), server.url("/target"));
    EXPECT_EQ(read_all(*response).value_or(""), "moved here");

    EXPECT_FALSE(http_get(agent, url_of(server.url("/to-http"))));
    EXPECT_EQ(plain.hits("/target"), 0u);
}

// Without a CA file the system's roots decide, with one that file alone: neither knows the
// test CA, so nothing reaches its server.
TEST_F(HttpTest, AServerOfAnUnknownAuthorityIsRefused) {
    server.serve("/x", "never");
    test::TempDir dir;
    auto other_key = test::make_key();
    test::CertificateSpec other;
    other.common_name = "Another CA";
    other.authority = true;
    auto other_ca = test::make_certificate(other_key.get(), other, nullptr, nullptr, 1);
    test::write_pem(dir / "other-ca.pem", other_ca.get());

    for (const std::string& ca_file : {std::string(), (dir / "other-ca.pem").string()}) {
        test::ScopedConfig trust([&](platform::Config& c) { c.ca_bundle = ca_file; });
        auto agent = make_http_agent();
        auto response = http_get(agent, url_of(server.localhost_url("/x")));
        ASSERT_FALSE(response) << "CA file: " << ca_file;
        EXPECT_NE(response.error().one_line().find("unable to get local issuer certificate"), std::string::npos)
            << response.error().one_line();
    }
    EXPECT_EQ(server.hits("/x"), 0u);
}

// The token must reach its own origin only: never another port, host or scheme, not even
// through a redirect.
TEST_F(HttpTest, AuthorizationGoesOnlyToTheBaseOrigin) {
    HttpsServer other;
    server.echo_headers("/echo");
    other.echo_headers("/echo");
    server.redirect("/stay", "/echo");
    server.redirect("/to-other-port", other.url("/echo"));
    server.redirect("/to-other-host", server.localhost_url("/echo"));
    auto agent = make_http_agent();
    const Url base = url_of(server.url("/pack.json"));

    struct Case {
        std::string url;
        std::string token;
        std::string expected;  // the echoed line, or "" for no header
    };
    const Case cases[] = {
        {server.url("/echo"), "  s3cret\t", "authorization: Bearer s3cret\n"},
        {server.url("/stay"), "s3cret", "authorization: Bearer s3cret\n"},
        // The same host however it is written.
        {"https://0x7f.1:" + std::to_string(server.port()) + "/echo", "s3cret", "authorization: Bearer s3cret\n"},
        {"https://2130706433:" + std::to_string(server.port()) + "/echo", "s3cret", "authorization: Bearer s3cret\n"},
        {server.url("/echo"), " \t ", ""},
        {server.url("/echo"), "", ""},
        {other.url("/echo"), "s3cret", ""},
        {server.localhost_url("/echo"), "s3cret", ""},
        {server.url("/to-other-port"), "s3cret", ""},
        {server.url("/to-other-host"), "s3cret", ""},
    };
    for (const auto& c : cases) {
        Authorization auth{base, c.token};
        auto body = get_body(agent, c.url, &auth);
        ASSERT_TRUE(body) << c.url << ": " << body.error().one_line();
        if (c.expected.empty()) {
            EXPECT_EQ(body->find("authorization"), std::string::npos) << c.url << "\n" << *body;
        } else {
            EXPECT_NE(body->find(c.expected), std::string::npos) << c.url << "\n" << *body;
        }
    }
    // Without any authorisation there is no header either.
    EXPECT_EQ(get_body(agent, server.url("/echo")).value_or("authorization").find("authorization"),
              std::string::npos);
}

// libcurl is handed the serialized URL only, so the host it asks to reach is the host the parser
// recorded, however the URL spells it.
TEST(HttpHostTest, TheRequestAsksForTheParsedHost) {
    test::ConnectProxy proxy;
    test::ScopedConfig config([&](platform::Config& c) { c.proxy = proxy.url(); });
    auto agent = make_http_agent();

    struct Case {
        std::string url;
        std::string target;  // the CONNECT target; empty when libcurl refuses the host
    };
    const Case cases[] = {
        {"https://0xc0.0250.01/x", "192.168.0.1:443"},
        {"https://3232235521:8443/x", "192.168.0.1:8443"},
        {"https://192.168.257./x", "192.168.1.1:443"},
        {"https://0x7f.1/x", "127.0.0.1:443"},
        {"https://１２７．０．０．１/x", "127.0.0.1:443"},
        {"https://[0:0::1]/x", "[::1]:443"},
        {"https://[0::ffff:192.168.0.1]:444/x", "[::ffff:c0a8:1]:444"},
        {"https://faß.example/x", "xn--fa-hia.example:443"},
        {"https://ＥＸＡＭＰＬＥ。com/x", "example.com:443"},
        {"https://ex%61mple.com./x", "example.com.:443"},
        // A host the Standard allows and libcurl does not: refused, never sent elsewhere.
        {"https://a!b.example/x", ""},
    };
    for (const auto& c : cases) {
        auto url = check_https_url(c.url);
        ASSERT_TRUE(url) << c.url << ": " << url.error().one_line();
        const auto before = proxy.targets().size();
        EXPECT_FALSE(http_get(agent, *url)) << c.url;
        auto targets = proxy.targets();
        std::vector<std::string> sent(targets.begin() + static_cast<std::ptrdiff_t>(before), targets.end());
        if (c.target.empty()) {
            EXPECT_TRUE(sent.empty()) << c.url << " asked for " << sent.front();
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.url;
        EXPECT_EQ(sent[0], c.target) << c.url;
        EXPECT_EQ(sent[0], url->host() + ":" + std::to_string(url->port_or_default())) << c.url;
    }
}

TEST_F(HttpTest, BrokenBodiesFailWhileReading) {
    server.cut("/cut", 100'000, 30'000);
    auto agent = make_http_agent();

    auto cut = http_get(agent, url_of(server.url("/cut")));
    ASSERT_TRUE(cut) << "the headers arrived whole";
    EXPECT_FALSE(read_all(*cut));
}

// A GET whose connection breaks before any byte of its body came goes again, on a new
// connection, twice at most; once part of the body has come, the break ends it, and nothing of
// the body comes twice. Alike for a pulled body and pushed ones.
TEST_F(HttpTest, AConnectionBrokenBeforeTheBodyIsTriedAgain) {
    const std::string body = HttpsServer::pattern_bytes(50'000);
    struct Case {
        const char* name;
        std::size_t resets;
        std::optional<std::size_t> after;  // body bytes sent before each reset; none: not the headers
        std::size_t requests;
        bool whole;
    };
    const Case cases[] = {
        {"reset before the response, twice", 2, std::nullopt, 3, true},
        {"reset after the headers", 1, 0, 2, true},
        {"reset before the response, three times", 3, std::nullopt, 3, false},
        {"reset after part of the body", 1, 20'000, 1, false},
    };
    for (const bool push : {false, true}) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const std::string how = std::string(push ? "pushed, " : "pulled, ") + c.name;
            const std::string path = "/reset-" + std::to_string(push) + "-" + std::to_string(i);
            server.reset(path, body, c.resets, c.after);
            // An agent of its own: curl tries a request again by itself only on a pooled connection.
            auto agent = make_http_agent();
            auto got = push ? push_body(agent, server.url(path)) : get_body(agent, server.url(path));
            if (c.whole) {
                ASSERT_TRUE(got) << how << ": " << got.error().one_line();
                EXPECT_EQ(*got, body) << how;
            } else {
                EXPECT_FALSE(got) << how;
            }
            EXPECT_EQ(server.hits(path), c.requests) << how;
        }
    }
}

// A host closes the connections left idle in the client's pool when it likes, and curl takes one
// whose TLS close waits unread for a live one: after downloads at once, the pool holds more such
// connections than curl tries by itself before it gives up. The next request still succeeds.
TEST_F(HttpTest, ConnectionsTheHostClosedInThePoolDoNotFailARequest) {
    // Each part waits for all of its round, so each round has a connection for every transfer.
    std::mutex mutex;
    std::condition_variable all_in;
    std::size_t parts = 0;
    HttpsServer host(HttpsServer::Tls::on, 0, 1s);
    host.serve_computed("/part", [&] {
        std::unique_lock lock(mutex);
        ++parts;
        all_in.notify_all();
        all_in.wait_for(lock, 10s, [&] { return parts % kMaxTransfers == 0; });
        return std::string("part");
    });
    host.serve("/next", "next");
    auto agent = make_http_agent();

    for (const bool push : {false, true}) {
        const char* how = push ? "pushed" : "pulled";
        {
            HttpTransfers transfers(agent);
            for (std::uint64_t id = 0; id < kMaxTransfers; ++id)
                ASSERT_TRUE(transfers.start(id, url_of(host.url("/part")), nullptr,
                                            [](std::span<const std::byte>) { return true; }));
            for (std::size_t left = kMaxTransfers; left > 0;) {
                auto ended = transfers.run(100ms);
                ASSERT_TRUE(ended) << ended.error().one_line();
                for (const auto& e : *ended) EXPECT_TRUE(e.result) << how << ": " << e.result.error().one_line();
                left -= ended->size();
            }
        }
        ASSERT_TRUE(test::eventually([&] { return host.open_connections() == 0; }, 30s)) << how;
        auto next = push ? push_body(agent, host.url("/next")) : get_body(agent, host.url("/next"));
        ASSERT_TRUE(next) << how << ": " << next.error().one_line();
        EXPECT_EQ(*next, "next") << how;
    }
}

// A body that keeps coming is never cut, however long it takes; one that comes slower than the
// floor ends in a time-out within the span. Alike for a pulled body (a build, a profile) and for
// pushed ones (pack files).
TEST_F(HttpTest, OnlyABodyThatStallsTimesOut) {
    EXPECT_EQ(platform::builtin_config().http.receive, 300s);
    EXPECT_EQ(platform::builtin_config().http.receive_floor, 1024u);
    test::ScopedConfig short_span([](platform::Config& c) { c.http.receive = 400ms; });
    const std::string steady(8000, 's');
    // 10 kB/s for 0.8 s, twice the span; and 20 bytes a second, far below 1 KiB/s.
    server.slow("/steady", steady, 200, 20ms);
    server.slow("/drip", std::string(200, 'd'), 1, 50ms);
    const std::string timed_out =
        "Operation timed out: body received at less than 1024 bytes per second over 400 milliseconds";
    auto agent = make_http_agent();

    auto pushed = [&](const std::string& path) { return push_body(agent, server.url(path)); };
    auto pulled = [&](const std::string& path) { return get_body(agent, server.url(path)); };
    for (const bool push : {false, true}) {
        const char* how = push ? "pushed" : "pulled";
        auto whole = push ? pushed("/steady") : pulled("/steady");
        ASSERT_TRUE(whole) << how << ": " << whole.error().one_line();
        EXPECT_EQ(*whole, steady) << how;
        auto dripped = push ? pushed("/drip") : pulled("/drip");
        ASSERT_FALSE(dripped) << how;
        EXPECT_EQ(dripped.error().one_line(), timed_out) << how;
    }
}

// A host that takes the request and never answers must not hold the caller for ever: the wait
// for the response's headers, redirects included, has its own deadline.
TEST_F(HttpTest, HostThatNeverAnswersFailsAtTheHeadersDeadline) {
    EXPECT_EQ(platform::builtin_config().http.headers, 60s);
    test::ScopedConfig short_wait([](platform::Config& c) { c.http.headers = 300ms; });
    server.stall("/stall", 30s);
    server.redirect("/hop", server.url("/stall"));
    auto agent = make_http_agent();
    for (const char* path : {"/stall", "/hop"}) {
        const auto started = std::chrono::steady_clock::now();
        auto response = http_get(agent, url_of(server.url(path)));
        ASSERT_FALSE(response) << path;
        EXPECT_EQ(response.error().one_line(),
                  "Operation timed out: response headers not received within 300 milliseconds");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << path;
    }
    // A host that answers in time is unaffected.
    server.serve("/quick", "ok");
    EXPECT_EQ(get_body(agent, server.url("/quick")).value_or("failed"), "ok");
}

// The headers' deadline is the request's, whatever the tries again: a host that takes each try,
// stays silent and hangs up just before the limit must not hold the caller three times as long.
TEST_F(HttpTest, TriesAgainKeepTheRequestsHeadersDeadline) {
    test::ScopedConfig short_wait([](platform::Config& c) { c.http.headers = 1s; });
    for (const bool push : {false, true}) {
        const char* how = push ? "pushed" : "pulled";
        const std::string path = push ? "/hang-up-pushed" : "/hang-up-pulled";
        server.reset(path, "late", 3, std::nullopt, 900ms);
        auto agent = make_http_agent();
        const auto started = std::chrono::steady_clock::now();
        auto got = push ? push_body(agent, server.url(path)) : get_body(agent, server.url(path));
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(got) << how;
        EXPECT_EQ(got.error().one_line(), "Operation timed out: response headers not received within 1000 milliseconds")
            << how;
        // Three tries of their own would take 2.7 s at least.
        EXPECT_LT(took, 2s) << how;
    }
}

TEST_F(HttpTest, ManifestReadIsCapped) {
    struct Case {
        std::size_t size;
        bool fits;
    };
    const Case cases[] = {{0, true}, {kManifestSizeCap, true}, {kManifestSizeCap + 1, false}, {8 << 20, false}};
    auto agent = make_http_agent();
    for (const auto& c : cases) {
        std::string path = "/manifest-" + std::to_string(c.size);
        server.serve_size(path, c.size);
        auto bytes = fetch_manifest_bytes(agent, url_of(server.url(path)));
        if (c.fits) {
            ASSERT_TRUE(bytes) << c.size << ": " << bytes.error().one_line();
            EXPECT_EQ(*bytes, HttpsServer::pattern_bytes(c.size));
        } else {
            ASSERT_FALSE(bytes) << c.size;
            EXPECT_EQ(bytes.error().one_line(), "Manifiesto demasiado grande");
        }
    }
    server.status("/gone", 404);
    auto gone = fetch_manifest_bytes(agent, url_of(server.url("/gone")));
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().one_line().find("404"), std::string::npos);
}

TEST_F(HttpTest, ManifestTokenGoesToTheManifestOriginOnly) {
    server.echo_headers("/echo");
    server.redirect("/elsewhere", server.localhost_url("/echo"));
    auto agent = make_http_agent();

    EXPECT_NE(fetch_manifest_bytes(agent, url_of(server.url("/echo")), " tok ").value_or("").find(
                  "authorization: Bearer tok\n"),
              std::string::npos);
    EXPECT_EQ(fetch_manifest_bytes(agent, url_of(server.url("/elsewhere")), "tok").value_or("authorization").find(
                  "authorization"),
              std::string::npos);
}

}  // namespace
}  // namespace wyvern::files
