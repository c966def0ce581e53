/*
 * Pings a game server for its latency and player counts over the status handshake. ping_server
 * parses "host[:port]" text, resolves it to the first address, and connects within limits.io. It
 * then sets a limits.reply deadline that every later wait shares. exchange_status writes two
 * length-framed packets, a handshake and a status request, then reads one framed reply and
 * extracts its JSON string for records::read_status_payload. Connection owns the socket, closes it
 * on destruction, and bounds each wait by both the deadline and the set_timeouts timeout.
 */
#include "status/ping.hpp"

#include <algorithm>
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
        // Each byte adds its low 7 bits above those already read: 0xAC then 0x02 gives 0x2C + (2
        // << 7) = 300.
        value_ |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * count_);
        ++count_;
        if ((byte & 0x80) == 0) return true;
        // Five bytes carry 35 bits, enough for any 32-bit value, so a fifth byte that still has
        // its high bit set is rejected.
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

    // "[::1]:25566" gives host "::1" and port 25566, while "[::1]" alone gets the default port.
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

    // The last colon splits host from port: "play.example:25566" gives port 25566, while
    // "play.example:" fails on an empty port.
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

Connection::~Connection() { net::close(fd_); }

Result<> Connection::wait_ready(net::Ready ready) const {
    if (!deadline_) return {};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(net::timed_out());
    if (timeout_) left = std::min(left, *timeout_);
    auto in_time = net::wait(fd_, ready, left);
    if (!in_time) return fail(in_time.error());
    if (!*in_time) return fail(net::timed_out());
    return {};
}

Result<> Connection::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (auto ready = wait_ready(net::Ready::write); !ready) return ready;
        auto n = net::send_some(fd_, bytes);
        if (!n) return fail(n.error());
        // A send of zero bytes is treated as failure so the loop cannot spin without progress.
        if (*n == 0) return fail("no se pudo escribir el paquete entero");
        bytes = bytes.subspan(*n);
    }
    return {};
}

Result<> Connection::read_exact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        if (auto ready = wait_ready(net::Ready::read); !ready) return ready;
        auto n = net::receive_some(fd_, out);
        if (!n) return fail(n.error());
        // Zero bytes received means the peer closed the connection before the requested count
        // arrived.
        if (*n == 0) return fail(eof_error());
        out = out.subspan(*n);
    }
    return {};
}

Result<> Connection::set_timeouts(std::chrono::milliseconds timeout) {
    if (auto r = net::set_timeouts(fd_, timeout); !r) return r;
    timeout_ = timeout;
    return {};
}

Result<ResolvedAddress> resolve_server_address(const ServerAddress& address) {
    if (auto r = net::start(); !r) return fail(r.error());
    addrinfo hints{};
    // AF_UNSPEC lets the resolver return IPv4 or IPv6 results; only the first one found is kept,
    // with no fallback to the rest.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    auto service = std::to_string(address.port);
    if (int rc = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found); rc != 0)
        return fail(net::resolver_error(rc));
    if (!found) return fail("No se pudo resolver la dirección del servidor");
    // From here the list is freed on every return, after the first entry has been copied out.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

    ResolvedAddress first;
    // The copy is capped at the storage size, while length keeps the resolver's own address
    // length.
    std::memcpy(&first.storage, found->ai_addr, std::min<std::size_t>(found->ai_addrlen, sizeof first.storage));
    first.length = static_cast<socklen_t>(found->ai_addrlen);
    first.family = found->ai_family;
    first.socktype = found->ai_socktype;
    first.protocol = found->ai_protocol;
    return first;
}

Result<Connection> Connection::connect_to(const ResolvedAddress& address, std::chrono::milliseconds timeout) {
    auto socket = net::connect(address, timeout);
    if (!socket) return fail(socket.error());
    return Connection(*socket);
}

void write_varint(Bytes& body, std::uint32_t value) {
    // Seven bits per byte, lowest group first, with the high bit set while more bytes follow: 300
    // becomes 0xAC 0x02.
    while (value >= 0x80) {
        body.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    body.push_back(static_cast<std::uint8_t>(value));
}

void write_protocol_version(Bytes& body) { write_varint(body, static_cast<std::uint32_t>(kProtocolVersion)); }

Result<> write_protocol_string(Bytes& body, std::string_view text) {
    // The protocol's string length is a signed 32-bit value, so longer text is refused before
    // encoding.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return fail("Texto demasiado largo para el protocolo");
    write_varint(body, static_cast<std::uint32_t>(text.size()));
    body.insert(body.end(), text.begin(), text.end());
    return {};
}

Result<> write_framed_packet(Connection& connection, std::span<const std::uint8_t> body) {
    // The frame is the body's length as a VarInt followed by the body, sent as two writes.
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
    // An empty packet, or one above kMaxStatusPacket, is refused before allocating, so the peer's
    // length cannot make this reserve arbitrary memory.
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
        // Returns the value and the bytes after it. Running out before a byte without the high bit
        // is reported as truncation.
        if (*done) return VarIntRead{decoder.value(), bytes.subspan(i + 1)};
    }
    return fail("VarInt truncado");
}

Result<Bytes> build_handshake(const ServerAddress& address) {
    // The handshake holds packet id 0x00, the protocol version, and the host as a length-prefixed
    // string. Then come the port in big-endian order (25565 becomes 0x63 0xDD) and next state
    // 0x01, which selects status.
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
    // The status request is a body holding only packet id 0x00, sent right after the handshake.
    if (auto r = write_framed_packet(connection, status_request); !r) return fail(r.error());

    auto packet = read_framed_packet(connection);
    if (!packet) return fail(packet.error());
    auto id = read_varint(*packet);
    if (!id) return fail(id.error());
    if (id->value != 0) return fail("Respuesta de estado inesperada");
    auto length = read_varint(id->rest);
    if (!length) return fail(length.error());
    // A length of 2^31 or more turns negative in this cast and is reported as truncated, as is one
    // longer than the bytes left.
    auto json_length = static_cast<std::int32_t>(length->value);
    if (json_length < 0 || static_cast<std::size_t>(json_length) > length->rest.size())
        return fail("JSON de estado truncado");
    // Any bytes after the JSON string within the packet are ignored.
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
    // The reply deadline starts after the connect, so limits.reply bounds the whole exchange but
    // not the connect.
    connection->set_deadline(std::chrono::steady_clock::now() + limits.reply);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(platform::platform().now() - started);
    // The clamp keeps a negative reading at 0 and a very large one at the largest 32-bit value.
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
        // Negative counts from the server become 0; with no players object, both counts keep
        // ServerStatus's initial values.
        status.players_online = static_cast<std::uint32_t>(std::max(payload->players->online, 0));
        status.players_max = static_cast<std::uint32_t>(std::max(payload->players->max, 0));
    }
    return status;
}

}  // namespace wyvern::status
