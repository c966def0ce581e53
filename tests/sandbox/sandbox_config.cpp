// The sandbox build's constants: every host on a loopback port fixed when the build was
// configured, the test public key (tests/support/signer.cpp derives its private half) and the
// sandbox CA made in the build folder. Only the sandbox build and its tools link this table.
#include "platform/config.hpp"

#define WYVERN_TEXT(x) WYVERN_TEXT_(x)
#define WYVERN_TEXT_(x) #x

namespace wyvern::platform {

const Config& builtin_config() {
    static const Config table = [] {
        Config c = shared_builtin_constants();
        c.release_host = "https://127.0.0.1:" WYVERN_TEXT(WYVERN_SANDBOX_RELEASE_PORT);
        c.pack_manifest_url = "https://127.0.0.1:" WYVERN_TEXT(WYVERN_SANDBOX_PACK_PORT) "/pack.json";
        c.default_server_host = "127.0.0.1";
        c.default_server_port = WYVERN_SANDBOX_GAME_PORT;
        c.manifest_public_key = "1cR8ocjB6q6GgkTZ9AmgtrW0MJjvtR24v2CST+u421Y=";
        c.fabric_meta_host = "https://127.0.0.1:" WYVERN_TEXT(WYVERN_SANDBOX_RELEASE_PORT);
        c.ca_bundle = WYVERN_SANDBOX_CA_FILE;
        return c;
    }();
    return table;
}

}  // namespace wyvern::platform
