/*
 * Implements the Winsock side of the socket calls declared in socket.hpp. Winsock is started once
 * per process, and `connect` makes sure of that before it makes a socket. The connect runs with
 * the socket non-blocking and is bounded by `select`, and the socket is then set back to blocking.
 * After that, the SO_RCVTIMEO/SO_SNDTIMEO values in milliseconds bound each send and receive.
 * Winsock error codes become system-category errors, with WSAETIMEDOUT mapped to `timed_out()`.
 */
#include "status/socket.hpp"

#include <algorithm>
#include <system_error>

namespace wyvern::status::net {
namespace {

std::unexpected<Error> fail_socket(int code) { return fail_io(std::error_code(code, std::system_category())); }

// Winsock reports failures through WSAGetLastError, not errno, so this must be read right after
// the failing call.
std::unexpected<Error> fail_last() { return fail_socket(::WSAGetLastError()); }

Result<> set_blocking(SocketHandle socket, bool blocking) {
    // FIONBIO takes the opposite sense of `blocking`: 1 makes the socket non-blocking.
    u_long non_blocking = blocking ? 0 : 1;
    if (::ioctlsocket(socket, FIONBIO, &non_blocking) != 0) return fail_last();
    return {};
}

}  // namespace

// Started once; Winsock then stays started until the process ends.
Result<> start() {
    // The function-local static runs WSAStartup only on the first call, with C++ making that
    // initialisation thread-safe. Every later call returns the same stored result, including a
    // failure.
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (result != 0) return fail_socket(result);
    return {};
}

Error timed_out() { return Error::from_code(std::error_code(WSAETIMEDOUT, std::system_category())); }

Error resolver_error(int code) { return Error::from_code(std::error_code(code, std::system_category())); }

Result<SocketHandle> connect(const ResolvedAddress& address, std::chrono::milliseconds timeout) {
    if (auto r = start(); !r) return fail(r.error());
    // Not inherited by programs started later, as SOCK_CLOEXEC has it.
    SocketHandle socket = ::WSASocketW(address.family, address.socktype, address.protocol, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return fail_last();
    auto failed = [socket](std::unexpected<Error> error) {
        close(socket);
        return error;
    };
    if (auto r = set_blocking(socket, false); !r) return failed(fail(r.error()));
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        // WSAEWOULDBLOCK is how a non-blocking connect says it is still in progress; anything else
        // is a real failure.
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return failed(fail_last());
        auto ready = wait(socket, Ready::write, timeout);
        if (!ready) return failed(fail(ready.error()));
        // `wait` returns false when select reached its time-out with the socket neither writable
        // nor in the exception set.
        if (!*ready) return failed(fail(timed_out()));
        int err = 0;
        int len = sizeof err;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
            return failed(fail_last());
        // A refused or unreachable connect can wake `select` through the exception set. SO_ERROR
        // then holds the reason, which turns that wake-up into a failure here.
        if (err != 0) return failed(fail_socket(err));
    }
    // Later sends and receives rely on blocking calls cut short by the socket time-outs, so
    // blocking mode must be restored before the socket is returned.
    if (auto r = set_blocking(socket, true); !r) return failed(fail(r.error()));
    return socket;
}

void close(SocketHandle socket) noexcept {
    if (socket != INVALID_SOCKET) ::closesocket(socket);
}

Result<bool> wait(SocketHandle socket, Ready ready, std::chrono::milliseconds timeout) {
    // select rather than WSAPoll: a refused connect shows among the exceptions, which WSAPoll
    // of older Windows 10 builds never reports.
    fd_set wanted;
    fd_set failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(socket, &wanted);
    FD_SET(socket, &failed);
    timeval tv{};
    tv.tv_sec = static_cast<long>(timeout.count() / 1000);
    tv.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    // Windows ignores select's first argument, so 0 is passed. The socket is always in the
    // exception set, so an error wakes either kind of wait.
    int n = ::select(0, ready == Ready::read ? &wanted : nullptr, ready == Ready::write ? &wanted : nullptr, &failed,
                     &tv);
    if (n == SOCKET_ERROR) return fail_last();
    return n > 0;
}

Result<std::size_t> send_some(SocketHandle socket, std::span<const std::uint8_t> bytes) {
    // send takes an int length, so each call is capped at 1 MiB. For a 3 MiB span, one call sends
    // at most 1048576 bytes and the caller loops for the rest.
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    int n = ::send(socket, reinterpret_cast<const char*>(bytes.data()), size, 0);
    if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
    const int err = ::WSAGetLastError();
    if (err == WSAETIMEDOUT) return fail(timed_out());
    return fail_socket(err);
}

Result<std::size_t> receive_some(SocketHandle socket, std::span<std::uint8_t> out) {
    const int size = static_cast<int>(std::min<std::size_t>(out.size(), 1 << 20));
    int n = ::recv(socket, reinterpret_cast<char*>(out.data()), size, 0);
    if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
    const int err = ::WSAGetLastError();
    if (err == WSAETIMEDOUT) return fail(timed_out());
    return fail_socket(err);
}

Result<> set_timeouts(SocketHandle socket, std::chrono::milliseconds timeout) {
    // Windows takes these time-outs as a DWORD of milliseconds, not a timeval.
    const DWORD ms = static_cast<DWORD>(timeout.count());
    const auto* value = reinterpret_cast<const char*>(&ms);
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, value, sizeof ms) != 0) return fail_last();
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, value, sizeof ms) != 0) return fail_last();
    return {};
}

}  // namespace wyvern::status::net
