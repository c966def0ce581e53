#include "files/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "platform/config.hpp"
#include "platform/text.hpp"

namespace wyvern::files {
namespace {

using Clock = std::chrono::steady_clock;

// Redirect hops before giving up; the figure newer curl releases use by default.
constexpr long kMaxRedirects = 30;
constexpr auto kPollSlice = std::chrono::milliseconds(200);

void ensure_curl_global() {
    static const bool ready = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)ready;
}

}  // namespace

struct HttpResponse::Transfer {
    // Body bytes delivered by curl and not yet handed to the reader.
    std::string pending;
    std::size_t offset = 0;
    bool paused = false;
    bool saw_location = false;
    bool headers_done = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    std::string error_text;
    Clock::time_point deadline{};
    Clock::time_point headers_deadline{};
    curl_slist* headers = nullptr;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { curl_slist_free_all(headers); }

    [[nodiscard]] bool has_data() const { return offset < pending.size(); }
};

struct HttpAgent::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    HttpTimeouts timeouts;
    std::shared_ptr<HttpResponse::Transfer> active;
    char error_buffer[CURL_ERROR_SIZE] = {};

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
        if (!active->done) {
            active->done = true;
            active->result = CURLE_ABORTED_BY_CALLBACK;
            active->error_text = "la respuesta fue abandonada";
        }
        active.reset();
    }

    Error transfer_error(const HttpResponse::Transfer& t) const {
        if (!t.error_text.empty()) return Error(t.error_text);
        return Error(curl_easy_strerror(t.result));
    }

    // Runs the transfer until `ready()` holds or it ends. Past the headers deadline (before the
    // response's headers) or the body deadline (after them), fails.
    template <class Ready>
    Result<> pump(HttpResponse::Transfer& t, Ready ready) {
        while (true) {
            int running = 0;
            if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK)
                return fail(curl_multi_strerror(mc));
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                t.done = true;
                t.result = msg->data.result;
                if (t.result != CURLE_OK) t.error_text = error_buffer[0] ? error_buffer : curl_easy_strerror(t.result);
            }
            if (ready() || t.done) return {};
            const auto now = Clock::now();
            const auto deadline = t.headers_done ? t.deadline : t.headers_deadline;
            if (now >= deadline) return fail(t.headers_done ? body_timeout_text() : headers_timeout_text());
            const auto wait = std::min<std::chrono::milliseconds>(
                kPollSlice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            if (CURLMcode mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
                mc != CURLM_OK)
                return fail(curl_multi_strerror(mc));
        }
    }

    [[nodiscard]] std::string body_timeout_text() const { return timeout_text("body", timeouts.body); }
    [[nodiscard]] std::string headers_timeout_text() const {
        return timeout_text("response headers", timeouts.headers);
    }
    static std::string timeout_text(std::string_view what, std::chrono::milliseconds limit) {
        return "Operation timed out: " + std::string(what) + " not received within " +
               std::to_string(limit.count()) + " milliseconds";
    }

    // The body time limit runs from here.
    void mark_headers_done(HttpResponse::Transfer& t) const {
        if (t.headers_done) return;
        t.headers_done = true;
        t.deadline = Clock::now() + timeouts.body;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        auto& t = *self->active;
        self->mark_headers_done(t);
        // Hold curl back until the reader has taken the previous chunk: memory stays one
        // chunk, however fast the peer.
        if (t.has_data()) {
            t.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t.pending.assign(data, size * count);
        t.offset = 0;
        return size * count;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        auto& t = *self->active;
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            t.saw_location = false;
        } else if (line.size() > 9 && platform::ascii_lower(line.substr(0, 9)) == "location:") {
            t.saw_location = true;
        } else if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
            // A redirect that curl is about to follow is not the response the caller gets.
            bool followed = code >= 300 && code < 400 && t.saw_location;
            if (code >= 200 && !followed) self->mark_headers_done(t);
        }
        return size * count;
    }
};

HttpAgent::HttpAgent(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;
HttpAgent::~HttpAgent() = default;

HttpAgent make_http_agent(HttpTimeouts timeouts) {
    ensure_curl_global();
    auto impl = std::make_shared<HttpAgent::Impl>();
    impl->timeouts = timeouts;
    impl->multi = curl_multi_init();
    impl->easy = curl_easy_init();
    CURL* e = impl->easy;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, impl->error_buffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpAgent::Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, impl.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpAgent::Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, impl.get());
    if (const auto& bundle = platform::config().ca_bundle; !bundle.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, bundle.c_str());
    if (const auto& proxy = platform::config().proxy; !proxy.empty()) {
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    }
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
        if (Clock::now() >= t.deadline) {
            t.done = true;
            t.result = CURLE_OPERATION_TIMEDOUT;
            t.error_text = agent_->body_timeout_text();
        } else {
            if (t.paused) {
                t.paused = false;
                // May hand the held chunk to on_body at once.
                curl_easy_pause(agent_->easy, CURLPAUSE_CONT);
            }
            if (!t.has_data()) {
                if (auto r = agent_->pump(t, [&] { return t.has_data(); }); !r) {
                    t.done = true;
                    t.result = CURLE_OPERATION_TIMEDOUT;
                    t.error_text = r.error().message();
                }
            }
            if (t.has_data()) return take();
        }
    }
    // The transfer has ended: hand the connection back (or close it) and report the outcome.
    if (agent_->active == transfer_) agent_->detach();
    if (t.result != CURLE_OK) return fail(agent_->transfer_error(t));
    return 0;
}

Result<HttpResponse> http_get(HttpAgent& agent, const Url& url, const Authorization* auth) {
    auto& impl = agent.impl_;
    impl->detach();
    auto transfer = std::make_shared<HttpResponse::Transfer>();

    if (auth) {
        auto token = platform::trim_ws(auth->token);
        if (!token.empty() && same_origin(url, auth->base))
            transfer->headers = curl_slist_append(nullptr, ("Authorization: Bearer " + std::string(token)).c_str());
    }
    CURL* e = impl->easy;
    impl->error_buffer[0] = '\0';
    // libcurl gets the serialization only: its host is the parsed host the origin rule saw.
    curl_easy_setopt(e, CURLOPT_URL, url.text().c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, platform::config().user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, transfer->headers);

    transfer->headers_deadline = Clock::now() + impl->timeouts.headers;
    impl->active = transfer;
    if (CURLMcode mc = curl_multi_add_handle(impl->multi, e); mc != CURLM_OK) {
        impl->active.reset();
        return fail(curl_multi_strerror(mc));
    }
    if (auto r = impl->pump(*transfer, [&] { return transfer->headers_done; }); !r) {
        impl->detach();
        return fail(std::move(r.error()));
    }
    if (transfer->done && transfer->result != CURLE_OK) {
        Error error = impl->transfer_error(*transfer);
        impl->detach();
        return fail(std::move(error));
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        impl->detach();
        return fail("The requested URL returned error: " + std::to_string(status));
    }
    char* final_url = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &final_url);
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

}  // namespace wyvern::files
