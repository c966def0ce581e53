#include "status/ping.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "records/status.hpp"

namespace wyvern::status {
namespace {

// Optional '+', then decimal digits only, at most 65,535.
Result<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return fail("número vacío");
    if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return fail("dígito inválido en el número");
    std::uint16_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return fail("número demasiado grande");
    if (ec != std::errc() || end != text.data() + text.size()) return fail("dígito inválido en el número");
    return value;
}

// Accumulates one VarInt a byte at a time, so the socket reader and the buffer reader agree.
class VarIntDecoder {
public:
    // True once the VarInt is complete.
    Result<bool> feed(std::uint8_t byte) {
        value_ |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * count_);
        ++count_;
        if ((byte & 0x80) == 0) return true;
        if (count_ == 5) return fail("VarInt demasiado largo");
        return false;
    }
    [[nodiscard]] std::uint32_t value() const { return value_; }

private:
    int count_ = 0;
    std::uint32_t value_ = 0;
};

Error eof_error() { return Error("fin de la conexión antes de tiempo"); }

}  // namespace

Result<ServerAddress> parse_server_address(std::string_view text) {
    text = platform::trim_ws(text);
    if (text.empty()) return fail("Dirección de servidor vacía");

    if (text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return fail("Dirección IPv6 inválida");
        std::string host(text.substr(1, close - 1));
        auto after = text.substr(close + 1);
        if (after.empty()) return ServerAddress{std::move(host), kDefaultServerPort};
        if (after.front() != ':') return fail("Puerto IPv6 inválido");
        auto port = parse_port(after.substr(1));
        if (!port) return fail(port.error());
        return ServerAddress{std::move(host), *port};
    }

    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return ServerAddress{std::string(text), kDefaultServerPort};
    if (colon == 0) return fail("Host vacío");
    // Another colon before the last one: an IPv6 literal written without brackets.
    if (text.substr(0, colon).find(':') != std::string_view::npos)
        return ServerAddress{std::string(text), kDefaultServerPort};
    auto port = parse_port(text.substr(colon + 1));
    if (!port) return fail(port.error());
    return ServerAddress{std::string(text.substr(0, colon)), *port};
}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

Result<> Connection::wait_ready(short events) const {
    if (!deadline_) return {};
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail_errno(ETIMEDOUT);
        if (timeout_) left = std::min(left, *timeout_);
        pollfd pfd{fd_, events, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail_errno(errno);
        if (ready == 0) return fail_errno(ETIMEDOUT);
        return {};
    }
}

Result<> Connection::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (auto ready = wait_ready(POLLOUT); !ready) return ready;
        // MSG_NOSIGNAL: a peer that has gone away gives EPIPE instead of killing the process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return fail_errno(ETIMEDOUT);
            return fail_errno(errno);
        }
        if (n == 0) return fail("no se pudo escribir el paquete entero");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<> Connection::read_exact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        if (auto ready = wait_ready(POLLIN); !ready) return ready;
        ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return fail_errno(ETIMEDOUT);
            return fail_errno(errno);
        }
        if (n == 0) return fail(eof_error());
        out = out.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<> Connection::set_timeouts(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return fail_errno(errno);
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return fail_errno(errno);
    timeout_ = timeout;
    return {};
}

Result<ResolvedAddress> resolve_server_address(const ServerAddress& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    auto service = std::to_string(address.port);
    int rc = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (rc == EAI_SYSTEM) return fail_errno(errno);
    if (rc != 0) return fail(::gai_strerror(rc));
    if (!found) return fail("No se pudo resolver la dirección del servidor");
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

    ResolvedAddress first;
    std::memcpy(&first.storage, found->ai_addr, std::min<std::size_t>(found->ai_addrlen, sizeof first.storage));
    first.length = found->ai_addrlen;
    first.family = found->ai_family;
    first.socktype = found->ai_socktype;
    first.protocol = found->ai_protocol;
    return first;
}

Result<Connection> Connection::connect_to(const ResolvedAddress& first, std::chrono::milliseconds timeout) {
    int fd = ::socket(first.family, first.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, first.protocol);
    if (fd < 0) return fail_errno(errno);
    Connection connection(fd);

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&first.storage), first.length) != 0) {
        if (errno != EINPROGRESS) return fail_errno(errno);
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return fail_errno(ETIMEDOUT);
            pollfd pfd{fd, POLLOUT, 0};
            int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return fail_errno(errno);
            if (ready == 0) return fail_errno(ETIMEDOUT);
            break;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail_errno(errno);
        if (err != 0) return fail_errno(err);
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail_errno(errno);
    return connection;
}

void write_varint(Bytes& body, std::uint32_t value) {
    while (value >= 0x80) {
        body.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    body.push_back(static_cast<std::uint8_t>(value));
}

void write_protocol_version(Bytes& body) { write_varint(body, static_cast<std::uint32_t>(kProtocolVersion)); }

Result<> write_protocol_string(Bytes& body, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return fail("Texto demasiado largo para el protocolo");
    write_varint(body, static_cast<std::uint32_t>(text.size()));
    body.insert(body.end(), text.begin(), text.end());
    return {};
}

Result<> write_framed_packet(Connection& connection, std::span<const std::uint8_t> body) {
    Bytes length;
    write_varint(length, static_cast<std::uint32_t>(body.size()));
    if (auto r = connection.write_all(length); !r) return r;
    return connection.write_all(body);
}

Result<Bytes> read_framed_packet(Connection& connection) {
    VarIntDecoder decoder;
    for (;;) {
        std::uint8_t byte = 0;
        if (auto r = connection.read_exact({&byte, 1}); !r) return fail(r.error());
        auto done = decoder.feed(byte);
        if (!done) return fail(done.error());
        if (*done) break;
    }
    // Checked before any memory is set aside for the body.
    std::uint32_t length = decoder.value();
    if (length == 0 || length > kMaxStatusPacket) return fail("Tamaño de paquete de estado inválido");
    Bytes body(length);
    if (auto r = connection.read_exact(body); !r) return fail(r.error());
    return body;
}

Result<VarIntRead> read_varint(std::span<const std::uint8_t> bytes) {
    VarIntDecoder decoder;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto done = decoder.feed(bytes[i]);
        if (!done) return fail(done.error());
        if (*done) return VarIntRead{decoder.value(), bytes.subspan(i + 1)};
    }
    return fail("VarInt truncado");
}

Result<Bytes> build_handshake(const ServerAddress& address) {
    Bytes body{0x00};
    write_protocol_version(body);
    if (auto r = write_protocol_string(body, address.host); !r) return fail(r.error());
    body.push_back(static_cast<std::uint8_t>(address.port >> 8));
    body.push_back(static_cast<std::uint8_t>(address.port & 0xFF));
    body.push_back(0x01);
    return body;
}

Result<std::string> exchange_status(Connection& connection, const ServerAddress& address) {
    auto handshake = build_handshake(address);
    if (!handshake) return fail(handshake.error());
    if (auto r = write_framed_packet(connection, *handshake); !r) return fail(r.error());
    const std::uint8_t status_request[] = {0x00};
    if (auto r = write_framed_packet(connection, status_request); !r) return fail(r.error());

    auto packet = read_framed_packet(connection);
    if (!packet) return fail(packet.error());
    auto id = read_varint(*packet);
    if (!id) return fail(id.error());
    if (id->value != 0) return fail("Respuesta de estado inesperada");
    auto length = read_varint(id->rest);
    if (!length) return fail(length.error());
    auto json_length = static_cast<std::int32_t>(length->value);
    if (json_length < 0 || static_cast<std::size_t>(json_length) > length->rest.size())
        return fail("JSON de estado truncado");
    auto json = length->rest.first(static_cast<std::size_t>(json_length));
    return std::string(json.begin(), json.end());
}

Result<ServerStatus> ping_server(std::string_view text, PingLimits limits) {
    auto address = parse_server_address(text);
    if (!address) return fail(address.error());

    auto resolved = resolve_server_address(*address);
    if (!resolved) return fail(resolved.error());
    // Only the connect counts towards the latency, not the name resolution.
    auto started = platform::platform().now();
    auto connection = Connection::connect_to(*resolved, limits.io);
    if (!connection) return fail(connection.error());
    connection->set_deadline(std::chrono::steady_clock::now() + limits.reply);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(platform::platform().now() - started);
    auto latency = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(elapsed.count(), 0, std::numeric_limits<std::uint32_t>::max()));

    if (auto r = connection->set_timeouts(limits.io); !r) return fail(r.error());
    auto json = exchange_status(*connection, *address);
    if (!json) return fail(json.error());

    auto payload = records::read_status_payload(*json);
    if (!payload) return fail(payload.error());
    ServerStatus status;
    status.latency_ms = latency;
    if (payload->players) {
        status.players_online = static_cast<std::uint32_t>(std::max(payload->players->online, 0));
        status.players_max = static_cast<std::uint32_t>(std::max(payload->players->max, 0));
    }
    return status;
}

}  // namespace wyvern::status
