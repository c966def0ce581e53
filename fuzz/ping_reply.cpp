// The server list ping reply: the bytes a server sends back, read from a real socket by the
// same code the ping uses, then the status JSON in it. The JSON handed on is a slice of what
// the server sent.
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz.hpp"
#include "records/status.hpp"
#include "status/ping.hpp"

using namespace wyvern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reply must fit the socket buffer, as the server writes it all before we read.
    if (size > 100'000) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    int buffer = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    std::size_t sent = 0;
    while (sent < size) {
        auto n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);

    status::Connection connection(fds[0]);
    auto json = status::exchange_status(connection, status::ServerAddress{"play.example.org", 25565});
    ::close(fds[1]);
    if (!json) return 0;
    fuzz::require(fuzz::text_of(data, size).find(*json) != std::string_view::npos,
                  "the status JSON is a slice of the reply");
    auto payload = records::read_status_payload(*json);
    if (!payload) fuzz::require(fuzz::is_reader_message(payload.error().one_line()), "a reader error is one located line");
    return 0;
}
