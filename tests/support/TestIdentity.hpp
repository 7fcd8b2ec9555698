// Self-signed P-256 identities made on the spot for TLS tests.
#pragma once

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <string>

namespace panelwick::test {

// Makes a fresh key and a certificate signed by it, and offers the pair both as OpenSSL objects
// and as PEM text. The certificate is filled in, then signed, then written out through memory
// BIOs, so both forms describe the same identity. Copies of a TestIdentity share the OpenSSL
// objects, which are freed with the last copy.
struct TestIdentity {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
    std::string keyPem;
    std::string certificatePem;
};

// Copies the text out, since the BIO keeps ownership of the buffer that data points to.
inline std::string bioText(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// A key and a certificate for `commonName` signed by that key, valid from an hour ago for a day.
inline TestIdentity makeTestIdentity(const std::string& commonName = "QVX Panelwick") {
    std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    if (!key || !cert) throw std::runtime_error("cannot make a test identity");
    X509_set_version(cert.get(), 2);
    // The serial is the same for each identity; what tells two with one name apart is the key.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // Taken after the CN is added, so that issuer and subject match.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    // Signing comes after every field is set, because a later change would not be covered by the
    // signature.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) throw std::runtime_error("cannot sign a test certificate");

    TestIdentity identity{key, cert, {}, {}};
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher and no passphrase are given, so the key's PEM is unencrypted and loads without a
    // prompt.
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    identity.keyPem = bioText(keyBio.get());
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(certBio.get(), cert.get());
    identity.certificatePem = bioText(certBio.get());
    return identity;
}

}  // namespace panelwick::test
