#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/error.hpp"

// The part of the game server's status reply that the ping reads; every other key, at any
// level, is skipped.
namespace wyvern::records {

struct PlayersPayload {
    std::int32_t online = 0;
    std::int32_t max = 0;
    friend bool operator==(const PlayersPayload&, const PlayersPayload&) = default;
};

struct StatusPayload {
    std::optional<PlayersPayload> players;
    friend bool operator==(const StatusPayload&, const StatusPayload&) = default;
};

// Reads the status reply's JSON text; the error is the reader's one line.
Result<StatusPayload> read_status_payload(std::string_view bytes);

}  // namespace wyvern::records
