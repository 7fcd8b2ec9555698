// Keys, signatures, certificates and trust, as the device listeners' identity needs them.
// Plain library calls on OpenSSL: nothing here blocks or keeps state.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

namespace panelwick {

using PrivateKey = std::shared_ptr<EVP_PKEY>;
using Certificate = std::shared_ptr<X509>;

namespace crypto {

using Bytes = std::vector<std::uint8_t>;

// A fresh P-256 key pair; none when the library refuses.
PrivateKey newKey();
// The key's public half as a 65-byte uncompressed point; none for any other kind of key.
std::optional<Bytes> publicPoint(EVP_PKEY*);
std::optional<Bytes> publicPoint(X509*);
// ECDSA over the SHA-256 of `message`, as a DER ECDSA-Sig-Value; none on failure.
std::optional<Bytes> sign(EVP_PKEY*, std::span<const std::uint8_t> message);

// The private key in PKCS#8 PEM, and back (none when it does not read).
std::string keyPem(EVP_PKEY*);
PrivateKey keyFromPem(std::string_view);

// A certificate from its DER bytes (none unless the bytes are exactly one certificate),
// and its DER bytes, PEM text and SHA-256 fingerprint (of the DER, lower-case hex).
Certificate certificate(std::span<const std::uint8_t> der);
Bytes der(X509*);
std::string pem(X509*);
Certificate certificateFromPem(std::string_view);
std::string fingerprint(X509*);
// The subject's common name; none when it has none.
std::optional<std::string> commonName(X509*);
// The end of validity; none when it cannot be read.
std::optional<std::chrono::system_clock::time_point> notAfter(X509*);
// Whether the certificate names exactly this DNS host (no wildcards).
bool namesHost(X509*, std::string_view host);

struct Trust {
    bool trusted = false;
    std::string error{};  // the verifier's words when not trusted
};
// Evaluates `certificate` as a TLS server's for `host`, with `anchor` as the only trust
// anchor (no system roots), at the current time. None when the evaluation cannot be set up.
std::optional<Trust> evaluate(X509* certificate, X509* anchor, std::string_view host);

}  // namespace crypto

}  // namespace panelwick
