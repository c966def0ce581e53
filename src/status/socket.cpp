/*
 * Implements the POSIX side of the socket calls declared in socket.hpp. Sockets connect while
 * non-blocking, so the connect can be bounded by `poll`; once connected they are switched back to
 * blocking, and reads and writes are then bounded only by the socket's own time-outs. `start` has
 * nothing to prepare on this system. Interrupted calls are retried, and a time-out that cuts a
 * call short is reported as `timed_out()`.
 */
#include "status/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace wyvern::status::net {

Error timed_out() { return Error::from_errno(ETIMEDOUT); }

Result<> start() { return {}; }

Error resolver_error(int code) {
    if (code == EAI_SYSTEM) return Error::from_errno(errno);
    return Error(::gai_strerror(code));
}

Result<SocketHandle> connect(const ResolvedAddress& address, std::chrono::milliseconds timeout) {
    int fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
    if (fd < 0) return fail_errno(errno);
    auto failed = [fd](int err) {
        close(fd);
        return fail_errno(err);
    };
    // A non-blocking connect normally returns at once with EINPROGRESS. Only that case goes on to
    // wait for the socket to become writable; any other errno closes the socket and fails.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        if (errno != EINPROGRESS) return failed(errno);
        auto ready = wait(fd, Ready::write, timeout);
        // The wait itself failed, so its error is passed on as is after closing, not one rebuilt
        // from errno.
        if (!ready) {
            close(fd);
            return fail(ready.error());
        }
        if (!*ready) return failed(ETIMEDOUT);
        int err = 0;
        socklen_t len = sizeof err;
        // A writable socket only means the attempt ended. SO_ERROR says whether it succeeded, for
        // example with a refusal code when nothing listens on the port.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return failed(errno);
        if (err != 0) return failed(err);
    }
    int flags = ::fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK makes the caller get a blocking socket, as the header promises.
    // SO_RCVTIMEO and SO_SNDTIMEO then bound each call.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(errno);
    return fd;
}

void close(SocketHandle socket) noexcept {
    if (socket >= 0) ::close(socket);
}

Result<bool> wait(SocketHandle socket, Ready ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The remaining time is rounded up, so 0.3 ms left becomes a 1 ms poll rather than a 0 ms
        // poll that would return at once. After an EINTR the remaining time is computed again, so
        // the total wait stays within `timeout`.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{socket, static_cast<short>(ready == Ready::read ? POLLIN : POLLOUT), 0};
        int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno(errno);
        return n > 0;
    }
}

Result<std::size_t> send_some(SocketHandle socket, std::span<const std::uint8_t> bytes) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone away gives EPIPE instead of killing the process.
        ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        // On a blocking socket, an expired SO_SNDTIMEO shows as EAGAIN/EWOULDBLOCK and is reported
        // as a time-out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return fail(timed_out());
        return fail_errno(errno);
    }
}

Result<std::size_t> receive_some(SocketHandle socket, std::span<std::uint8_t> out) {
    for (;;) {
        ssize_t n = ::recv(socket, out.data(), out.size(), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return fail(timed_out());
        return fail_errno(errno);
    }
}

Result<> set_timeouts(SocketHandle socket, std::chrono::milliseconds timeout) {
    timeval tv{};
    // The milliseconds are split into seconds and microseconds, for example 2500 ms gives tv_sec 2
    // and tv_usec 500000.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return fail_errno(errno);
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return fail_errno(errno);
    return {};
}

}  // namespace wyvern::status::net
