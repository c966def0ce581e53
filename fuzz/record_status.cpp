// The strict JSON reader with the decoder of the server's status reply.
#include "record_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wyvern::fuzz::check_record_round_trip(wyvern::fuzz::text_of(data, size), wyvern::records::read_status_payload);
    return 0;
}
