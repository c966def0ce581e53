// The strict JSON reader with the decoder of "settings.json": settings that read are written
// by the program's own writer and read back equal.
#include "fuzz.hpp"
#include "records/settings.hpp"

using namespace wyvern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto first = records::read_settings(fuzz::text_of(data, size));
    if (!first) {
        fuzz::require(fuzz::is_reader_message(first.error().one_line()), "a reader error is one located line");
        return 0;
    }
    auto written = records::settings_json(*first);
    fuzz::require(written.has_value(), "settings that read can be written");
    auto again = records::read_settings(*written);
    fuzz::require(again.has_value() && *again == *first, "settings written read back equal");
    return 0;
}
