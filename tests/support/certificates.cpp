#include "support/certificates.hpp"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace wyvern::test {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

template <class Write>
void write_file(const std::filesystem::path& path, Write write) {
    std::FILE* out = std::fopen(path.string().c_str(), "wb");
    check(out != nullptr, "open PEM file");
    bool written = write(out);
    std::fclose(out);
    check(written, "write PEM file");
}

// Whether both halves of an ECDSA signature on the certificate take the curve's full width.
// Wine's crypt32 joins r and s without padding, so one with a leading zero byte (about 1
// signature in 128) fails verification there, where Windows accepts it.
bool full_width_signature(const X509* cert, EVP_PKEY* signer) {
    if (EVP_PKEY_get_base_id(signer) != EVP_PKEY_EC) return true;
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    const unsigned char* der = signature->data;
    ECDSA_SIG* parts = d2i_ECDSA_SIG(nullptr, &der, signature->length);
    check(parts != nullptr, "d2i_ECDSA_SIG");
    const int width = (EVP_PKEY_get_bits(signer) + 7) / 8;
    const bool full =
        BN_num_bytes(ECDSA_SIG_get0_r(parts)) == width && BN_num_bytes(ECDSA_SIG_get0_s(parts)) == width;
    ECDSA_SIG_free(parts);
    return full;
}

}  // namespace

KeyPtr make_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    return key;
}

CertificatePtr make_certificate(EVP_PKEY* key, const CertificateSpec& spec, X509* issuer, EVP_PKEY* issuer_key,
                                long serial) {
    const bool self_signed = issuer == nullptr;
    CertificatePtr owned(X509_new());
    X509* cert = owned.get();
    check(cert != nullptr, "X509_new");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), spec.not_before);
    X509_gmtime_adj(X509_getm_notAfter(cert), spec.not_after);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, self_signed ? name : X509_get_subject_name(issuer));

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, self_signed ? cert : issuer, cert, nullptr, nullptr, 0);
    add_extension(cert, &ctx, NID_subject_key_identifier, "hash");
    if (!self_signed) add_extension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    if (spec.authority) {
        add_extension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_extension(cert, &ctx, NID_ext_key_usage, spec.extended_usage);
        add_extension(cert, &ctx, NID_subject_alt_name, spec.alt_names);
    }
    if (!spec.issuer_url.empty()) add_extension(cert, &ctx, NID_info_access, "caIssuers;URI:" + spec.issuer_url);
    EVP_PKEY* signer = self_signed ? key : issuer_key;
    // ECDSA draws a fresh random value on each try, so another try gives another signature.
    do check(X509_sign(cert, signer, EVP_sha256()) > 0, "X509_sign");
    while (!full_width_signature(cert, signer));
    return owned;
}

std::string der_of(X509* cert) {
    int size = i2d_X509(cert, nullptr);
    check(size > 0, "i2d_X509");
    std::string out(static_cast<std::size_t>(size), '\0');
    auto* end = reinterpret_cast<unsigned char*>(out.data());
    i2d_X509(cert, &end);
    return out;
}

void write_pem(const std::filesystem::path& path, X509* cert) {
    write_file(path, [&](std::FILE* out) { return PEM_write_X509(out, cert) == 1; });
}

void write_pem(const std::filesystem::path& path, EVP_PKEY* key) {
    write_file(path, [&](std::FILE* out) {
        return PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

}  // namespace wyvern::test
