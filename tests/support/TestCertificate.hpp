// A self-signed server certificate for one host name, as real TLS clients (curl, Python's ssl)
// accept it when handed it as their only trust anchor: the name in subjectAltName, CA flag set.
#pragma once

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>

namespace panelwick::test {

// Builds a P-256 key and an X.509 certificate signed by that same key, and returns both as PEM
// text. The fields and the public key are set first, then the extensions, then the signature,
// which covers all of them. The OpenSSL objects live only inside the function, so the caller holds
// plain strings and has nothing to free.
struct TestCertificate {
    std::string certificatePem;
    std::string keyPem;
};

inline TestCertificate makeTestCertificate(const std::string& hostName) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    // Starting an hour back tolerates a client clock that is slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(hostName.c_str()),
                               -1, -1, 0);
    // Copies the name as it stands, so the CN must already be in it. Equal subject and issuer mark
    // the certificate as self-issued.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject here. The "hash" key identifier below is computed
    // from the subject's public key, so the key must be set before.
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    auto add = [&](int nid, const std::string& value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!extension) throw std::runtime_error("cannot make a certificate extension");
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    };
    add(NID_basic_constraints, "critical,CA:TRUE");
    add(NID_key_usage, "critical,digitalSignature,keyCertSign");
    add(NID_ext_key_usage, "serverAuth");
    add(NID_subject_alt_name, "DNS:" + hostName);
    add(NID_subject_key_identifier, "hash");
    // Returns the signature's size, so zero or less is a failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) throw std::runtime_error("cannot sign a test certificate");

    auto text = [](BIO* bio) {
        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, so the text is copied before the BIO is
        // freed.
        long size = BIO_get_mem_data(bio, &data);
        return std::string(data, static_cast<std::size_t>(size));
    };
    TestCertificate made;
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    made.keyPem = text(keyBio.get());
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(certBio.get(), cert.get());
    made.certificatePem = text(certBio.get());
    return made;
}

}  // namespace panelwick::test
