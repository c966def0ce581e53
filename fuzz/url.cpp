// URL parsing and the https rule, as every download URL goes through them. A URL the rule
// passes is https without a fragment, and its text (what a request sends) passes the rule again
// as the same text.
#include "files/url.hpp"
#include "fuzz.hpp"

using namespace wyvern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto url = files::check_https_url(fuzz::text_of(data, size));
    if (!url) return 0;
    fuzz::require(url->scheme() == "https" && !url->fragment().has_value(), "a passed URL is https without a fragment");
    auto again = files::check_https_url(url->text());
    fuzz::require(again.has_value() && again->text() == url->text(), "a passed URL's text passes as the same text");
    return 0;
}
