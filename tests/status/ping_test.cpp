/*
 * Tests the server list ping: parsing of "host:port" text, the VarInt and packet framing over
 * socket pairs, and ping_server against a FakeGameServer that replies, drips its reply, stays
 * silent or closes at once. Error messages are compared through one_line() in the Spanish text the
 * code produces, and socket failures through their std::errc codes. Latency is checked by putting
 * a stepping clock in place of the platform's clock under ScopedPlatform. The time-out tests
 * measure real time against the io and reply limits of PingLimits.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "status/ping.hpp"
#include "support/fake_game_server.hpp"

namespace wyvern::status {
namespace {

using namespace std::chrono_literals;
using test::FakeGameServer;

// Copies the bytes one to one into a string, so they compare against string literals.
std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ServerAddress, ParsesHostsPortsAndBrackets) {
    struct Case {
        std::string input;
        std::string host;
        std::uint16_t port;
    };
    // Spaces around the text are trimmed, including the no-break space U+00A0 and the ideographic
    // space U+3000. A missing port means 25565, and a leading plus and port 0 are accepted. An
    // unbracketed text with several colons is taken whole as an IPv6 host, and brackets are
    // stripped from the host.
    const Case cases[] = {
        {" srv_01-a ", "srv_01-a", 25565},
        {"srv_01-a:25570", "srv_01-a", 25570},
        {"srv_01-a:+7", "srv_01-a", 7},
        {"srv_01-a:0", "srv_01-a", 0},
        {"2001:db8::1", "2001:db8::1", 25565},
        {"[2001:db8::1]", "2001:db8::1", 25565},
        {"[2001:db8::1]:25570", "2001:db8::1", 25570},
        {"\u00a0play.example.net:65535\u3000", "play.example.net", 65535},
    };
    for (const auto& c : cases) {
        auto parsed = parse_server_address(c.input);
        ASSERT_TRUE(parsed) << c.input << ": " << parsed.error().one_line();
        EXPECT_EQ(*parsed, (ServerAddress{c.host, c.port})) << c.input;
    }
}

TEST(ServerAddress, RejectsBrokenAddresses) {
    struct Case {
        std::string input;
        std::string message;
    };
    // Port digits go through a number reader whose own messages appear: "+" alone counts as empty,
    // 99999 exceeds 16 bits, and a minus sign or an inner space is an invalid digit. A bracket
    // that is never closed, or is followed by anything but ":port", fails before any number is
    // read.
    const Case cases[] = {
        {"   ", "Dirección de servidor vacía"},
        {":25565", "Host vacío"},
        {"[2001:db8::1", "Dirección IPv6 inválida"},
        {"[2001:db8::1]x", "Puerto IPv6 inválido"},
        {"srv_01-a:", "número vacío"},
        {"srv_01-a:+", "número vacío"},
        {"srv_01-a:99999", "número demasiado grande"},
        {"srv_01-a:-1", "dígito inválido en el número"},
        {"srv_01-a:25 565", "dígito inválido en el número"},
        {"[::1]:abc", "dígito inválido en el número"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_server_address(c.input);
        ASSERT_FALSE(parsed) << c.input;
        EXPECT_EQ(parsed.error().one_line(), c.message) << c.input;
    }
}

TEST(Framing, HandshakeAndRequestBytes) {
    auto body = build_handshake({"srv_01-a", 25565});
    ASSERT_TRUE(body);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Connection writer(fds[0]);
    Connection reader(fds[1]);
    ASSERT_TRUE(write_framed_packet(writer, *body));
    const std::uint8_t request[] = {0x00};
    ASSERT_TRUE(write_framed_packet(writer, request));

    // The handshake frame traced: length 0x0F (15) covers packet id 0x00, protocol 777 as the
    // VarInt 0x89 0x06 (9 + 6·128), host length 8 and the 8 host bytes, port 25565 big-endian as
    // 0x63 0xDD, and next state 1, so 1 + 2 + 1 + 8 + 2 + 1 = 15. The status request follows as
    // length 1 and id 0x00.
    std::string expected = std::string("\x0F", 1) + std::string("\x00", 1) + "\x89\x06\x08" + "srv_01-a" + "\x63\xDD\x01" +
               std::string("\x01\x00", 2);
    std::string got(expected.size(), '\0');
    // MSG_WAITALL blocks until the expected count has arrived, so a short write shows as a size
    // mismatch rather than a partial compare.
    ASSERT_EQ(::recv(reader.fd(), got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, expected);
}

TEST(Framing, ReadVarint) {
    struct Case {
        std::string bytes;
        std::optional<std::uint32_t> value;  // none: an error
        std::string error;
        std::size_t rest;
    };
    // Each byte gives 7 bits, lowest group first, with the top bit set while more bytes follow.
    // 0x7f is 127 and leaves the 0x41 unread, and 0xff four times then 0x07 is 28 one bits plus
    // 7·2^28, which is 0x7FFFFFFF. A sixth byte is refused outright.
    const Case cases[] = {
        {std::string("\x00", 1), 0, "", 0},
        {"\x7f\x41", 127, "", 1},
        {"\x89\x06", 777, "", 0},
        {"\xff\xff\xff\xff\x07", 2147483647, "", 0},
        {"\xff\xff\xff\xff\x0f", 0xFFFFFFFF, "", 0},
        // Only the low 4 bits of a fifth byte count.
        {"\x80\x80\x80\x80\x7f", 0xF0000000, "", 0},
        {"\x80\x80", std::nullopt, "VarInt truncado", 0},
        {"", std::nullopt, "VarInt truncado", 0},
        {"\x80\x80\x80\x80\x80\x01", std::nullopt, "VarInt demasiado largo", 0},
    };
    for (const auto& c : cases) {
        auto span = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        auto read = read_varint(span);
        if (c.value) {
            ASSERT_TRUE(read) << read.error().one_line();
            EXPECT_EQ(read->value, *c.value);
            EXPECT_EQ(read->rest.size(), c.rest);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().one_line(), c.error);
        }
    }
    Bytes written;
    // The largest value takes all five bytes, the last one holding its top 4 bits.
    write_varint(written, 0xFFFFFFFF);
    EXPECT_EQ(as_text(written), "\xff\xff\xff\xff\x0f");
}

// A peer that has gone away must give an error value; an unhandled SIGPIPE would end the
// whole test program here.
TEST(Framing, WriteToClosedPeerIsAnErrorNotASignal) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    Connection writer(fds[0]);
    const std::uint8_t body[] = {1, 2, 3};
    auto written = write_framed_packet(writer, body);
    ASSERT_FALSE(written);
    // The failure comes back as broken_pipe inside the error value, and the test program keeps
    // running.
    EXPECT_EQ(written.error().code(), std::errc::broken_pipe);
}

TEST(Ping, ReadsPlayersAndSendsTheHandshake) {
    FakeGameServer server(FakeGameServer::Mode::reply,
                          FakeGameServer::status_reply(
                              R"({"version":{"name":"x","protocol":777},"players":{"max":20,"online":-3,)"
                              R"("sample":[]},"description":{"text":"hi"},"favicon":"data:"})"));
    // Spaces around the address are trimmed before connecting.
    auto status = ping_server(" " + server.address() + " ");
    ASSERT_TRUE(status) << status.error().one_line();
    // A negative online count sent by the server reads as 0.
    EXPECT_EQ(status->players_online, 0u);
    EXPECT_EQ(status->players_max, 20u);

    std::string host = "127.0.0.1";
    std::string handshake = std::string(1, '\0') + "\x89\x06" + FakeGameServer::varint(host.size()) + host +
                            static_cast<char>(server.port() >> 8) + static_cast<char>(server.port() & 0xFF) + "\x01";
    EXPECT_EQ(server.received(), FakeGameServer::frame(handshake) + FakeGameServer::frame(std::string(1, '\0')));
}

// A clock that moves 12.7 ms between readings: the connection "took" 12.7 ms.
class SteppingClock : public platform::TestPlatform {
public:
    // Each reading returns the stored time and then moves it 12.7 ms on, starting from the clock's
    // epoch. The mutex keeps readers on different threads from getting the same time.
    std::chrono::steady_clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        auto t = next_;
        next_ += std::chrono::microseconds(12700);
        return t;
    }

private:
    mutable std::mutex mutex_;
    mutable std::chrono::steady_clock::time_point next_{};
};

TEST(Ping, LatencyIsWholeMillisecondsOfTheConnect) {
    FakeGameServer server(FakeGameServer::Mode::reply, FakeGameServer::status_reply(R"({"players":null})"));
    SteppingClock clock;
    // While this scope lives the platform is this clock, so ping_server takes its readings from
    // it.
    platform::ScopedPlatform scope(clock);
    auto status = ping_server(server.address());
    ASSERT_TRUE(status) << status.error().one_line();
    // 12.7 ms is cut to 12, not rounded to 13.
    EXPECT_EQ(status->latency_ms, 12u);
}

TEST(Ping, WorksOverIpv6AndWithoutPlayers) {
    std::optional<FakeGameServer> v6;
    // The constructor throws when no IPv6 loopback can be bound, and the test is then skipped
    // instead of failed.
    try {
        v6.emplace(FakeGameServer::Mode::reply, FakeGameServer::status_reply(R"({"description":"x"})"),
                   FakeGameServer::Family::v6);
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "no IPv6 loopback on this machine: " << e.what();
    }
    auto& server = *v6;
    auto status = ping_server(server.address());
    ASSERT_TRUE(status) << status.error().one_line();
    // With no players object in the reply, both counts are 0.
    EXPECT_EQ(status->players_online, 0u);
    EXPECT_EQ(status->players_max, 0u);
    // The handshake carries the host without its brackets.
    EXPECT_NE(server.received().find(std::string("\x03::1", 4)), std::string::npos);
}

TEST(Ping, BytesAfterTheJsonAreIgnored) {
    std::string json = R"({"players":{"online":4,"max":10}})";
    // The status packet body is id 0, the JSON's length as a VarInt, the JSON, then eight extra
    // bytes inside the same frame.
    std::string body = std::string(1, '\0') + FakeGameServer::varint(json.size()) + json + "trailing";
    FakeGameServer server(FakeGameServer::Mode::reply, FakeGameServer::frame(body));
    auto status = ping_server(server.address());
    ASSERT_TRUE(status) << status.error().one_line();
    EXPECT_EQ(status->players_online, 4u);
    EXPECT_EQ(status->players_max, 10u);
}

// A JSON length of 0x80000000 is negative when read as a signed 32-bit count and must be refused,
// like a length that runs past the body's end.
TEST(Ping, WrongRepliesGiveTheirErrors) {
    const std::string json = R"({"players":{"online":1,"max":2}})";
    const std::string nul(1, '\0');
    struct Case {
        std::string name;
        std::string reply;
        std::string error;  // empty: any error
        bool whole = true;  // false: `error` starts the one-line form (the reader adds a position)
    };
    const Case cases[] = {
        // Only the length is sent: reading a body would end in an end-of-stream error instead.
        {"length 0", FakeGameServer::varint(0), "Tamaño de paquete de estado inválido"},
        {"length 70000", FakeGameServer::varint(70000), "Tamaño de paquete de estado inválido"},
        {"six-byte length", "\x80\x80\x80\x80\x80\x01", "VarInt demasiado largo"},
        {"packet id 1", FakeGameServer::frame("\x01" + FakeGameServer::varint(json.size()) + json),
         "Respuesta de estado inesperada"},
        {"JSON too long", FakeGameServer::frame(nul + FakeGameServer::varint(json.size() + 1) + json),
         "JSON de estado truncado"},
        {"JSON length negative", FakeGameServer::frame(nul + FakeGameServer::varint(0x80000000u) + json),
         "JSON de estado truncado"},
        {"body ends inside a VarInt", FakeGameServer::frame(nul + "\x80"), "VarInt truncado"},
        {"bad JSON", FakeGameServer::status_reply("{\"players\":"), ""},
        {"players without max", FakeGameServer::status_reply(R"({"players":{"online":1}})"), ""},
        // A hostile reply nested far beyond any sane depth, yet inside the packet cap, must fail
        // in the reader, not exhaust the stack; skipped keys and `players` alike.
        {"deep nesting in a skipped key",
         FakeGameServer::status_reply("{\"x\":" + std::string(30000, '[') + std::string(30000, ']') + "}"),
         "recursion limit exceeded", false},
        {"deep nesting in players",
         FakeGameServer::status_reply("{\"players\":{\"online\":1,\"max\":2,\"sample\":" + std::string(30000, '[') +
                                      std::string(30000, ']') + "}}"),
         "recursion limit exceeded", false},
        {"cut body", FakeGameServer::varint(100) + "abc", ""},
    };
    // Each case gets a fresh server, so one case's reply never reaches the next.
    for (const auto& c : cases) {
        FakeGameServer server(FakeGameServer::Mode::reply, c.reply);
        auto status = ping_server(server.address());
        ASSERT_FALSE(status) << c.name;
        // An empty expected message accepts any non-empty one, for cases whose wording comes from
        // the JSON reader or the stream.
        if (c.error.empty()) {
            EXPECT_FALSE(status.error().one_line().empty()) << c.name;
        } else if (!c.whole) {
            EXPECT_TRUE(status.error().one_line().starts_with(c.error)) << c.name << ": " << status.error().one_line();
        } else {
            EXPECT_EQ(status.error().one_line(), c.error) << c.name;
        }
    }
}

TEST(Ping, ImmediateCloseAndRefusedConnectionAreIoErrors) {
    {
        FakeGameServer server(FakeGameServer::Mode::close_at_once);
        auto status = ping_server(server.address());
        ASSERT_FALSE(status);
        // Exactly one connection shows that the ping does not retry after the server closes.
        EXPECT_EQ(server.connections(), 1);
    }
    // A port bound but not listening refuses for sure; a freed one could meanwhile be taken by
    // another test's server, or be the client's own port and connect to itself.
    int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    // Port 0 in the zeroed address lets the system choose a free port, which getsockname then
    // reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname needs the buffer's size in `len` and writes back the size it used.
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    auto refused = ping_server("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    ::close(taken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), std::errc::connection_refused);
}

TEST(Ping, SilentServerTimesOutAfterThreeSeconds) {
    FakeGameServer server(FakeGameServer::Mode::silent);
    auto started = std::chrono::steady_clock::now();
    auto status = ping_server(server.address());
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code(), std::errc::timed_out);
    // 2900 ms leaves 100 ms of slack under the 3 s io limit.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
}

// A server that drips its reply a byte at a time, each byte well within the per-read time-out,
// must still end the ping at the whole reply's deadline.
TEST(Ping, DrippedReplyEndsAtTheReplyDeadline) {
    // Defaults: 3 s for each read, 10 s for the whole reply.
    EXPECT_EQ(PingLimits{}.io, 3s);
    EXPECT_EQ(PingLimits{}.reply, 10s);
    const std::string reply = FakeGameServer::status_reply(R"({"players":{"online":1,"max":2}})");
    {
        FakeGameServer server(FakeGameServer::Mode::drip, reply);
        const auto started = std::chrono::steady_clock::now();
        // The reply deadline of 1 s is shorter than the 3 s read limit, so ending before 3 s shows
        // that the reply deadline cut the drip short.
        auto status = ping_server(server.address(), PingLimits{.io = 3s, .reply = 1s});
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().code(), std::errc::timed_out);
        EXPECT_LT(waited, 3s);
    }
    // A short reply dripped inside the deadline is read whole.
    FakeGameServer server(FakeGameServer::Mode::drip, FakeGameServer::frame(std::string(1, '\0') + "\x02{}"));
    auto status = ping_server(server.address(), PingLimits{.io = 3s, .reply = 5s});
    ASSERT_TRUE(status) << status.error().one_line();
}

}  // namespace
}  // namespace wyvern::status
