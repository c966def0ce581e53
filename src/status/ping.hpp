#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "status/socket.hpp"

namespace wyvern::status {

// What a successful server list ping tells.
struct ServerStatus {
    std::uint32_t players_online = 0;
    std::uint32_t players_max = 0;
    std::uint32_t latency_ms = 0;

    friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

// A server address split into the host text (brackets of an IPv6 literal removed) and a port.
struct ServerAddress {
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

inline constexpr std::uint16_t kDefaultServerPort = 25565;
inline constexpr std::int32_t kProtocolVersion = 777;
inline constexpr std::uint32_t kMaxStatusPacket = 65536;
inline constexpr std::chrono::milliseconds kPingTimeout{3000};

// The waits of one ping: `io` bounds the connect and each read and write, `reply` the whole
// exchange from the open connection to the last byte of the reply, so a server that drips its
// reply a byte at a time, each within `io`, still gives up in time.
struct PingLimits {
    std::chrono::milliseconds io = kPingTimeout;
    std::chrono::milliseconds reply{10'000};
};

// Pure: trims the text and splits it into host and port; no name resolution.
Result<ServerAddress> parse_server_address(std::string_view text);

// The server list ping: players online, maximum players and the time the connection took.
Result<ServerStatus> ping_server(std::string_view address, PingLimits limits = {});

// The first address the system resolver gives for host and port; the others are never used.
Result<ResolvedAddress> resolve_server_address(const ServerAddress& address);

// A connected TCP socket (or any stream socket); closed when dropped.
class Connection {
public:
    explicit Connection(SocketHandle fd) : fd_(fd) {}
    Connection(Connection&& other) noexcept
        : fd_(std::exchange(other.fd_, kNoSocket)), timeout_(other.timeout_), deadline_(other.deadline_) {}
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    [[nodiscard]] SocketHandle fd() const { return fd_; }

    // Writes every byte; a closed peer is an error, never a signal.
    Result<> write_all(std::span<const std::uint8_t> bytes);
    // Reads exactly `out.size()` bytes; end of stream before that is an error.
    Result<> read_exact(std::span<std::uint8_t> out);
    // Read and write time-outs for every later call.
    Result<> set_timeouts(std::chrono::milliseconds timeout);
    // A point in time past which every read and write fails with a time-out, however little
    // each of them waited.
    void set_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }

    // Opens a TCP connection to a resolved address within `timeout`.
    static Result<Connection> connect_to(const ResolvedAddress& address, std::chrono::milliseconds timeout);

private:
    // Waits until the socket is ready for `ready` within both the per-call time-out and the
    // deadline.
    Result<> wait_ready(net::Ready ready) const;

    SocketHandle fd_ = kNoSocket;
    std::optional<std::chrono::milliseconds> timeout_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

using Bytes = std::vector<std::uint8_t>;

void write_varint(Bytes& body, std::uint32_t value);
void write_protocol_version(Bytes& body);
Result<> write_protocol_string(Bytes& body, std::string_view text);
Result<> write_framed_packet(Connection& connection, std::span<const std::uint8_t> body);
Result<Bytes> read_framed_packet(Connection& connection);

struct VarIntRead {
    std::uint32_t value = 0;
    std::span<const std::uint8_t> rest;
};
Result<VarIntRead> read_varint(std::span<const std::uint8_t> bytes);

// The handshake into the status state for one address, length prefix excluded.
Result<Bytes> build_handshake(const ServerAddress& address);

// Sends the handshake and the status request on an open connection and returns the JSON text
// of the reply.
Result<std::string> exchange_status(Connection& connection, const ServerAddress& address);

}  // namespace wyvern::status
