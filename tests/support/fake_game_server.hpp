#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace wyvern::test {

// A game server on loopback that answers the status handshake with scripted bytes.
class FakeGameServer {
public:
    enum class Mode {
        reply,          // reads the handshake and the status request, sends `reply`, closes
        close_at_once,  // closes every connection as soon as it is accepted
        silent,         // accepts and reads, never answers
        drip,           // like reply, but one byte every kDripPause
    };
    static constexpr std::chrono::milliseconds kDripPause{200};
    enum class Family { v4, v6 };

    // Throws std::runtime_error when the loopback address of `family` cannot be bound. Port 0
    // takes a free port.
    explicit FakeGameServer(Mode mode, std::string reply = {}, Family family = Family::v4, std::uint16_t port = 0);
    ~FakeGameServer();
    FakeGameServer(const FakeGameServer&) = delete;
    FakeGameServer& operator=(const FakeGameServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>" or "[::1]:<port>".
    [[nodiscard]] std::string address() const;
    // Every byte the last connection sent before the server answered or gave up.
    [[nodiscard]] std::string received() const;
    [[nodiscard]] int connections() const { return connections_.load(); }

    // The VarInt encoding of `value` (any 32-bit pattern).
    static std::string varint(std::uint32_t value);
    // A length-prefixed packet.
    static std::string frame(std::string_view body);
    // A well-formed status response carrying `json`.
    static std::string status_reply(std::string_view json);

private:
    void listen();
    void serve();
    void handle(int fd);

    Mode mode_;
    std::string reply_;
    Family family_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

}  // namespace wyvern::test
