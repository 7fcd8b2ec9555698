// The certificate chain and private key a TLS listener presents.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <openssl/types.h>

namespace panelwick {

class TlsCredentials {
public:
    // A chain in PEM (the leaf first, then any intermediates) and its private key in PEM
    // (PKCS#8 or the key type's own form); none when either does not read or they do not match.
    static std::shared_ptr<const TlsCredentials> fromPem(std::string_view chainPem, std::string_view keyPem);
    // Takes its own references to the objects; none when the key does not match the leaf.
    static std::shared_ptr<const TlsCredentials> fromObjects(X509* leaf, EVP_PKEY* key,
                                                          const std::vector<X509*>& intermediates = {});

    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    X509* leaf() const { return leaf_; }
    EVP_PKEY* key() const { return key_; }
    const std::vector<X509*>& intermediates() const { return intermediates_; }

private:
    TlsCredentials() = default;
    X509* leaf_ = nullptr;
    EVP_PKEY* key_ = nullptr;
    std::vector<X509*> intermediates_;
};

}  // namespace panelwick
