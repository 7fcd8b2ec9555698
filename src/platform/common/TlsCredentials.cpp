/*
 * Holds a certificate, its private key and any intermediates as one shared, read-only object.
 * fromPem() parses text into OpenSSL objects and passes them to fromObjects(), which checks the
 * pair and takes its own reference to each; the destructor gives those back.
 */
#include "platform/common/TlsCredentials.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace panelwick {

namespace {
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The BIO reads the text in place, so the text must outlive it.
BioPtr memoryBio(std::string_view text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}
}  // namespace

TlsCredentials::~TlsCredentials() {
    X509_free(leaf_);
    EVP_PKEY_free(key_);
    for (auto* cert : intermediates_) X509_free(cert);
}

std::shared_ptr<const TlsCredentials> TlsCredentials::fromObjects(X509* leaf, EVP_PKEY* key,
                                                           const std::vector<X509*>& intermediates) {
    if (!leaf || !key || X509_check_private_key(leaf, key) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    // The constructor is private, out of reach for make_shared.
    std::shared_ptr<TlsCredentials> identity(new TlsCredentials());
    X509_up_ref(leaf);
    identity->leaf_ = leaf;
    EVP_PKEY_up_ref(key);
    identity->key_ = key;
    for (auto* cert : intermediates) {
        if (!cert) continue;
        X509_up_ref(cert);
        identity->intermediates_.push_back(cert);
    }
    return identity;
}

std::shared_ptr<const TlsCredentials> TlsCredentials::fromPem(std::string_view chainPem, std::string_view keyPem) {
    auto chainBio = memoryBio(chainPem);
    auto keyBio = memoryBio(keyPem);
    if (!chainBio || !keyBio) return nullptr;
    std::vector<X509*> certs;
    while (X509* cert = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr)) certs.push_back(cert);
    // No passphrase: an encrypted key does not read rather than prompting on the terminal.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
    // Reading certificates until none is left ends in an OpenSSL error even for a good chain, so
    // the queue is emptied.
    ERR_clear_error();
    std::shared_ptr<const TlsCredentials> identity;
    if (!certs.empty() && key)
        identity = fromObjects(certs.front(), key, std::vector<X509*>(certs.begin() + 1, certs.end()));
    // fromObjects() holds references of its own, so these are released whether or not it
    // succeeded.
    for (auto* cert : certs) X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
}

}  // namespace panelwick
