#include "support/fake_game_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace wyvern::test {
namespace {

// Waits for `fd` to be readable or the stop pipe to fire; false on stop.
bool wait_readable(int fd, int stop_fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (fds[1].revents) return false;
        return true;
    }
}

}  // namespace

FakeGameServer::FakeGameServer(Mode mode, std::string reply, Family family, std::uint16_t port)
    : mode_(mode), reply_(std::move(reply)), family_(family), port_(port) {
    try {
        listen();
    } catch (...) {
        // A machine without an IPv6 loopback ends here; leave no descriptors behind.
        for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
            if (fd >= 0) ::close(fd);
        throw;
    }
    thread_ = std::thread([this] { serve(); });
}

void FakeGameServer::listen() {
    if (::pipe(stop_pipe_) != 0) throw std::runtime_error("pipe failed");
    int domain = family_ == Family::v4 ? AF_INET : AF_INET6;
    listen_fd_ = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family_ == Family::v4) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port_);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("bind failed (port " + std::to_string(port_) + " in use?)");
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    } else {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_loopback;
        addr.sin6_port = htons(port_);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("bind failed (port " + std::to_string(port_) + " in use?)");
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin6_port);
    }
    if (::listen(listen_fd_, 8) != 0) throw std::runtime_error("listen failed");
}

FakeGameServer::~FakeGameServer() {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(stop_pipe_[1], &byte, 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::string FakeGameServer::address() const {
    return (family_ == Family::v4 ? "127.0.0.1:" : "[::1]:") + std::to_string(port_);
}

std::string FakeGameServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::string FakeGameServer::varint(std::uint32_t value) {
    std::string out;
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
    return out;
}

std::string FakeGameServer::frame(std::string_view body) {
    return varint(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

std::string FakeGameServer::status_reply(std::string_view json) {
    std::string body(1, '\0');  // packet id 0
    body += varint(static_cast<std::uint32_t>(json.size()));
    body += json;
    return frame(body);
}

void FakeGameServer::serve() {
    while (wait_readable(listen_fd_, stop_pipe_[0])) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        {
            std::lock_guard lock(mutex_);
            received_.clear();
        }
        handle(fd);
        ::close(fd);
    }
}

void FakeGameServer::handle(int fd) {
    if (mode_ == Mode::close_at_once) return;
    // Two frames are expected: the handshake and the status request.
    std::string buffer;
    auto frames_complete = [&buffer] {
        std::size_t pos = 0;
        for (int frame = 0; frame < 2; ++frame) {
            std::uint32_t length = 0;
            int shift = 0;
            for (;;) {
                if (pos >= buffer.size() || shift > 28) return false;
                auto byte = static_cast<unsigned char>(buffer[pos++]);
                length |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
                shift += 7;
                if ((byte & 0x80) == 0) break;
            }
            pos += length;
            if (pos > buffer.size()) return false;
        }
        return true;
    };
    while (!frames_complete()) {
        if (!wait_readable(fd, stop_pipe_[0])) return;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        received_ = buffer;
    }
    if (mode_ == Mode::silent) {
        // Hold the connection open until the client gives up or the server stops.
        while (wait_readable(fd, stop_pipe_[0])) {
            char chunk[256];
            if (::recv(fd, chunk, sizeof chunk, 0) <= 0) return;
        }
        return;
    }
    std::size_t sent = 0;
    while (sent < reply_.size()) {
        std::size_t piece = reply_.size() - sent;
        if (mode_ == Mode::drip) {
            // Wait one pause, or stop at once when the server stops or the client went.
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(kDripPause.count())) != 0) return;
            piece = 1;
        }
        ssize_t n = ::send(fd, reply_.data() + sent, piece, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket goes away.
    while (wait_readable(fd, stop_pipe_[0])) {
        char chunk[256];
        if (::recv(fd, chunk, sizeof chunk, 0) <= 0) return;
    }
}

}  // namespace wyvern::test
