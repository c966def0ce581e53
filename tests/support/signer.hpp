#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/config.hpp"

// Signing for tests: an Ed25519 key pair made at test time, signed envelopes, and signatures
// crafted to be refused by a strict verifier. Signatures and keys are raw bytes in
// std::string unless the name says base64.
namespace wyvern::test {

// Derived from a fixed seed (test material only); the sandbox build trusts its public half.
struct TestKeyPair {
    std::array<unsigned char, 32> public_key{};
    std::array<unsigned char, 64> secret_key{};  // libsodium form: seed, then public key
};
const TestKeyPair& test_key_pair();
std::string test_public_key_base64();

// Standard base64 with padding.
std::string base64(std::string_view bytes);

// The 64-byte signature of `message` under the test key.
std::string sign(std::string_view message);

// {"payload":"<base64 of payload>","signature":"<base64 of signature>"}, signed with the test
// key. `payload` is any byte string, usually a manifest's JSON.
std::string make_envelope(std::string_view payload);
// The same with a given signature (raw bytes of any length) in place of the test key's.
std::string make_envelope(std::string_view payload, std::string_view signature);

// `base` with the test public key as the manifest key; for tests that also change other
// constants: platform::ScopedConfig scope(test::with_test_key(my_config)).
platform::Config with_test_key(platform::Config base = platform::config());

// Installs the test public key (over the constants in force) for its own scope.
class ScopedTestKey {
public:
    ScopedTestKey() : scope_(with_test_key()) {}

private:
    platform::ScopedConfig scope_;
};

// Signatures over `payload` that a lax verifier accepts and a strict one refuses.
namespace crafted {
// The test key's signature with S replaced by S + L (the group order): not reduced.
std::string s_plus_l(std::string_view payload);
// R is the identity point (small order) and S is chosen so that the verification equation
// holds for the test key.
std::string small_order_r(std::string_view payload);

// A small-order public key (the identity point) with a signature the equation accepts.
struct ForgedKey {
    std::string public_key_base64;
    std::string signature;
};
ForgedKey small_order_key(std::string_view payload);

// The test key's signature cut to 63 bytes, or grown to 65.
std::string short_signature(std::string_view payload);
std::string long_signature(std::string_view payload);

// The same JSON document written with other spacing, so its bytes differ from `json`.
std::string reserialised(std::string_view json);
}  // namespace crafted

}  // namespace wyvern::test
