/*
 * Decodes the server status reply down to its player counts. read_status_value reads the top
 * record, whose only field, players, is read by read_players into two signed 32-bit counts. Both
 * counts are required whenever players is present. Their ranges are not checked here, so negative
 * counts pass through to the caller.
 */
#include "records/status.hpp"

#include "records/decoder.hpp"

namespace wyvern::records {
namespace {

using decode::field;
using decode::Need;
using decode::Reader;

Result<PlayersPayload> read_players(Reader& r) {
    static constexpr decode::FieldTable kFields[] = {
        field<&PlayersPayload::online, &decode::i32>("online", Need::Required),
        field<&PlayersPayload::max, &decode::i32>("max", Need::Required),
    };
    return decode::record<PlayersPayload>(r, {"struct PlayersPayload", "struct PlayersPayload with 2 elements"},
                                          kFields);
}

// In the array form the one element must be there, though it may be null.
Result<StatusPayload> read_status_value(Reader& r) {
    static constexpr decode::FieldTable kFields[] = {
        field<&StatusPayload::players, &decode::optional<&read_players>>("players", Need::DefaultInObjectOnly),
    };
    return decode::record<StatusPayload>(r, {"struct StatusPayload", "struct StatusPayload with 1 element"},
                                         kFields);
}

}  // namespace

Result<StatusPayload> read_status_payload(std::string_view bytes) {
    return decode::document<&read_status_value>(bytes);
}

}  // namespace wyvern::records
