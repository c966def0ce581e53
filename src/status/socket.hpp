#pragma once

// The few socket calls of the server list ping, one version for each system.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/error.hpp"

namespace wyvern::status {

#ifdef _WIN32
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// One socket address from the system resolver.
struct ResolvedAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = 0;
    int socktype = 0;
    int protocol = 0;
};

namespace net {

// The error of a wait that ran out of time.
Error timed_out();

// Makes the sockets ready for use (Winsock needs starting once a process).
Result<> start();
// The error for what getaddrinfo returned other than 0.
Error resolver_error(int code);
// A connected, blocking TCP socket to `address`, made within `timeout`.
Result<SocketHandle> connect(const ResolvedAddress& address, std::chrono::milliseconds timeout);
void close(SocketHandle socket) noexcept;

enum class Ready { read, write };
// Whether the socket became ready within `timeout`; false when the time ran out.
Result<bool> wait(SocketHandle socket, Ready ready, std::chrono::milliseconds timeout);
// What one call sent or received (0 from `receive_some`: the peer ended the stream). A peer
// that has gone away is an error, never a signal; a call the socket's own time-out cut short
// is `timed_out()`.
Result<std::size_t> send_some(SocketHandle socket, std::span<const std::uint8_t> bytes);
Result<std::size_t> receive_some(SocketHandle socket, std::span<std::uint8_t> out);
// The socket's own read and write time-outs.
Result<> set_timeouts(SocketHandle socket, std::chrono::milliseconds timeout);

}  // namespace net
}  // namespace wyvern::status
