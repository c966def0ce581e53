#pragma once

// Test certificates made with OpenSSL: authorities and the servers they vouch for.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

namespace wyvern::test {

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeCertificate {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using CertificatePtr = std::unique_ptr<X509, FreeCertificate>;

// What a certificate says; times are seconds from now.
struct CertificateSpec {
    std::string common_name;
    // An authority signs certificates and names no host.
    bool authority = false;
    // OpenSSL's form: "DNS:localhost,IP:127.0.0.1".
    std::string alt_names;
    std::string extended_usage = "serverAuth";
    // Where the issuer's certificate can be fetched (authority information access); none when empty.
    std::string issuer_url;
    // Where the issuer's revocation list can be fetched (CRL distribution point); none when empty.
    std::string crl_url;
    long not_before = -3600;
    long not_after = 7L * 24 * 3600;
};

// A P-256 key.
KeyPtr make_key();
// A certificate for `key` signed by `issuer` and its key, or by itself when `issuer` is null.
CertificatePtr make_certificate(EVP_PKEY* key, const CertificateSpec& spec, X509* issuer, EVP_PKEY* issuer_key,
                                long serial);

// A revocation list from `issuer` that lists these serial numbers, valid from an hour ago for a
// week (DER).
std::string make_crl(X509* issuer, EVP_PKEY* issuer_key, std::initializer_list<long> revoked);

std::string der_of(X509* cert);
void write_pem(const std::filesystem::path& path, X509* cert);
void write_pem(const std::filesystem::path& path, EVP_PKEY* key);

}  // namespace wyvern::test
