#pragma once

#include <array>
#include <string_view>

#include "platform/error.hpp"
#include "records/envelope.hpp"
#include "records/pack.hpp"

// Signed manifests: an `Envelope` carrying a manifest's exact JSON bytes in base64 and an
// Ed25519 signature over them. Nothing is read as a manifest before its signature holds.
namespace wyvern::files {

// The manifest public key, decoded and checked to be a curve point.
struct VerifyingKey {
    std::array<unsigned char, 32> bytes{};
};

// Decodes the built-in key (platform::config().manifest_public_key). Errors: "Falta la clave
// pública Ed25519 de Wyvernholme" when blank, the base64 error, "Clave pública Ed25519
// inválida" when not 32 bytes, and an error of ours when the bytes are not a curve point.
Result<VerifyingKey> load_manifest_public_key();

// Verifies the envelope bytes (at most kManifestSizeCap, else "Manifiesto demasiado grande")
// with strict Ed25519 over the decoded payload exactly as decoded, then reads the payload as
// `Record`. A failed signature is "Firma de manifiesto inválida" over the cause; envelope and
// payload reader errors, base64 errors and a signature of the wrong length pass unchanged.
// Instantiated for records::Pack and records::Manifest.
template <class Record>
Result<Record> verify_signed_manifest(std::string_view envelope_bytes, const VerifyingKey& key);

extern template Result<records::Pack> verify_signed_manifest<records::Pack>(std::string_view, const VerifyingKey&);
extern template Result<records::Manifest> verify_signed_manifest<records::Manifest>(std::string_view,
                                                                                    const VerifyingKey&);

}  // namespace wyvern::files
