#pragma once

// A loopback HTTPS server for tests, with routes scripted per test.
//
//   test::HttpsServer server;                       // 127.0.0.1, a free port, TLS
//   test::ScopedConfig cfg;                         // config().ca_bundle = the test CA
//   server.serve("/pack.json", body);
//   auto url = files::check_https_url(server.url("/pack.json"));
//   ... server.hits("/pack.json") == 1
//
// Every server in the process presents a certificate for 127.0.0.1, ::1 and "localhost" signed
// by the same test CA (made with OpenSSL on first use, written to a temporary folder), so one
// CA bundle trusts them all. A path without a route answers 404. Routes may be changed while
// the server runs. Declare the server before the HTTP agents that talk to it, so the agents
// (and their pooled connections) go first.
//
// An idle TLS connection stays open until its client closes it, the server stops (which ends
// the idle ones at once) or a limit given to the constructor passes: a second by default, as a
// host closes the idle connections of its clients when it likes, which the client meets as a
// reset or a closed connection when it takes one from its pool.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "platform/config.hpp"

namespace wyvern::test {

class HttpsServer {
public:
    enum class Tls { on, off };

    static constexpr std::chrono::seconds kIdleLimit{1};

    // `Tls::off` gives a plain http server (for redirects to http). Port 0 takes a free port;
    // a fixed port that is in use throws. A connection idle for `idle_limit` is closed, as
    // hosts close theirs.
    explicit HttpsServer(Tls tls = Tls::on, std::uint16_t port = 0, std::chrono::seconds idle_limit = kIdleLimit);
    // A TLS server on a free port that presents this certificate alone, without its issuers;
    // both must outlive the server. A `max_tls_version` (TLS1_2_VERSION…) caps what it speaks.
    HttpsServer(X509* certificate, EVP_PKEY* key, int max_tls_version = 0);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    // "https://127.0.0.1:<port>" (or "http://..." without TLS).
    [[nodiscard]] std::string origin() const;
    // origin() + path; path starts with "/".
    [[nodiscard]] std::string url(std::string_view path) const;
    // The same server reached as "localhost": another origin for the same routes.
    [[nodiscard]] std::string localhost_url(std::string_view path) const;

    // PEM file of the test CA that signs every server's certificate.
    static const std::filesystem::path& ca_file();
    // Writes the servers' certificate and private key as PEM files, for a server of another
    // program that the test CA is to vouch for.
    static void write_server_identity(const std::filesystem::path& certificate, const std::filesystem::path& key);
    // Makes every server of the process present a certificate signed by this CA (PEM files)
    // instead of one made at first use. Call it before the first server starts.
    static void use_ca(const std::filesystem::path& cert_pem, const std::filesystem::path& key_pem);

    // Down: the port is closed and connections are refused; up again: the same port and routes.
    void set_down(bool down);

    // 200 with exactly these bytes.
    void serve(const std::string& path, std::string body);
    // 200 with whatever `body` returns at each request (called on a server thread).
    void serve_computed(const std::string& path, std::function<std::string()> body);
    // 200 with `size` bytes of pattern_bytes().
    void serve_size(const std::string& path, std::size_t size);
    // The given status with a short body.
    void status(const std::string& path, int code, std::string body = "error body");
    // Announces Content-Length `declared`, sends the first `sent` bytes of pattern_bytes(), then
    // cuts the connection.
    void cut(const std::string& path, std::size_t declared, std::size_t sent);
    // 200 with `body`, sent `chunk` bytes at a time with `pause` before each chunk.
    void slow(const std::string& path, std::string body, std::size_t chunk, std::chrono::milliseconds pause);
    // 200 with `body`, except that the first `times` requests for the path have their connection
    // reset (TLS servers only): before any of the response, or, given `after`, once the headers
    // and the first `after` bytes of the body (fewer than all) have gone. Before the reset, such a
    // request waits `silence` (or until the server stops), nothing sent.
    void reset(const std::string& path, std::string body, std::size_t times,
               std::optional<std::size_t> after = std::nullopt, std::chrono::milliseconds silence = {});
    // Takes the request and sends nothing for `wait` (or until the server stops), then 200 with
    // `body`: a host that accepts and does not answer.
    void stall(const std::string& path, std::chrono::milliseconds wait, std::string body = "late");
    // A redirect (302 unless told) to `location`, taken as written.
    void redirect(const std::string& path, std::string location, int code = 302);
    // 200 whose body lists the request headers, one "name: value\n" a line, names lower-cased,
    // in name order.
    void echo_headers(const std::string& path);

    // Requests received for the path (routed or not) since the server started.
    [[nodiscard]] std::size_t hits(const std::string& path) const;
    // Headers of the last request for the path (names lower-cased); empty when none.
    [[nodiscard]] std::map<std::string, std::string> last_headers(const std::string& path) const;
    // Client-side port of the last request for the path (0 when none): two requests with the
    // same port came over one pooled connection.
    [[nodiscard]] std::uint16_t last_client_port(const std::string& path) const;
    // The most requests taken at one time and not yet answered in full, since the server started.
    [[nodiscard]] std::size_t most_requests_at_once() const;
    // TLS connections open now: handshake done, not yet closed.
    [[nodiscard]] std::size_t open_connections() const;

    // Deterministic bytes: byte i is (i * 7 + i / 251) mod 256.
    static std::string pattern_bytes(std::size_t size);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// A loopback HTTP proxy that records the target ("host:port") of every CONNECT request and
// refuses it with 502: a test learns which host the client asked to reach, and nothing is
// reached. Put its url() in config().proxy.
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    // "http://127.0.0.1:<port>".
    [[nodiscard]] std::string url() const;
    // The CONNECT targets received so far, oldest first.
    [[nodiscard]] std::vector<std::string> targets() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// config() for a test: the built-in constants with ca_bundle = HttpsServer::ca_file(), then
// `edit` applied (loopback URLs and such). Restores the previous constants when dropped.
class ScopedConfig {
public:
    explicit ScopedConfig(const std::function<void(platform::Config&)>& edit = {});

private:
    static platform::Config make(const std::function<void(platform::Config&)>& edit);
    platform::ScopedConfig scoped_;
};

}  // namespace wyvern::test
