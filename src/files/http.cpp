#include "files/http.hpp"
#include "files/windows_tls.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/config.hpp"
#include "platform/text.hpp"

namespace wyvern::files {
namespace {

using Clock = std::chrono::steady_clock;

// Redirect hops before giving up; the figure newer curl releases use by default.
constexpr long kMaxRedirects = 30;
// Tries after the first for a request whose connection broke before any of its body came.
constexpr int kRetries = 2;
constexpr auto kPollSlice = std::chrono::milliseconds(200);

void ensure_curl_global() {
    static const bool ready = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)ready;
}

std::string headers_timeout_text(std::chrono::milliseconds limit) {
    return "Operation timed out: response headers not received within " + std::to_string(limit.count()) +
           " milliseconds";
}

std::string receive_timeout_text(const platform::HttpLimits& limits) {
    return "Operation timed out: body received at less than " + std::to_string(limits.receive_floor) +
           " bytes per second over " + std::to_string(limits.receive.count()) + " milliseconds";
}

std::string status_text(long status) { return "The requested URL returned error: " + std::to_string(status); }

// The connection broke under the request: reset, failed to send or receive, or closed before the
// response or within it. Another connection may well carry it: a host closes idle connections
// when it likes, and curl takes one whose TLS close is waiting unread for a live one.
bool connection_broke(CURLcode code) {
    return code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
           code == CURLE_PARTIAL_FILE;
}

}  // namespace

// One request on one curl handle: what its headers said, its deadlines and its outcome.
// The body goes to take(), which each kind of request defines.
struct HttpExchange {
    CURL* easy = nullptr;
    platform::HttpLimits timeouts;
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    // Tries left after this one, and whether any of the body came in this one.
    int retries_left = kRetries;
    bool body_begun = false;
    bool saw_location = false;
    bool headers_done = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    std::string error_text;
    Clock::time_point headers_deadline{};
    // The end of the current receive span, and the body bytes taken within it.
    Clock::time_point deadline{};
    std::uint64_t span_bytes = 0;
#ifdef _WIN32
    windows::ConnectClock connect_clock;
#endif

    HttpExchange() = default;
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;
    virtual ~HttpExchange() { curl_slist_free_all(headers); }

    // The body bytes curl has; returns n, or CURL_WRITEFUNC_PAUSE, or anything else to stop.
    virtual std::size_t take(const char* data, std::size_t n) = 0;

    // The handle's settings for every request (once per handle), and the callbacks to this.
    void configure(CURL* handle, const platform::HttpLimits& limits, const std::string& ca_bundle, const std::string& proxy) {
        easy = handle;
        timeouts = limits;
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
        // A request waits for a connection that can carry several at once rather than open
        // another beside it.
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpExchange::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpExchange::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        if (!ca_bundle.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, ca_bundle.c_str());
#ifdef _WIN32
        else {  // as Windows verifies its own connections, roots it has yet to fetch included
            connect_clock.limit = timeouts.connect;
            windows::verify_servers_with_windows(easy, &connect_clock);
        }
#endif
        if (!proxy.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        }
    }

    // A fresh request on the handle: the URL, the User-Agent, and the token for its own origin.
    void prepare(const Url& url, const Authorization* auth) {
        restart();
        // The agent's handle may have been told to open a new connection for an earlier request.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 0L);
        curl_slist_free_all(headers);
        headers = nullptr;
        if (auth) {
            auto token = platform::trim_ws(auth->token);
            if (!token.empty() && same_origin(url, auth->base))
                headers = curl_slist_append(nullptr, ("Authorization: Bearer " + std::string(token)).c_str());
        }
        // libcurl gets the serialization only: its host is the parsed host the origin rule saw.
        curl_easy_setopt(easy, CURLOPT_URL, url.text().c_str());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, platform::config().user_agent.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        headers_deadline = Clock::now() + timeouts.headers;
    }

    // What one try found, forgotten before the next.
    void restart() {
#ifdef _WIN32
        connect_clock.began.reset();
#endif
        body_begun = saw_location = headers_done = done = false;
        result = CURLE_OK;
        error_text.clear();
        error_buffer[0] = '\0';
    }

    // curl's report that a try ended. A GET whose connection broke before any byte of its body
    // came goes again, on a new connection (the pool may hold more that the host has closed),
    // while tries are left: false then, as the request goes on.
    bool ended(CURLM* multi, CURLcode code) {
        if (retries_left > 0 && !body_begun && connection_broke(code) && try_again(multi)) return false;
        done = true;
        result = code;
        if (result != CURLE_OK && error_text.empty())
            error_text = error_buffer[0] ? error_buffer : curl_easy_strerror(result);
        return true;
    }
    // The request again, on a connection opened for it. The headers' deadline stays the
    // request's: a host that hangs up on each try just before it would hold the caller as
    // many times as long.
    bool try_again(CURLM* multi) {
        --retries_left;
        curl_multi_remove_handle(multi, easy);
        restart();
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        return curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    // Ends it for a reason of ours.
    void end_with(std::string text) {
        done = true;
        result = CURLE_ABORTED_BY_CALLBACK;
        error_text = std::move(text);
    }
    [[nodiscard]] Error error() const {
        if (!error_text.empty()) return Error(error_text);
        return Error(curl_easy_strerror(result));
    }

    [[nodiscard]] long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    // The deadline that holds now: the headers' before they are in (redirects included), the
    // receive span's after them.
    [[nodiscard]] Clock::time_point current_deadline() const { return headers_done ? deadline : headers_deadline; }
    [[nodiscard]] bool past_deadline(Clock::time_point now) const { return now >= current_deadline(); }
    [[nodiscard]] std::string timeout_error_text() const {
        return headers_done ? receive_timeout_text(timeouts) : headers_timeout_text(timeouts.headers);
    }
    // How long a wait may last before a deadline needs a look.
    [[nodiscard]] std::chrono::milliseconds wait_limit(std::chrono::milliseconds wait, Clock::time_point now) const {
        const auto until = current_deadline();
        if (now >= until) return std::chrono::milliseconds(0);
        return std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(until - now));
    }

    // The first receive span starts with the response's headers.
    void mark_headers_done() {
        if (headers_done) return;
        headers_done = true;
        start_span();
    }
    void start_span() {
        span_bytes = 0;
        deadline = Clock::now() + timeouts.receive;
    }
    // Body bytes taken: once a span has brought the floor's worth, the next span starts.
    void received(std::size_t n) {
        span_bytes += n;
        const auto due = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(timeouts.receive_floor) * static_cast<std::uint64_t>(timeouts.receive.count()) /
                   1000);
        if (span_bytes >= due) start_span();
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<HttpExchange*>(user);
        self->body_begun = true;
        self->mark_headers_done();
        const std::size_t n = size * count;
        const std::size_t taken = self->take(data, n);
        // A paused chunk comes again later; it counts when it is taken.
        if (taken == n) self->received(n);
        return taken;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<HttpExchange*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            self->saw_location = false;
        } else if (line.size() > 9 && platform::ascii_lower(line.substr(0, 9)) == "location:") {
            self->saw_location = true;
        } else if (line == "\r\n" || line == "\n") {
            long code = self->status();
            // A redirect that curl is about to follow is not the response the caller gets.
            bool followed = code >= 300 && code < 400 && self->saw_location;
            if (code >= 200 && !followed) self->mark_headers_done();
        }
        return size * count;
    }
};

// A pulled body: curl is held back (paused) until the reader has taken the previous chunk, so
// memory stays one chunk however fast the peer.
struct HttpResponse::Transfer : HttpExchange {
    // Body bytes delivered by curl and not yet handed to the reader.
    std::string pending;
    std::size_t offset = 0;
    bool paused = false;

    [[nodiscard]] bool has_data() const { return offset < pending.size(); }

    std::size_t take(const char* data, std::size_t n) override {
        if (has_data()) {
            paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        pending.assign(data, n);
        offset = 0;
        return n;
    }
};

struct HttpAgent::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    platform::HttpLimits timeouts;
    std::string ca_bundle;
    std::string proxy;
    // http_get's one request at a time; every other transfer on the multi handle belongs to an
    // HttpTransfers.
    std::shared_ptr<HttpResponse::Transfer> active;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        detach();
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }

    // Takes the easy handle off the multi handle: a finished transfer leaves its connection in
    // the pool, an unfinished one closes it.
    void detach() {
        if (!active) return;
        curl_multi_remove_handle(multi, easy);
        if (!active->done) active->end_with("la respuesta fue abandonada");
        active.reset();
    }

    // Runs the transfer until `ready()` holds or it ends. Past the headers deadline (before the
    // response's headers) or the end of a receive span (after them), fails.
    template <class Ready>
    Result<> pump(HttpResponse::Transfer& t, Ready ready) {
        while (true) {
            int running = 0;
            if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK)
                return fail(curl_multi_strerror(mc));
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) t.ended(multi, msg->data.result);
            if (ready() || t.done) return {};
            const auto now = Clock::now();
            if (t.past_deadline(now)) return fail(t.timeout_error_text());
            const auto wait = t.wait_limit(kPollSlice, now);
            if (CURLMcode mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
                mc != CURLM_OK)
                return fail(curl_multi_strerror(mc));
        }
    }
};

HttpAgent::HttpAgent(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;
HttpAgent::~HttpAgent() = default;

HttpAgent make_http_agent() {
    ensure_curl_global();
    auto impl = std::make_shared<HttpAgent::Impl>();
    impl->timeouts = platform::config().http;
    impl->ca_bundle = platform::config().ca_bundle;
    impl->proxy = platform::config().proxy;
    impl->multi = curl_multi_init();
    impl->easy = curl_easy_init();
    curl_multi_setopt(impl->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(impl->multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kMaxTransfers));
    // curl's own pool size is four connections per transfer under way: when downloads come one
    // at a time it would close idle connections to the host, and open new ones for the next.
    curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS, static_cast<long>(2 * kMaxTransfers));
    return HttpAgent(std::move(impl));
}

HttpResponse::HttpResponse(std::shared_ptr<HttpAgent::Impl> agent, std::shared_ptr<Transfer> transfer,
                           long status, std::string final_url)
    : agent_(std::move(agent)), transfer_(std::move(transfer)), status_(status), final_url_(std::move(final_url)) {}
HttpResponse::HttpResponse(HttpResponse&& other) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
    if (this != &other) {
        release();
        agent_ = std::move(other.agent_);
        transfer_ = std::move(other.transfer_);
        status_ = other.status_;
        final_url_ = std::move(other.final_url_);
    }
    return *this;
}
HttpResponse::~HttpResponse() { release(); }

void HttpResponse::release() noexcept {
    if (agent_ && transfer_ && agent_->active == transfer_) agent_->detach();
    transfer_.reset();
    agent_.reset();
}

Result<std::size_t> HttpResponse::read(std::span<std::byte> out) {
    if (!transfer_) return fail("la respuesta fue liberada");
    Transfer& t = *transfer_;
    auto take = [&]() -> std::size_t {
        std::size_t n = std::min(out.size(), t.pending.size() - t.offset);
        std::memcpy(out.data(), t.pending.data() + t.offset, n);
        t.offset += n;
        return n;
    };
    if (out.empty()) return 0;
    if (t.has_data()) return take();
    if (!t.done) {
        if (t.past_deadline(Clock::now())) {
            t.end_with(t.timeout_error_text());
        } else {
            if (t.paused) {
                t.paused = false;
                // May hand the held chunk to on_body at once.
                curl_easy_pause(agent_->easy, CURLPAUSE_CONT);
            }
            if (!t.has_data()) {
                if (auto r = agent_->pump(t, [&] { return t.has_data(); }); !r) t.end_with(r.error().message());
            }
            if (t.has_data()) return take();
        }
    }
    // The transfer has ended: hand the connection back (or close it) and report the outcome.
    if (agent_->active == transfer_) agent_->detach();
    if (t.result != CURLE_OK) return fail(t.error());
    return 0;
}

Result<HttpResponse> http_get(HttpAgent& agent, const Url& url, const Authorization* auth) {
    auto& impl = agent.impl_;
    impl->detach();
    auto transfer = std::make_shared<HttpResponse::Transfer>();
    transfer->configure(impl->easy, impl->timeouts, impl->ca_bundle, impl->proxy);
    transfer->prepare(url, auth);

    impl->active = transfer;
    if (CURLMcode mc = curl_multi_add_handle(impl->multi, impl->easy); mc != CURLM_OK) {
        impl->active.reset();
        return fail(curl_multi_strerror(mc));
    }
    if (auto r = impl->pump(*transfer, [&] { return transfer->headers_done; }); !r) {
        impl->detach();
        return fail(std::move(r.error()));
    }
    if (transfer->done && transfer->result != CURLE_OK) {
        Error error = transfer->error();
        impl->detach();
        return fail(std::move(error));
    }
    long status = transfer->status();
    if (status >= 400) {
        impl->detach();
        return fail(status_text(status));
    }
    char* final_url = nullptr;
    curl_easy_getinfo(impl->easy, CURLINFO_EFFECTIVE_URL, &final_url);
    return HttpResponse(impl, std::move(transfer), status, final_url ? final_url : url.text());
}

Result<std::string> fetch_manifest_bytes(HttpAgent& agent, const Url& url, std::optional<std::string_view> token) {
    std::optional<Authorization> auth;
    if (token) auth = Authorization{url, std::string(*token)};
    auto response = http_get(agent, url, auth);
    if (!response) return fail(std::move(response.error()));

    std::string body;
    std::byte buffer[16 * 1024];
    while (body.size() <= kManifestSizeCap) {
        std::size_t want = std::min(sizeof buffer, kManifestSizeCap + 1 - body.size());
        auto n = response->read(std::span(buffer, want));
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) break;
        body.append(reinterpret_cast<const char*>(buffer), *n);
    }
    if (body.size() > kManifestSizeCap) return fail("Manifiesto demasiado grande");
    return body;
}

// ---- several transfers at once ----

// A pushed body: each piece goes to the handler as it comes.
struct HttpTransfers::Transfer : HttpExchange {
    std::uint64_t id = 0;
    BodyHandler on_body;
    bool stopped = false;

    std::size_t take(const char* data, std::size_t n) override {
        if (on_body(std::as_bytes(std::span(data, n)))) return n;
        stopped = true;
        return 0;  // curl ends the transfer with a write error, which stopped tells apart
    }

    ~Transfer() override {
        if (easy) curl_easy_cleanup(easy);
    }
};

struct HttpTransfers::Impl {
    std::shared_ptr<HttpAgent::Impl> agent;
    std::map<CURL*, std::unique_ptr<Transfer>> running;
};

HttpTransfers::HttpTransfers(HttpAgent& agent) : impl_(std::make_unique<Impl>()) {
    impl_->agent = agent.impl_;
    impl_->agent->detach();
}

HttpTransfers::~HttpTransfers() {
    for (auto& [easy, transfer] : impl_->running) curl_multi_remove_handle(impl_->agent->multi, easy);
}

std::size_t HttpTransfers::running() const { return impl_->running.size(); }

Result<> HttpTransfers::start(std::uint64_t id, const Url& url, const Authorization* auth, BodyHandler on_body) {
    auto transfer = std::make_unique<Transfer>();
    CURL* easy = curl_easy_init();
    if (!easy) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    transfer->configure(easy, impl_->agent->timeouts, impl_->agent->ca_bundle, impl_->agent->proxy);
    transfer->prepare(url, auth);
    transfer->id = id;
    transfer->on_body = std::move(on_body);
    if (CURLMcode mc = curl_multi_add_handle(impl_->agent->multi, easy); mc != CURLM_OK)
        return fail(curl_multi_strerror(mc));
    impl_->running.emplace(easy, std::move(transfer));
    return {};
}

void HttpTransfers::abandon(std::uint64_t id) {
    for (auto it = impl_->running.begin(); it != impl_->running.end(); ++it) {
        if (it->second->id != id) continue;
        curl_multi_remove_handle(impl_->agent->multi, it->first);
        impl_->running.erase(it);
        return;
    }
}

Result<std::vector<HttpTransfers::Ended>> HttpTransfers::run(std::chrono::milliseconds wait) {
    CURLM* multi = impl_->agent->multi;
    std::vector<Ended> ended;
    auto finish = [&](std::map<CURL*, std::unique_ptr<Transfer>>::iterator it) {
        Transfer& t = *it->second;
        Result<> result;
        if (t.stopped) {
            // Stopped by its handler: the body ended where the handler wanted it to.
        } else if (t.result != CURLE_OK) {
            result = fail(t.error());
        } else if (long status = t.status(); status >= 400) {
            result = fail(status_text(status));
        }
        ended.push_back(Ended{t.id, std::move(result)});
        curl_multi_remove_handle(multi, it->first);
        impl_->running.erase(it);
    };
    auto collect = [&] {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = impl_->running.find(msg->easy_handle);
            if (it == impl_->running.end()) continue;
            if (it->second->ended(multi, msg->data.result)) finish(it);
        }
        const auto now = Clock::now();
        for (auto it = impl_->running.begin(); it != impl_->running.end();) {
            auto next = std::next(it);
            if (it->second->past_deadline(now)) {
                it->second->end_with(it->second->timeout_error_text());
                finish(it);
            }
            it = next;
        }
    };

    int still = 0;
    if (CURLMcode mc = curl_multi_perform(multi, &still); mc != CURLM_OK) return fail(curl_multi_strerror(mc));
    collect();
    if (!ended.empty()) return ended;
    const auto now = Clock::now();
    for (const auto& [easy, transfer] : impl_->running) wait = transfer->wait_limit(wait, now);
    if (CURLMcode mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr); mc != CURLM_OK)
        return fail(curl_multi_strerror(mc));
    if (CURLMcode mc = curl_multi_perform(multi, &still); mc != CURLM_OK) return fail(curl_multi_strerror(mc));
    collect();
    return ended;
}

void HttpTransfers::wake() { curl_multi_wakeup(impl_->agent->multi); }

}  // namespace wyvern::files
