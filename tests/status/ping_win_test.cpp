// The server list ping over Winsock, against a game server of the test's own on the loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "status/ping.hpp"

namespace wyvern::status {
namespace {

using namespace std::chrono_literals;

// Listens on 127.0.0.1 and answers one connection at a time with `answer`; the connection is
// closed when it returns.
class LoopbackServer {
public:
    // The zeroed address leaves port 0, so the system picks a free port, which getsockname reads
    // back for address().
    explicit LoopbackServer(std::function<void(Connection&)> answer) : answer_(std::move(answer)) {
        EXPECT_TRUE(net::start());
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        int len = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        // One connection at a time: the answer runs on this thread, and the Connection closes as
        // it leaves scope before the next accept.
        thread_ = std::thread([this] {
            for (;;) {
                SocketHandle client = ::accept(listener_, nullptr, nullptr);
                // Closing the listener in the destructor makes accept fail and ends the loop;
                // stopping_ also ends it if a connection arrives during shutdown.
                if (client == INVALID_SOCKET || stopping_) break;
                Connection connection(client);
                answer_(connection);
            }
        });
    }
    ~LoopbackServer() {
        // stopping_ is set before the listener closes, so the thread sees it once accept returns.
        stopping_ = true;
        net::close(listener_);
        // join waits for an answer that is still running, such as the silent server's 1.5 s sleep.
        thread_.join();
    }
    [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    std::function<void(Connection&)> answer_;
    SocketHandle listener_ = kNoSocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Reads the handshake and the status request, then sends the status reply around `json`.
void answer_status(Connection& connection, const std::string& json) {
    // If either incoming packet cannot be read, nothing is sent and the connection simply closes.
    if (!read_framed_packet(connection) || !read_framed_packet(connection)) return;
    // The body starts with packet id 0, and the JSON follows as a protocol string.
    Bytes body{0x00};
    (void)write_protocol_string(body, json);
    (void)write_framed_packet(connection, body);
}

TEST(WindowsPing, ReadsPlayersFromALoopbackServer) {
    LoopbackServer server([](Connection& client) {
        answer_status(client, R"({"version": {"name": "x"}, "players": {"online": 3, "max": 20}})");
    });
    auto status = ping_server(server.address());
    ASSERT_TRUE(status) << status.error().one_line();
    EXPECT_EQ(status->players_online, 3u);
    EXPECT_EQ(status->players_max, 20u);
}

TEST(WindowsPing, ClosedRefusedAndSilentServersAreErrors) {
    {
        LoopbackServer closing([](Connection&) {});
        auto status = ping_server(closing.address());
        ASSERT_FALSE(status);
    }
    std::string refused_address;
    {
        LoopbackServer gone([](Connection&) {});
        // The server is gone after this block, so its port no longer listens.
        refused_address = gone.address();
    }
    EXPECT_FALSE(ping_server(refused_address));

    LoopbackServer silent([](Connection&) { std::this_thread::sleep_for(1500ms); });
    // The answer sleeps longer than both the 300 ms read limit and the 1 s reply limit.
    auto status = ping_server(silent.address(), PingLimits{.io = 300ms, .reply = 1000ms});
    ASSERT_FALSE(status);
    // On Winsock the time-out arrives as WSAETIMEDOUT in the system category, not as a std::errc
    // value.
    EXPECT_EQ(status.error().code(), std::error_code(WSAETIMEDOUT, std::system_category()));
}

}  // namespace
}  // namespace wyvern::status
