// Envelope verification with its base64: the bytes of an envelope, verified with a fixed test
// key as a pack manifest and as a release manifest. Only two payloads were ever signed with
// that key, so an envelope that verifies must carry one of them exactly as signed: the same
// payload text and the same signature text (base64 has one spelling, the signature one form).
//
// WYVERN_FUZZ_WRITE_SEEDS=<folder> writes the two signed envelopes there as seeds and exits.
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/signed_manifest.hpp"
#include "fuzz.hpp"

using namespace wyvern;

namespace {

constexpr std::string_view kPackPayload =
    R"({"kind":"wyvernholme-pack","schema":2,"revision":7,"minecraft":"26.3","fabric":"0.20.0",)"
    R"("server":"play.example.org","mods":[{"name":"a.jar","size":3,"sha256":")"
    R"(ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","url":"https://files.example.org/a.jar",)"
    R"("optional":{"id":"a","label":"A","default":true}}],"files":[{"path":"config/a.txt","policy":"default_once",)"
    R"("size":0,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
    R"("url":"https://files.example.org/a.txt"}]})";
constexpr std::string_view kReleasePayload =
    R"({"kind":"wyvernholme-launcher","version":"0.2.4","artifacts":[{"platform":"windows","arch":"x86_64",)"
    R"("url":"https://example.org/w.exe","size":5,"sha256":")"
    R"(2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"}]})";

struct Signed {
    std::string payload;    // base64
    std::string signature;  // base64
    std::string envelope;   // the JSON text
};

std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

struct TestKey {
    files::VerifyingKey key;
    std::array<Signed, 2> signed_payloads;

    TestKey() {
        if (sodium_init() < 0) std::abort();
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(i * 11 + 3);
        std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
        crypto_sign_seed_keypair(key.bytes.data(), secret.data(), seed.data());
        std::size_t i = 0;
        for (auto payload : {kPackPayload, kReleasePayload}) {
            std::array<unsigned char, crypto_sign_BYTES> signature{};
            crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                                 payload.size(), secret.data());
            Signed s;
            s.payload = base64(reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
            s.signature = base64(signature.data(), signature.size());
            s.envelope = R"({"payload":")" + s.payload + R"(","signature":")" + s.signature + R"("})";
            signed_payloads[i++] = s;
        }
    }
};

const TestKey& test_key() {
    static const TestKey instance;
    return instance;
}

bool is_signed_envelope(std::string_view text) {
    auto envelope = records::read_envelope(text);
    if (!envelope) return false;
    for (const auto& s : test_key().signed_payloads)
        if (envelope->payload == s.payload && envelope->signature == s.signature) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("WYVERN_FUZZ_WRITE_SEEDS")) {
        const char* names[] = {"pack.json", "release.json"};
        for (std::size_t i = 0; i < 2; ++i)
            std::ofstream(std::filesystem::path(folder) / names[i], std::ios::binary)
                << test_key().signed_payloads[i].envelope;
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    const auto& key = test_key().key;
    auto pack = files::verify_signed_manifest<records::Pack>(text, key);
    auto release = files::verify_signed_manifest<records::Manifest>(text, key);
    if (pack || release) fuzz::require(is_signed_envelope(text), "only an envelope as signed verifies");
    if (pack) fuzz::require(*pack == *records::read_pack(kPackPayload), "a verified pack is the signed one");
    if (release)
        fuzz::require(*release == *records::read_manifest(kReleasePayload), "a verified release is the signed one");
    return 0;
}
