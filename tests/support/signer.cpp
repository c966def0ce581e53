#include "support/signer.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace wyvern::test {
namespace {

using Bytes32 = std::array<unsigned char, 32>;

const unsigned char* data(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
std::string as_string(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The group order L, little-endian.
constexpr Bytes32 kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

constexpr Bytes32 kIdentity = {1};

// H(R || A || M) reduced modulo L: the challenge scalar of the verification equation.
Bytes32 challenge(const unsigned char* r, const unsigned char* a, std::string_view message) {
    crypto_hash_sha512_state state;
    unsigned char digest[64];
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r, 32);
    crypto_hash_sha512_update(&state, a, 32);
    crypto_hash_sha512_update(&state, data(message), message.size());
    crypto_hash_sha512_final(&state, digest);
    Bytes32 k;
    crypto_core_ed25519_scalar_reduce(k.data(), digest);
    return k;
}

}  // namespace

const TestKeyPair& test_key_pair() {
    static const TestKeyPair pair = [] {
        if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
        // A fixed seed, so the sandbox build can carry the public half as a constant. Test
        // material only: the shipped program trusts another key, whose private half is not here.
        static constexpr char kSeed[] = "wyvernholme-sandbox-test-key-001";
        static_assert(sizeof kSeed - 1 == crypto_sign_SEEDBYTES);
        TestKeyPair p;
        crypto_sign_seed_keypair(p.public_key.data(), p.secret_key.data(),
                                 reinterpret_cast<const unsigned char*>(kSeed));
        return p;
    }();
    return pair;
}

std::string test_public_key_base64() {
    const auto& key = test_key_pair().public_key;
    return base64(as_string(key.data(), key.size()));
}

std::string base64(std::string_view bytes) {
    const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(size, '\0');
    sodium_bin2base64(out.data(), size, data(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(size - 1);  // the terminating NUL
    return out;
}

std::string sign(std::string_view message) {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, data(message), message.size(), test_key_pair().secret_key.data());
    return as_string(sig, sizeof sig);
}

std::string make_envelope(std::string_view payload) { return make_envelope(payload, sign(payload)); }

std::string make_envelope(std::string_view payload, std::string_view signature) {
    return R"({"payload":")" + base64(payload) + R"(","signature":")" + base64(signature) + R"("})";
}

platform::Config with_test_key(platform::Config base) {
    base.manifest_public_key = test_public_key_base64();
    return base;
}

namespace crafted {

std::string s_plus_l(std::string_view payload) {
    std::string sig = sign(payload);
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = static_cast<unsigned char>(sig[32 + i]) + kOrder[i] + carry;
        sig[32 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    // S < L < 2^253, so S + L still fits the 32 bytes.
    return sig;
}

std::string small_order_r(std::string_view payload) {
    const auto& key = test_key_pair();
    // The secret scalar a (A = [a]B), reduced modulo L.
    unsigned char wide[64] = {};
    crypto_sign_ed25519_sk_to_curve25519(wide, key.secret_key.data());
    Bytes32 a;
    crypto_core_ed25519_scalar_reduce(a.data(), wide);
    // With R the identity, [S]B = R + [k]A holds for S = k * a.
    const Bytes32 k = challenge(kIdentity.data(), key.public_key.data(), payload);
    Bytes32 s;
    crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
    return as_string(kIdentity.data(), 32) + as_string(s.data(), 32);
}

ForgedKey small_order_key(std::string_view payload) {
    (void)payload;  // with A the identity, [k]A vanishes whatever the message
    test_key_pair();  // sodium_init
    Bytes32 r;
    crypto_core_ed25519_scalar_random(r.data());
    Bytes32 big_r;
    crypto_scalarmult_ed25519_base_noclamp(big_r.data(), r.data());
    return ForgedKey{base64(as_string(kIdentity.data(), 32)), as_string(big_r.data(), 32) + as_string(r.data(), 32)};
}

std::string short_signature(std::string_view payload) { return sign(payload).substr(0, 63); }
std::string long_signature(std::string_view payload) { return sign(payload) + '\0'; }

std::string reserialised(std::string_view json) {
    const auto doc = nlohmann::ordered_json::parse(json);
    std::string out = doc.dump(4);
    if (out == json) out = doc.dump();
    return out;
}

}  // namespace crafted
}  // namespace wyvern::test
