/*
 * Tests verify_signed_manifest and load_manifest_public_key. An envelope is a JSON object whose
 * payload and signature fields hold base64 text: the payload is the exact manifest JSON signed
 * with Ed25519, and once verified it is parsed as the requested record type, Pack or Manifest. The
 * tests pin the order of the checks: size cap, envelope parse, base64 of the payload and then of
 * the signature, signature length, strict signature check, and last the payload parse. Helpers
 * from support/signer.hpp sign with a test key pair and craft malformed or forged signatures.
 * lax_equation_holds recomputes the bare Ed25519 equation, so the strict tests can show their
 * forgeries would pass a looser check.
 */
#include "files/signed_manifest.hpp"

#include <array>
#include <string>

#include <gtest/gtest.h>
#include <sodium.h>

#include "platform/config.hpp"
#include "support/signer.hpp"

namespace wyvern::files {
namespace {

using records::Manifest;
using records::Pack;

// A one-mod pack in schema 2 at revision 12. The tests sign these exact bytes, so any reformatting
// changes what a signature covers.
constexpr std::string_view kPack =
    R"({"kind":"wyvernholme-pack","schema":2,"revision":12,"minecraft":"26.3","fabric":"0.20.0",)"
    R"("mods":[{"name":"a.jar","size":5,"sha256":"ab","url":"https://h/a.jar"}]})";

// test_key_ is built before each test body runs. key() reloads the public key on every call; if
// loading fails it records a non-fatal failure and falls back to a default VerifyingKey, so verify
// still runs and returns its own error.
class SignedManifest : public ::testing::Test {
protected:
    test::ScopedTestKey test_key_;

    VerifyingKey key() {
        auto k = load_manifest_public_key();
        EXPECT_TRUE(k) << k.error().one_line();
        return k.value_or(VerifyingKey{});
    }
    Result<Pack> verify(std::string_view envelope) { return verify_signed_manifest<Pack>(envelope, key()); }
};

// Both record types share the envelope format; only the template argument decides which reader
// parses the payload.
TEST_F(SignedManifest, VerifiesAndReadsBothRecordKinds) {
    const auto pack = verify(test::make_envelope(kPack));
    ASSERT_TRUE(pack) << pack.error().one_line();
    EXPECT_EQ(pack->revision, 12u);
    ASSERT_EQ(pack->mods.size(), 1u);
    EXPECT_EQ(pack->mods[0].name, "a.jar");

    const auto manifest = verify_signed_manifest<Manifest>(
        test::make_envelope(R"({"kind":"wyvernholme-launcher","version":"0.3.0","artifacts":[]})"), key());
    ASSERT_TRUE(manifest) << manifest.error().one_line();
    EXPECT_EQ(manifest->version, "0.3.0");

    // Keys besides payload and signature are ignored.
    const std::string extra = R"({"alg":"ed25519","payload":")" + test::base64(kPack) + R"(","signature":")" +
                              test::base64(test::sign(kPack)) + R"(","note":{"a":[1]}})";
    EXPECT_TRUE(verify(extra));
}

// The cap is 262,144 bytes of envelope text. Padding a valid envelope with trailing spaces to
// exactly that size still verifies, and one more space fails. 300,000 non-JSON bytes also fail
// with the size message rather than a parse error, which shows the cap comes before parsing.
TEST_F(SignedManifest, SizeCapIsCheckedBeforeAnythingElse) {
    std::string envelope = test::make_envelope(kPack);
    envelope.resize(262'144, ' ');  // white space after the value is allowed
    EXPECT_TRUE(verify(envelope)) << verify(envelope).error().one_line();
    envelope += ' ';
    const auto too_big = verify(envelope);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().one_line(), "Manifiesto demasiado grande");
    EXPECT_EQ(verify(std::string(300'000, '!')).error().one_line(), "Manifiesto demasiado grande");
}

// Reader errors come back as a single-entry chain holding the reader's own text. This holds for
// the envelope, where the 18-character object ends before any signature field, and for the payload
// once its signature has been accepted.
TEST_F(SignedManifest, ReaderErrorsPassUnchanged) {
    const auto envelope = verify(R"({"payload":"e30="})");
    ASSERT_FALSE(envelope);
    EXPECT_EQ(envelope.error().chain(), std::vector<std::string>{"missing field `signature` at line 1 column 18"});

    // Accepted signature, then the payload lacks a required key.
    const std::string payload = R"({"kind":"wyvernholme-pack","minecraft":"26.3","fabric":"0.20.0"})";
    const auto missing = verify(test::make_envelope(payload));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(), std::vector<std::string>{"missing field `revision` at line 1 column 64"});
}

// Only padded, standard-alphabet base64 without whitespace, line breaks or set spare bits is
// accepted. Each failure is a one-entry chain starting with "Base64 inválido".
TEST_F(SignedManifest, PayloadAndSignatureMustBeCanonicalBase64) {
    const std::string payload = test::base64(kPack);
    const std::string signature = test::base64(test::sign(kPack));
    const auto envelope = [](std::string_view p, std::string_view s) {
        return R"({"payload":")" + std::string(p) + R"(","signature":")" + std::string(s) + R"("})";
    };
    std::string wrapped = payload;
    // The JSON escape decodes to a real newline, so the payload arrives as line-wrapped base64.
    wrapped.insert(76, "\\n");  // a JSON-escaped line break after 76 symbols
    std::string unpadded = signature;
    while (unpadded.back() == '=') unpadded.pop_back();
    // A 64-byte signature is 21 three-byte groups plus one leftover byte, so it ends in "=="; the
    // unpadded case strips both pads.
    ASSERT_EQ(signature.substr(signature.size() - 2), "==");
    // "QR==" carries a set spare bit; "QQ==" is the canonical form of the same byte.
    const std::string bad_spare_bits = test::base64(std::string(64, 'A')).substr(0, 84) + "QR==";
    // Swapping in the URL-safe symbols keeps the length but leaves the standard alphabet.
    const std::string url_safe = "-_" + signature.substr(2);

    const std::string cases[] = {
        envelope(wrapped, signature),
        envelope(payload.substr(0, payload.size() - 1), signature),  // pad or symbol missing
        envelope(payload + "=", signature),
        envelope(" " + payload, signature),
        envelope(payload, unpadded),
        envelope(payload, signature + "===="),
        envelope(payload, bad_spare_bits),
        envelope(payload, url_safe),
    };
    for (const auto& c : cases) {
        const auto result = verify(c);
        ASSERT_FALSE(result) << c;
        EXPECT_EQ(result.error().chain().size(), 1u) << c;
        EXPECT_TRUE(result.error().message().starts_with("Base64 inválido")) << result.error().one_line();
    }
    // The payload is decoded first.
    EXPECT_EQ(verify(envelope("e30", "AA")).error().message(), verify(envelope("e30", signature)).error().message());
}

TEST_F(SignedManifest, SignatureOfTheWrongLengthFailsBeforeVerification) {
    // The error quotes the decoded byte count, so an empty signature reports 0 bytes. The length
    // must be 64 before any curve arithmetic happens.
    for (const auto& signature : {test::crafted::short_signature(kPack), test::crafted::long_signature(kPack), std::string()}) {
        const auto result = verify(test::make_envelope(kPack, signature));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().chain(),
                  std::vector<std::string>{"Firma Ed25519 de " + std::to_string(signature.size()) + " bytes; se esperaban 64"});
    }
}

// [S]B == R + [k]A with k = H(R || A || M): what a verifier without the strict checks accepts.
bool lax_equation_holds(std::string_view signature, const unsigned char* a, std::string_view message) {
    // A signature is R in its first 32 bytes followed by S in its last 32. k is SHA-512 of R, the
    // public key A and the message, reduced modulo the group order.
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
    unsigned char digest[64];
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, sig, 32);
    crypto_hash_sha512_update(&state, a, 32);
    crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    crypto_hash_sha512_final(&state, digest);
    unsigned char k[32], s[32], wide_s[64] = {}, sb[32], ka[32], rhs[32];
    crypto_core_ed25519_scalar_reduce(k, digest);
    std::copy(sig + 32, sig + 64, wide_s);
    crypto_core_ed25519_scalar_reduce(s, wide_s);  // a lax verifier reduces S
    // Any library call that reports failure makes the equation count as not holding.
    if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0) return false;
    // [k]A by hand for small-order A (the library refuses those points).
    static const std::array<unsigned char, 32> identity = {1};
    // crypto_core_ed25519_is_valid_point refuses small-order points, so for such keys the identity
    // point, encoded as 1 followed by zeros, stands in for [k]A.
    if (crypto_core_ed25519_is_valid_point(a)) {
        if (crypto_scalarmult_ed25519_noclamp(ka, k, a) != 0) return false;
    } else {
        std::copy(identity.begin(), identity.end(), ka);
    }
    if (crypto_core_ed25519_add(rhs, sig, ka) != 0) return false;
    // sodium_memcmp compares in constant time; equal encodings mean [S]B equals R + [k]A.
    return sodium_memcmp(sb, rhs, 32) == 0;
}

// Every case must fail with "Firma de manifiesto inválida" and a two-entry chain. The two asserts
// before the table check the helper itself: it accepts a genuine signature and refuses one made
// over other text, so its verdict on the crafted cases means something.
TEST_F(SignedManifest, StrictVerificationRefusesWhatALaxOneAccepts) {
    const std::string reserialised = test::crafted::reserialised(kPack);
    ASSERT_NE(reserialised, kPack);
    // The re-serialised text parses to an equal Pack but has different bytes. The signature over
    // kPack must not cover it, because verification is over the exact payload bytes.
    ASSERT_EQ(records::read_pack(reserialised), records::read_pack(kPack));
    const unsigned char* test_a = test::test_key_pair().public_key.data();
    ASSERT_TRUE(lax_equation_holds(test::sign(kPack), test_a, kPack));
    ASSERT_FALSE(lax_equation_holds(test::sign("other"), test_a, kPack));
    struct Case {
        std::string name;
        std::string envelope;
        bool lax_accepts;  // the crafted signature satisfies the unreduced equation
    };
    std::string flipped = test::make_envelope(kPack);
    flipped[12] = flipped[12] == 'A' ? 'B' : 'A';  // one payload symbol changed, still base64
    const Case cases[] = {
        {"S + L", test::make_envelope(kPack, test::crafted::s_plus_l(kPack)),
         lax_equation_holds(test::crafted::s_plus_l(kPack), test_a, kPack)},
        {"small-order R", test::make_envelope(kPack, test::crafted::small_order_r(kPack)),
         lax_equation_holds(test::crafted::small_order_r(kPack), test_a, kPack)},
        {"same manifest, other spacing", test::make_envelope(reserialised, test::sign(kPack)), false},
        {"altered payload", flipped, false},
        {"signature of another text", test::make_envelope(kPack, test::sign("other")), false},
    };
    for (const auto& c : cases) {
        // Only the crafted forgeries must satisfy the lax equation; if they did not, rejecting
        // them would not show that verification is strict.
        if (c.name == "S + L" || c.name == "small-order R") {
            EXPECT_TRUE(c.lax_accepts) << c.name << ": the crafted signature is not what it claims";
        }
        const auto result = verify(c.envelope);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), "Firma de manifiesto inválida") << c.name;
        EXPECT_EQ(result.error().chain().size(), 2u) << c.name;
    }
}

// A small-order public key gets through load_manifest_public_key. A signature that satisfies the
// lax equation under that key is still refused when verified.
TEST(SignedManifestKey, SmallOrderKeyLoadsButVerifiesNothing) {
    const auto forged = test::crafted::small_order_key(kPack);
    platform::Config config = platform::config();
    config.manifest_public_key = forged.public_key_base64;
    platform::ScopedConfig scope(config);
    const auto key = load_manifest_public_key();
    ASSERT_TRUE(key) << key.error().one_line();
    ASSERT_TRUE(lax_equation_holds(forged.signature, key->bytes.data(), kPack));
    const auto result = verify_signed_manifest<Pack>(test::make_envelope(kPack, forged.signature), *key);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Firma de manifiesto inválida");
}

// Blank text, including tabs, newlines and the ideographic space U+3000, counts as missing, and
// whitespace around a valid key is trimmed. Decoded lengths of 31 or 33 bytes fail the length
// check, and 32 bytes that are not a curve point get their own message. The key shipped in
// builtin_config must load.
TEST(SignedManifestKey, LoadingTheBuiltInKey) {
    std::string not_a_point(32, '\0');
    not_a_point[0] = 2;  // y = 2 has no x on the curve
    struct Case {
        std::string key_text;
        std::string error;  // "ok" when it loads; a prefix for the base64 error
    };
    const Case cases[] = {
        {"", "Falta la clave pública Ed25519 de Wyvernholme"},
        {" \t\n\u3000", "Falta la clave pública Ed25519 de Wyvernholme"},
        {"not base64!", "Base64 inválido"},
        {"\n " + test::test_public_key_base64() + " \r\n", "ok"},
        {test::base64(std::string(31, 'k')), "Clave pública Ed25519 inválida"},
        {test::base64(std::string(33, 'k')), "Clave pública Ed25519 inválida"},
        {test::base64(not_a_point), "La clave pública no es un punto Ed25519 válido"},
        {platform::builtin_config().manifest_public_key, "ok"},
    };
    for (const auto& c : cases) {
        platform::Config config = platform::config();
        config.manifest_public_key = c.key_text;
        platform::ScopedConfig scope(config);
        const auto key = load_manifest_public_key();
        // Success is mapped to "ok", so one prefix check covers both outcomes.
        const std::string got = key ? "ok" : key.error().one_line();
        EXPECT_TRUE(got.starts_with(c.error)) << c.key_text << " -> " << got;
        if (!key) {
            // Key errors carry a single chain entry with no wrapped cause.
            EXPECT_EQ(key.error().chain().size(), 1u);
        }
    }
}

}  // namespace
}  // namespace wyvern::files
