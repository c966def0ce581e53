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

// Of a certificate or a revocation list, whose add function is given.
template <class T>
void add_extension(T* object, int (*add)(T*, X509_EXTENSION*, int), X509V3_CTX* ctx, int nid,
                   const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    add(object, ext, -1);
    X509_EXTENSION_free(ext);
}

void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
    add_extension(cert, &X509_add_ext, ctx, nid, value);
}

template <class Write>
void write_file(const std::filesystem::path& path, Write write) {
    std::FILE* out = std::fopen(path.string().c_str(), "wb");
    check(out != nullptr, "open PEM file");
    bool written = write(out);
    std::fclose(out);
    check(written, "write PEM file");
}

// Whether both halves of an ECDSA signature take the curve's full width. Wine's crypt32 joins r
// and s without padding, so one with a leading zero byte (about 1 signature in 128) fails
// verification there, where Windows accepts it.
bool full_width_signature(const ASN1_BIT_STRING* signature, EVP_PKEY* signer) {
    if (EVP_PKEY_get_base_id(signer) != EVP_PKEY_EC) return true;
    const unsigned char* der = signature->data;
    ECDSA_SIG* parts = d2i_ECDSA_SIG(nullptr, &der, signature->length);
    check(parts != nullptr, "d2i_ECDSA_SIG");
    const int width = (EVP_PKEY_get_bits(signer) + 7) / 8;
    const bool full =
        BN_num_bytes(ECDSA_SIG_get0_r(parts)) == width && BN_num_bytes(ECDSA_SIG_get0_s(parts)) == width;
    ECDSA_SIG_free(parts);
    return full;
}

// Signs with `sign` until `signature` (what it made) passes: ECDSA draws a fresh random value on
// each try, so another try gives another signature.
template <class Sign, class Signature>
void sign_full_width(EVP_PKEY* signer, Sign sign, Signature signature) {
    do check(sign() > 0, "signing");
    while (!full_width_signature(signature(), signer));
}

template <class T>
std::string der_of(const T* object, int (*encode)(const T*, unsigned char**)) {
    const int size = encode(object, nullptr);
    check(size > 0, "DER encoding");
    std::string out(static_cast<std::size_t>(size), '\0');
    auto* end = reinterpret_cast<unsigned char*>(out.data());
    encode(object, &end);
    return out;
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
    if (!spec.crl_url.empty()) add_extension(cert, &ctx, NID_crl_distribution_points, "URI:" + spec.crl_url);
    EVP_PKEY* signer = self_signed ? key : issuer_key;
    sign_full_width(signer, [&] { return X509_sign(cert, signer, EVP_sha256()); }, [&] {
        const ASN1_BIT_STRING* signature = nullptr;
        X509_get0_signature(&signature, nullptr, cert);
        return signature;
    });
    return owned;
}

std::string make_crl(X509* issuer, EVP_PKEY* issuer_key, std::initializer_list<long> revoked) {
    struct FreeCrl {
        void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
    };
    std::unique_ptr<X509_CRL, FreeCrl> crl(X509_CRL_new());
    check(crl != nullptr, "X509_CRL_new");
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer));
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(X509_gmtime_adj(nullptr, -3600), &ASN1_TIME_free);
    X509_CRL_set1_lastUpdate(crl.get(), time.get());
    for (long serial : revoked) {
        X509_REVOKED* entry = X509_REVOKED_new();
        check(entry != nullptr, "X509_REVOKED_new");
        std::unique_ptr<ASN1_INTEGER, decltype(&ASN1_INTEGER_free)> number(ASN1_INTEGER_new(), &ASN1_INTEGER_free);
        check(number && ASN1_INTEGER_set(number.get(), serial) == 1, "ASN1_INTEGER_set");
        X509_REVOKED_set_serialNumber(entry, number.get());
        X509_REVOKED_set_revocationDate(entry, time.get());
        X509_CRL_add0_revoked(crl.get(), entry);
    }
    X509_gmtime_adj(time.get(), 7L * 24 * 3600);
    X509_CRL_set1_nextUpdate(crl.get(), time.get());
    X509_CRL_sort(crl.get());
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, nullptr, nullptr, crl.get(), 0);
    add_extension(crl.get(), &X509_CRL_add_ext, &ctx, NID_authority_key_identifier, "keyid:always");
    sign_full_width(issuer_key, [&] { return X509_CRL_sign(crl.get(), issuer_key, EVP_sha256()); }, [&] {
        const ASN1_BIT_STRING* signature = nullptr;
        X509_CRL_get0_signature(crl.get(), &signature, nullptr);
        return signature;
    });
    return der_of(crl.get(), &i2d_X509_CRL);
}

std::string der_of(X509* cert) { return der_of(cert, &i2d_X509); }

void write_pem(const std::filesystem::path& path, X509* cert) {
    write_file(path, [&](std::FILE* out) { return PEM_write_X509(out, cert) == 1; });
}

void write_pem(const std::filesystem::path& path, EVP_PKEY* key) {
    write_file(path, [&](std::FILE* out) {
        return PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

}  // namespace wyvern::test
