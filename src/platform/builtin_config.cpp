// The shipped program's constants. Linked into the program, the tests and the benchmarks; the
// sandbox build links its own table instead, so nothing of it can reach the shipped binary.
#include "platform/config.hpp"

namespace wyvern::platform {

const Config& builtin_config() {
    static const Config table = [] {
        Config c = shared_builtin_constants();
        c.release_host = "https://github.com";
        c.pack_manifest_url = "https://pack.wyvernholme.net/pack.json";
        c.default_server_host = "play.wyvernholme.net";
        c.default_server_port = 25565;
        c.manifest_public_key = "6hdRJWFggo8mQKwTugUT9pwfyrEvVN7zBHN+Jr73hOA=";
        c.fabric_meta_host = "https://meta.fabricmc.net";
        c.ca_bundle = "";
        return c;
    }();
    return table;
}

}  // namespace wyvern::platform
