#include "files/signed_manifest.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "files/http.hpp"
#include "platform/config.hpp"
#include "platform/text.hpp"

namespace wyvern::files {
namespace {

void ensure_sodium() {
    static const int ready = sodium_init();
    (void)ready;  // -1 only when no randomness source exists; verification needs none.
}

// Canonical standard base64: padding required and exact, no white space, spare bits zero.
Result<std::vector<unsigned char>> decode_base64(std::string_view text) {
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    const int rc = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                                     sodium_base64_VARIANT_ORIGINAL);
    if (rc != 0 || end != text.data() + text.size()) {
        const std::size_t at = end ? static_cast<std::size_t>(end - text.data()) : 0;
        return fail(fmt::format("Base64 inválido (posición {})", at));
    }
    out.resize(length);
    return out;
}

// The Edwards point {0, 1}: adding it leaves a point unchanged, so an addition succeeds
// exactly when the other operand decompresses to a curve point.
constexpr unsigned char kIdentity[crypto_core_ed25519_BYTES] = {1};

bool decompresses(const unsigned char* point) {
    unsigned char sum[crypto_core_ed25519_BYTES];
    return crypto_core_ed25519_add(sum, point, kIdentity) == 0;
}

template <class Record>
Result<Record> read_payload(std::string_view bytes) {
    if constexpr (std::is_same_v<Record, records::Pack>) {
        return records::read_pack(bytes);
    } else {
        return records::read_manifest(bytes);
    }
}

}  // namespace

Result<VerifyingKey> load_manifest_public_key() {
    ensure_sodium();
    const std::string_view text = platform::trim_ws(platform::config().manifest_public_key);
    if (text.empty()) return fail("Falta la clave pública Ed25519 de Wyvernholme");
    auto bytes = decode_base64(text);
    if (!bytes) return fail(bytes.error());
    VerifyingKey key;
    if (bytes->size() != key.bytes.size()) return fail("Clave pública Ed25519 inválida");
    std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
    if (!decompresses(key.bytes.data())) return fail("La clave pública no es un punto Ed25519 válido");
    return key;
}

template <class Record>
Result<Record> verify_signed_manifest(std::string_view envelope_bytes, const VerifyingKey& key) {
    ensure_sodium();
    if (envelope_bytes.size() > kManifestSizeCap) return fail("Manifiesto demasiado grande");
    auto envelope = records::read_envelope(envelope_bytes);
    if (!envelope) return fail(envelope.error());
    auto payload = decode_base64(envelope->payload);
    if (!payload) return fail(payload.error());
    auto signature = decode_base64(envelope->signature);
    if (!signature) return fail(signature.error());
    if (signature->size() != crypto_sign_BYTES) {
        return fail(fmt::format("Firma Ed25519 de {} bytes; se esperaban {}", signature->size(), crypto_sign_BYTES));
    }
    // libsodium's check is the strict one: S below the group order, R and the key not of
    // small order, R compared in its encoded form.
    if (crypto_sign_verify_detached(signature->data(), payload->data(), payload->size(), key.bytes.data()) != 0) {
        return fail(Error("La firma Ed25519 no corresponde al contenido").context("Firma de manifiesto inválida"));
    }
    const std::string_view verified(reinterpret_cast<const char*>(payload->data()), payload->size());
    return read_payload<Record>(verified);
}

template Result<records::Pack> verify_signed_manifest<records::Pack>(std::string_view, const VerifyingKey&);
template Result<records::Manifest> verify_signed_manifest<records::Manifest>(std::string_view, const VerifyingKey&);

}  // namespace wyvern::files
