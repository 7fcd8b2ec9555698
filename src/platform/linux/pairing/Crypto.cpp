/*
 * Wraps OpenSSL for P-256 keys, signatures and X.509 certificates, reads and writes them as PEM or
 * DER, and checks a certificate against one given anchor. Keys and certificates come back as
 * owning pointers, and the functions that take raw pointers only borrow them. Failure shows as
 * null, an empty value, false or no value, and cleared() empties the error queue so that an old
 * error doesn't surface in a later OpenSSL call on the same thread.
 */
#include "platform/pairing/Crypto.hpp"

#include <climits>
#include <ctime>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "core/base/Digest.hpp"
#include "core/base/Hex.hpp"

namespace panelwick {

namespace crypto {

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

std::string bioText(BIO* bio) {
    // The pointer leads into the BIO's own memory, so the text is copied while the BIO still
    // lives.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// The BIO reads straight from `text` without a copy, so the text must outlive it. Its length is an
// int, hence the limit.
BioPtr readBio(std::string_view text) {
    if (text.size() > INT_MAX) return nullptr;
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Callers see absent results, never the library's error queue.
template <class T>
T cleared(T value) {
    ERR_clear_error();
    return value;
}

}  // namespace

PrivateKey newKey() { return cleared(PrivateKey(EVP_EC_gen("P-256"), EVP_PKEY_free)); }

std::optional<Bytes> publicPoint(EVP_PKEY* key) {
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return cleared(std::optional<Bytes>());
    char group[32] = {};
    std::size_t groupLength = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength) != 1 ||
        std::string_view(group, groupLength) != "prime256v1")
        return cleared(std::optional<Bytes>());
    // An uncompressed point is one 0x04 byte and two 32-byte coordinates: 1 + 32 + 32 = 65. A
    // compressed one has 33 bytes and gives no value.
    Bytes point(65);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1 ||
        length != 65 || point[0] != 0x04)
        return cleared(std::optional<Bytes>());
    return point;
}

std::optional<Bytes> publicPoint(X509* certificate) {
    if (!certificate) return std::nullopt;
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    return publicPoint(key);
}

std::optional<Bytes> sign(EVP_PKEY* key, std::span<const std::uint8_t> message) {
    if (!key) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1)
        return cleared(std::optional<Bytes>());
    // The first call gave only the upper bound. A DER-encoded ECDSA signature varies in length:
    // with P-256 the bound is 72, and a signature of 70 bytes is cut to 70 below.
    Bytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1)
        return cleared(std::optional<Bytes>());
    signature.resize(length);
    return signature;
}

std::string keyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !key || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return cleared(std::string());
    return bioText(bio.get());
}

PrivateKey keyFromPem(std::string_view text) {
    auto bio = readBio(text);
    if (!bio) return nullptr;
    // No passphrase prompt on the terminal: an encrypted key simply does not read.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
    return cleared(PrivateKey(key, EVP_PKEY_free));
}

Certificate certificate(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > LONG_MAX) return nullptr;
    const unsigned char* p = bytes.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
    // d2i_X509 moves p past what it parsed. With 800 bytes of certificate and one more behind them
    // p stops at 800 of 801, and the input is refused.
    if (cert && p != bytes.data() + bytes.size()) {
        X509_free(cert);
        cert = nullptr;
    }
    return cleared(Certificate(cert, X509_free));
}

Bytes der(X509* cert) {
    if (!cert) return {};
    unsigned char* out = nullptr;
    // With a null `out` OpenSSL allocates the buffer, which is ours to free after the copy.
    const int length = i2d_X509(cert, &out);
    if (length <= 0) return cleared(Bytes());
    Bytes bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

std::string pem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !cert || PEM_write_bio_X509(bio.get(), cert) != 1) return cleared(std::string());
    return bioText(bio.get());
}

Certificate certificateFromPem(std::string_view text) {
    auto bio = readBio(text);
    if (!bio) return nullptr;
    // The PEM reader skips lines before the BEGIN line, so a file with a label line in front reads
    // too.
    return cleared(Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free));
}

std::string fingerprint(X509* cert) {
    const Bytes bytes = der(cert);
    return hex::lower(SHA256::hash(bytes));
}

std::optional<std::string> commonName(X509* cert) {
    if (!cert) return std::nullopt;
    X509_NAME* name = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return std::nullopt;
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return cleared(std::optional<std::string>());
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::optional<std::chrono::system_clock::time_point> notAfter(X509* cert) {
    if (!cert) return std::nullopt;
    std::tm tm{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1) return cleared(std::optional<std::chrono::system_clock::time_point>());
    // The fields are in UTC. mktime() would take them as local time: at UTC+2, 12:00 would become
    // 10:00 UTC.
    const std::time_t seconds = ::timegm(&tm);
    return std::chrono::system_clock::from_time_t(seconds);
}

bool namesHost(X509* cert, std::string_view host) {
    if (!cert || host.empty()) return false;
    // Only 1 is a match; 0 means none and negative values are errors. Without wildcards
    // "*.example.org" doesn't cover "a.example.org".
    return cleared(X509_check_host(cert, host.data(), host.size(), X509_CHECK_FLAG_NO_WILDCARDS, nullptr) == 1);
}

// No value means that the check could not be set up; a Trust with `trusted` false means that it
// ran and the certificate failed, with the reason in `error`.
std::optional<Trust> evaluate(X509* cert, X509* anchor, std::string_view host) {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    // Declared after the store and so freed before it, since it refers to the store.
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // The anchor alone is in the store and no intermediates are passed, so the chain must be built
    // from these two.
    if (!cert || !anchor || !store || !context || X509_STORE_add_cert(store.get(), anchor) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), cert, nullptr) != 1)
        return cleared(std::optional<Trust>());
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    if (X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER) != 1 ||
        X509_VERIFY_PARAM_set1_host(param, host.data(), host.size()) != 1)
        return cleared(std::optional<Trust>());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_WILDCARDS);
    Trust trust;
    trust.trusted = X509_verify_cert(context.get()) == 1;
    if (!trust.trusted) trust.error = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
    return cleared(trust);
}

}  // namespace crypto

}  // namespace panelwick
