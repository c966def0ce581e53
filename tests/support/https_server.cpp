#include "support/https_server.hpp"
#include "support/certificates.hpp"
#include "support/temp_dir.hpp"
#include "support/write_guard.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace wyvern::test {
namespace fs = std::filesystem;
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

CertificateSpec server_spec() {
    CertificateSpec spec;
    spec.common_name = "127.0.0.1";
    spec.alt_names = "IP:127.0.0.1,IP:::1,DNS:localhost";
    return spec;
}

// A CA given as PEM files instead of one made at first use (HttpsServer::use_ca).
struct GivenCa {
    fs::path cert;
    fs::path key;
};
std::optional<GivenCa>& given_ca() {
    static std::optional<GivenCa> given;
    return given;
}

template <class T>
T* read_pem(const fs::path& path, T* (*reader)(std::FILE*, T**, pem_password_cb*, void*)) {
    std::FILE* in = std::fopen(path.string().c_str(), "rb");
    check(in != nullptr, "open CA file");
    T* value = reader(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    check(value != nullptr, "read CA file");
    return value;
}

// The process's test CA and the one server certificate every server presents. A CA made here
// lives in its own temporary folder, removed at exit; a given one is only read.
struct Pki {
    KeyPtr ca_key;
    CertificatePtr ca_cert;
    KeyPtr server_key = make_key();
    CertificatePtr server_cert;
    fs::path folder;
    fs::path ca_file;
    int owner = process_id();

    Pki() {
        if (const auto& given = given_ca()) {
            ca_cert.reset(read_pem<X509>(given->cert, &PEM_read_X509));
            ca_key.reset(read_pem<EVP_PKEY>(given->key, &PEM_read_PrivateKey));
            ca_file = given->cert;
            server_cert = make_certificate(server_key.get(), server_spec(), ca_cert.get(), ca_key.get(), 2);
            return;
        }
        ca_key = make_key();
        CertificateSpec ca;
        ca.common_name = "Wyvernholme Test CA";
        ca.authority = true;
        ca_cert = make_certificate(ca_key.get(), ca, nullptr, nullptr, 1);
        server_cert = make_certificate(server_key.get(), server_spec(), ca_cert.get(), ca_key.get(), 2);

        folder = make_temp_folder(fs::temp_directory_path(), "wyvern-test-ca-");
        keep_until_exit(folder);
        ca_file = folder / "ca.pem";
        write_pem(ca_file, ca_cert.get());
    }
    ~Pki() {
        // A forked child (a death test) that exits runs this too; the folder is its parent's.
        std::error_code ec;
        if (process_id() == owner && !folder.empty()) fs::remove_all(folder, ec);
    }
};

Pki& pki() {
    static Pki instance;
    return instance;
}

unsigned char pattern_byte(std::size_t i) { return static_cast<unsigned char>((i * 7 + i / 251) & 0xFF); }

struct Route {
    enum class Kind { bytes, computed, sized, status, cut, slow, stall, redirect, echo, reset } kind = Kind::bytes;
    std::function<std::string()> compute;
    std::string body;
    int code = 200;
    std::size_t size = 0;  // sized: body size; cut: declared size
    std::size_t sent = 0;
    std::size_t chunk = 0;
    std::chrono::milliseconds pause{0};
    // reset: the requests still to be reset, and the body bytes sent before.
    std::size_t times = 0;
    std::optional<std::size_t> after;
};

// Serves pattern bytes [offset, offset + length) without holding the whole body.
bool write_pattern(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    std::string block(std::min<std::size_t>(length, 64 * 1024), '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(pattern_byte(offset + i));
    return sink.write(block.data(), block.size());
}

// Resets the connection while the server still holds its socket. Linux sends the reset at once
// (a disconnect). Windows resets only as a socket closes: the sending side is shut (the client
// reads the end of the stream) and the server's close that follows sends the reset.
void reset_connection(socket_t sock) {
#ifdef _WIN32
    linger at_once{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&at_once), sizeof at_once);
    ::shutdown(sock, SD_SEND);
#else
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    ::connect(sock, &none, sizeof none);
#endif
}

// Ends a connection the server holds: its thread then finds it closed and closes the socket.
void end_connection(socket_t sock) {
#ifdef _WIN32
    ::shutdown(sock, SD_BOTH);
#else
    ::shutdown(sock, SHUT_RDWR);
#endif
}

// Each piece written goes out at once, not held back until the previous ones are acknowledged.
void send_at_once(socket_t sock) {
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

int connection_slot();

}  // namespace

struct HttpsServer::State {
    void start();
    void stop();

    bool tls = true;
    // The server's own certificate and key; the test CA's server identity when null.
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    int max_tls_version = 0;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::map<std::string, Route> routes;
    std::map<std::string, std::size_t> hits;
    std::map<std::string, std::map<std::string, std::string>> last_headers;
    std::map<std::string, std::uint16_t> client_ports;
    // Requests taken whose responses are not yet written, and the most there were.
    std::size_t in_flight = 0, most_in_flight = 0;
    // Wakes stalled requests when the server stops.
    std::condition_variable stopping_cv;
    bool stopping = false;
    std::chrono::seconds idle_limit{kIdleLimit};
    // The sockets of the TLS connections, from their handshake until their TLS state is freed,
    // which comes before their close: a stop ends the idle ones instead of waiting for them.
    std::set<socket_t> connections;

    // A connection whose handshake is done: known from now on, and ended at once in a stop.
    void opened(SSL* ssl);
    void closed(socket_t sock) {
        std::lock_guard lock(mutex);
        connections.erase(sock);
    }

    void set(const std::string& path, Route route) {
        std::lock_guard lock(mutex);
        routes[path] = std::move(route);
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        Route route;
        bool found = false;
        bool reset_now = false;
        {
            std::lock_guard lock(mutex);
            ++hits[req.path];
            client_ports[req.path] = static_cast<std::uint16_t>(req.remote_port);
            most_in_flight = std::max(most_in_flight, ++in_flight);
            auto& headers = last_headers[req.path];
            headers.clear();
            for (const auto& [name, value] : req.headers) {
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                // httplib adds these itself; they were not sent by the client.
                if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" || lower == "local_port")
                    continue;
                headers[lower] = value;
            }
            if (auto it = routes.find(req.path); it != routes.end()) {
                route = it->second;
                found = true;
                if (route.kind == Route::Kind::reset && it->second.times > 0) {
                    --it->second.times;
                    reset_now = true;
                }
            }
        }
        if (!found) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        switch (route.kind) {
            case Route::Kind::bytes:
                res.set_content(route.body, "application/octet-stream");
                break;
            case Route::Kind::computed:
                res.set_content(route.compute(), "application/octet-stream");
                break;
            case Route::Kind::sized:
                // httplib sends no length for an empty provider; say it plainly.
                if (route.size == 0) {
                    res.set_content("", "application/octet-stream");
                    break;
                }
                res.set_content_provider(route.size, "application/octet-stream",
                                         [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                             return write_pattern(offset, length, sink);
                                         });
                break;
            case Route::Kind::status:
                res.status = route.code;
                res.set_content(route.body, "text/plain");
                break;
            case Route::Kind::cut:
                res.set_content_provider(
                    route.size, "application/octet-stream",
                    [sent = route.sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        // Returning false makes the server drop the connection.
                        if (offset >= sent) return false;
                        return write_pattern(offset, std::min(length, sent - offset), sink);
                    });
                break;
            case Route::Kind::slow:
                res.set_content_provider(
                    route.body.size(), "application/octet-stream",
                    [body = route.body, chunk = route.chunk, pause = route.pause](
                        std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        std::this_thread::sleep_for(pause);
                        return sink.write(body.data() + offset, std::min(length, chunk));
                    });
                break;
            case Route::Kind::stall: {
                std::unique_lock lock(mutex);
                stopping_cv.wait_for(lock, route.pause, [this] { return stopping; });
                res.set_content(route.body, "text/plain");
                break;
            }
            case Route::Kind::redirect:
                res.status = route.code;
                res.set_header("Location", route.body);
                break;
            case Route::Kind::echo: {
                std::string body;
                std::lock_guard lock(mutex);
                for (const auto& [name, value] : last_headers[req.path]) body += name + ": " + value + "\n";
                res.set_content(body, "text/plain");
                break;
            }
            case Route::Kind::reset: {
                if (!reset_now || !req.ssl) {
                    res.set_content(route.body, "application/octet-stream");
                    break;
                }
                const auto sock = static_cast<socket_t>(SSL_get_fd(req.ssl));
                if (route.pause > std::chrono::milliseconds(0)) {
                    std::unique_lock lock(mutex);
                    stopping_cv.wait_for(lock, route.pause, [this] { return stopping; });
                }
                if (!route.after) {
                    // The response then finds no connection to go on.
                    reset_connection(sock);
                    break;
                }
                // What goes before the reset reaches the client before it.
                send_at_once(sock);
                res.set_content_provider(
                    route.body.size(), "application/octet-stream",
                    [body = route.body, after = *route.after, sock](std::size_t offset, std::size_t length,
                                                                     httplib::DataSink& sink) {
                        if (offset >= after) {
                            reset_connection(sock);
                            return false;
                        }
                        return sink.write(body.data() + offset, std::min(length, after - offset));
                    });
                break;
            }
        }
    }
};

namespace {

// What a TLS connection's state carries for the server that made it.
struct KnownConnection {
    HttpsServer::State* server;
    socket_t sock;
};

void forget_connection(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
    auto* known = static_cast<KnownConnection*>(data);
    if (!known) return;
    known->server->closed(known->sock);
    delete known;
}

int connection_slot() {
    static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &forget_connection);
    return slot;
}

void on_tls_event(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_DONE) || SSL_get_ex_data(ssl, connection_slot())) return;
    auto* server = static_cast<HttpsServer::State*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    server->opened(const_cast<SSL*>(ssl));
}

}  // namespace

void HttpsServer::State::opened(SSL* ssl) {
    const auto sock = static_cast<socket_t>(SSL_get_fd(ssl));
    std::lock_guard lock(mutex);
    SSL_set_ex_data(ssl, connection_slot(), new KnownConnection{this, sock});
    connections.insert(sock);
    if (stopping) end_connection(sock);
}

namespace {

// httplib would also set SO_REUSEPORT, which lets a second server listen on a fixed port beside
// this one; only a port in TIME_WAIT may be taken again.
void reuse_address(socket_t sock) {
#ifdef _WIN32
    // Windows binds a port in TIME_WAIT again without it; its SO_REUSEADDR would also let a
    // second server take a port in use.
    (void)sock;
#else
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

// A thread for each connection, from its accept to its close, joined when the server stops: a
// client keeps as many idle in its pool as it likes, and no other connection waits for them.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    ~ThreadPerConnection() override { shutdown(); }

    // Both from the accept loop's thread alone.
    void enqueue(std::function<void()> fn) override {
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (!it->done) {
                ++it;
                continue;
            }
            it->thread.join();
            it = workers_.erase(it);
        }
        auto& worker = workers_.emplace_back();
        worker.thread = std::thread([fn = std::move(fn), &done = worker.done] {
            fn();
            done = true;
        });
    }
    void shutdown() override {
        for (auto& worker : workers_) worker.thread.join();
        workers_.clear();
    }

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done = false;
    };
    std::list<Worker> workers_;
};

// Binds 127.0.0.1 on `port` (0: a free one) and runs the accept loop on `thread`; returns the port.
int start_on_loopback(httplib::Server& server, std::thread& thread, int port = 0) {
    server.new_task_queue = [] { return new ThreadPerConnection; };
    socket_t listening = INVALID_SOCKET;
    server.set_socket_options([&listening](socket_t sock) {
        reuse_address(sock);
        listening = sock;
    });
    // Bound and listening before the thread starts, so no request can come too early.
    if (port > 0) {
        if (!server.bind_to_port("127.0.0.1", port))
            throw std::runtime_error("test server: cannot bind 127.0.0.1:" + std::to_string(port) + " (in use?)");
    } else {
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
    }
    // httplib queues 5 connections not yet accepted; a client that opens several at once would
    // find the queue full, and the kernel would make it try again a second later.
    if (listening != INVALID_SOCKET) ::listen(listening, 128);
    server.set_socket_options(reuse_address);
    thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only acts on a running accept loop; one called before the loop starts would be
    // lost and the destructor would wait forever.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("test server: accept loop never started");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

}  // namespace

void HttpsServer::State::start() {
    if (tls) {
        std::unique_ptr<httplib::SSLServer> tls_server;
        if (certificate) {
            tls_server = std::make_unique<httplib::SSLServer>(certificate, key);
        } else {
            auto& p = pki();
            tls_server = std::make_unique<httplib::SSLServer>(p.server_cert.get(), p.server_key.get());
        }
        if (SSL_CTX* context = tls_server->ssl_context()) {
            if (max_tls_version) SSL_CTX_set_max_proto_version(context, max_tls_version);
            SSL_CTX_set_app_data(context, this);
            SSL_CTX_set_info_callback(context, &on_tls_event);
        }
        server = std::move(tls_server);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) throw std::runtime_error("test server: invalid setup");
    server->set_keep_alive_timeout(idle_limit.count());
    // httplib closes a connection after its 5th request by default, which would make a client
    // that pools its connections open new ones that it never asked for.
    server->set_keep_alive_max_count(1000);
    server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    // Called once a response is written.
    server->set_logger([this](const httplib::Request&, const httplib::Response&) {
        std::lock_guard lock(mutex);
        if (in_flight > 0) --in_flight;
    });
    port = start_on_loopback(*server, thread, port);
}

void HttpsServer::State::stop() {
    if (!server) return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        for (socket_t sock : connections) end_connection(sock);
    }
    stopping_cv.notify_all();
    server->stop();
    if (thread.joinable()) thread.join();
    server.reset();
    std::lock_guard lock(mutex);
    stopping = false;
}

HttpsServer::HttpsServer(Tls tls, std::uint16_t port, std::chrono::seconds idle_limit)
    : state_(std::make_unique<State>()) {
    state_->tls = tls == Tls::on;
    state_->port = port;
    state_->idle_limit = idle_limit;
    state_->start();
}

HttpsServer::HttpsServer(X509* certificate, EVP_PKEY* key, int max_tls_version) : state_(std::make_unique<State>()) {
    state_->certificate = certificate;
    state_->key = key;
    state_->max_tls_version = max_tls_version;
    state_->start();
}

HttpsServer::~HttpsServer() { state_->stop(); }

void HttpsServer::set_down(bool down) {
    if (down)
        state_->stop();
    else if (!state_->server)
        state_->start();
}

void HttpsServer::use_ca(const fs::path& cert_pem, const fs::path& key_pem) { given_ca() = GivenCa{cert_pem, key_pem}; }

std::uint16_t HttpsServer::port() const { return static_cast<std::uint16_t>(state_->port); }

std::string HttpsServer::origin() const {
    return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port);
}

std::string HttpsServer::url(std::string_view path) const { return origin() + std::string(path); }

std::string HttpsServer::localhost_url(std::string_view path) const {
    return std::string(state_->tls ? "https" : "http") + "://localhost:" + std::to_string(state_->port) +
           std::string(path);
}

const fs::path& HttpsServer::ca_file() { return pki().ca_file; }

void HttpsServer::write_server_identity(const fs::path& certificate, const fs::path& key) {
    auto& p = pki();
    write_pem(certificate, p.server_cert.get());
    write_pem(key, p.server_key.get());
}

void HttpsServer::serve(const std::string& path, std::string body) {
    Route route;
    route.body = std::move(body);
    state_->set(path, std::move(route));
}

void HttpsServer::serve_computed(const std::string& path, std::function<std::string()> body) {
    Route route;
    route.kind = Route::Kind::computed;
    route.compute = std::move(body);
    state_->set(path, std::move(route));
}

void HttpsServer::serve_size(const std::string& path, std::size_t size) {
    Route route;
    route.kind = Route::Kind::sized;
    route.size = size;
    state_->set(path, std::move(route));
}

void HttpsServer::status(const std::string& path, int code, std::string body) {
    Route route;
    route.kind = Route::Kind::status;
    route.body = std::move(body);
    route.code = code;
    state_->set(path, std::move(route));
}

void HttpsServer::cut(const std::string& path, std::size_t declared, std::size_t sent) {
    Route route;
    route.kind = Route::Kind::cut;
    route.size = declared;
    route.sent = sent;
    state_->set(path, std::move(route));
}

void HttpsServer::slow(const std::string& path, std::string body, std::size_t chunk, std::chrono::milliseconds pause) {
    Route route;
    route.kind = Route::Kind::slow;
    route.body = std::move(body);
    route.chunk = std::max<std::size_t>(chunk, 1);
    route.pause = pause;
    state_->set(path, std::move(route));
}

void HttpsServer::reset(const std::string& path, std::string body, std::size_t times,
                        std::optional<std::size_t> after, std::chrono::milliseconds silence) {
    Route route;
    route.kind = Route::Kind::reset;
    route.body = std::move(body);
    route.times = times;
    route.after = after;
    route.pause = silence;
    state_->set(path, std::move(route));
}

void HttpsServer::stall(const std::string& path, std::chrono::milliseconds wait, std::string body) {
    Route route;
    route.kind = Route::Kind::stall;
    route.pause = wait;
    route.body = std::move(body);
    state_->set(path, std::move(route));
}

void HttpsServer::redirect(const std::string& path, std::string location, int code) {
    Route route;
    route.kind = Route::Kind::redirect;
    route.body = std::move(location);
    route.code = code;
    state_->set(path, std::move(route));
}

void HttpsServer::echo_headers(const std::string& path) {
    Route route;
    route.kind = Route::Kind::echo;
    state_->set(path, std::move(route));
}

std::size_t HttpsServer::hits(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->hits.find(path);
    return it == state_->hits.end() ? 0 : it->second;
}

std::map<std::string, std::string> HttpsServer::last_headers(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->last_headers.find(path);
    return it == state_->last_headers.end() ? std::map<std::string, std::string>{} : it->second;
}

std::size_t HttpsServer::most_requests_at_once() const {
    std::lock_guard lock(state_->mutex);
    return state_->most_in_flight;
}

std::size_t HttpsServer::open_connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections.size();
}

std::uint16_t HttpsServer::last_client_port(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->client_ports.find(path);
    return it == state_->client_ports.end() ? 0 : it->second;
}

std::string HttpsServer::pattern_bytes(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(pattern_byte(i));
    return out;
}

struct ConnectProxy::State {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::string> targets;
};

ConnectProxy::ConnectProxy() : state_(std::make_unique<State>()) {
    // Answered before routing: the server has no routes for CONNECT.
    state_->server.set_pre_routing_handler(
        [state = state_.get()](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "CONNECT") {
                std::lock_guard lock(state->mutex);
                state->targets.push_back(req.target);
            }
            res.status = 502;
            return httplib::Server::HandlerResponse::Handled;
        });
    state_->port = start_on_loopback(state_->server, state_->thread);
}

ConnectProxy::~ConnectProxy() {
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::vector<std::string> ConnectProxy::targets() const {
    std::lock_guard lock(state_->mutex);
    return state_->targets;
}

platform::Config ScopedConfig::make(const std::function<void(platform::Config&)>& edit) {
    platform::Config config = platform::builtin_config();
    config.ca_bundle = HttpsServer::ca_file().string();
    if (edit) edit(config);
    return config;
}

ScopedConfig::ScopedConfig(const std::function<void(platform::Config&)>& edit) : scoped_(make(edit)) {}

}  // namespace wyvern::test
