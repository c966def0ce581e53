#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/url.hpp"
#include "platform/error.hpp"

namespace wyvern::files {

// The manifest read cap; fetch_manifest_bytes reads at most one byte more.
inline constexpr std::size_t kManifestSizeCap = 262'144;

// A bearer token meant for the origin of `base` only.
struct Authorization {
    Url base;
    std::string token;
};

// Transfers one agent runs at once (HttpTransfers), and so at most the connections it opens to
// one host.
inline constexpr std::size_t kMaxTransfers = 8;

class HttpAgent;
class HttpResponse;
class HttpTransfers;
// The time limits are config().http's, read when the agent is made: connect 15 s, response
// headers 60 s, and a body ends in a time-out once 300 s pass with less than 1 KiB/s arriving.
HttpAgent make_http_agent();

// GET with the User-Agent of config(). "Authorization: Bearer <token trimmed>" is sent only when
// the URL has the base's scheme, host and port (default ports filled in) and the trimmed token
// is not empty; a redirect to another origin never carries it. Returns once the final response's
// headers are in. A request whose connection breaks before any byte of its body came (reset,
// failed to send or receive, closed) goes again, twice at most, each time on a new connection,
// here or in the reads of its body, all within the request's one headers limit. A status of 400 or more, and every connection, TLS or
// timeout failure, is the client's error (the status named in it), with no context added. The
// optional-authorisation forms are below HttpResponse.
Result<HttpResponse> http_get(HttpAgent& agent, const Url& url, const Authorization* auth);

// One HTTP client: its connections are pooled for every request made through it, http_get's
// and HttpTransfers'. https only, redirects included; redirects are followed; the CA bundle of
// config() (read when the agent is made) is the trusted set when it is not empty, else the
// system's roots (on Windows, Windows verifies each server as it verifies its own). HTTP/2 where
// the host offers it. One http_get at a time: a new one abandons the previous response.
// Use from one thread at a time.
class HttpAgent {
public:
    HttpAgent(HttpAgent&&) noexcept;
    HttpAgent& operator=(HttpAgent&&) noexcept;
    ~HttpAgent();

    struct Impl;

private:
    explicit HttpAgent(std::shared_ptr<Impl> impl);
    friend HttpAgent make_http_agent();
    friend Result<HttpResponse> http_get(HttpAgent&, const Url&, const Authorization*);
    friend class HttpTransfers;
    std::shared_ptr<Impl> impl_;
};

// A response with status below 400 whose body has not been read yet. The body is pulled in
// chunks; dropping the response (or release()) abandons the rest and its connection.
class HttpResponse {
public:
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    [[nodiscard]] long status() const { return status_; }
    // The URL after redirects.
    [[nodiscard]] const std::string& final_url() const { return final_url_; }

    // Up to out.size() bytes of the body; 0 at its end. A broken connection or a body that
    // stalls (see make_http_agent) is an error.
    Result<std::size_t> read(std::span<std::byte> out);
    void release() noexcept;

    struct Transfer;

private:
    HttpResponse(std::shared_ptr<HttpAgent::Impl> agent, std::shared_ptr<Transfer> transfer, long status,
                 std::string final_url);
    friend Result<HttpResponse> http_get(HttpAgent&, const Url&, const Authorization*);

    std::shared_ptr<HttpAgent::Impl> agent_;
    std::shared_ptr<Transfer> transfer_;
    long status_ = 0;
    std::string final_url_;
};

inline Result<HttpResponse> http_get(HttpAgent& agent, const Url& url) { return http_get(agent, url, nullptr); }
inline Result<HttpResponse> http_get(HttpAgent& agent, const Url& url, const std::optional<Authorization>& auth) {
    return http_get(agent, url, auth ? &*auth : nullptr);
}

// Several GETs at once on one agent's connections: streams of one connection where the host
// speaks HTTP/2, else up to kMaxTransfers connections. Each request is sent as http_get sends it
// and ends with the errors http_get and HttpResponse::read give. Each body goes to its handler
// piece by piece, on the thread that calls run(), as it arrives; a handler that takes its time
// holds the connections back, so memory does not follow the bodies' sizes.
// Use from one thread, and make no http_get on the same agent while transfers run.
class HttpTransfers {
public:
    // Takes one piece of a body. False stops the transfer; it then ends as a success.
    using BodyHandler = std::function<bool(std::span<const std::byte>)>;
    struct Ended {
        std::uint64_t id;
        Result<> result;
    };

    explicit HttpTransfers(HttpAgent& agent);
    ~HttpTransfers();  // abandons the transfers still running
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Starts a GET, named `id` in what run() returns.
    Result<> start(std::uint64_t id, const Url& url, const Authorization* auth, BodyHandler on_body);
    // Ends a transfer at once; it is not reported.
    void abandon(std::uint64_t id);
    [[nodiscard]] std::size_t running() const;
    // Moves every transfer on. When none has ended, waits for one to end, for wake() or for
    // `wait`, and moves them on again. Returns the transfers that ended. Fails only when curl's
    // multi interface does.
    Result<std::vector<Ended>> run(std::chrono::milliseconds wait);
    // Ends the wait of run() early; from any thread.
    void wake();

    struct Transfer;
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The whole body, at most kManifestSizeCap bytes ("Manifiesto demasiado grande" beyond that,
// after reading at most one byte more). A token, when given, goes to the URL's own origin only.
Result<std::string> fetch_manifest_bytes(HttpAgent& agent, const Url& url,
                                         std::optional<std::string_view> token = std::nullopt);

}  // namespace wyvern::files
