#pragma once

#include <gtest/gtest.h>

#include "support/https_server.hpp"
#include "support/signer.hpp"
#include "support/temp_dir.hpp"

namespace wyvern::update {

// The release host on loopback, serving the release repository "Brannock/wyvernholme-launcher",
// with the test key trusted, and a data folder for the update check.
struct ReleaseHostTest : ::testing::Test {
    static constexpr const char* kReleases = "/Brannock/wyvernholme-launcher/releases/";

    test::HttpsServer server;
    test::ScopedConfig config{[this](platform::Config& c) {
        c.release_host = server.origin();
        c.release_repository = "Brannock/wyvernholme-launcher";
        c.manifest_public_key = test::test_public_key_base64();
    }};
    test::TempDir data;
};

}  // namespace wyvern::update
