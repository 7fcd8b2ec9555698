// The device listeners' self-issued certificate, written as DER field by field: the part
// to be signed, the signed whole, the key pin and the host names a certificate may carry.
// No cryptography here but SHA-256; the key and the signature come from the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

using Bytes = std::vector<std::uint8_t>;

// The few DER encodings the certificate needs.
namespace DER {
// Tag, definite length (short form up to 127, else 0x80 + count and the fewest bytes), contents.
Bytes tagged(std::uint8_t tag, std::span<const std::uint8_t> contents);
// OBJECT IDENTIFIER; at least two arcs, 40 * first + second at most 255.
Bytes oid(std::initializer_list<std::uint32_t> arcs);
// INTEGER of an unsigned big-endian number: leading zeros dropped, a zero byte put in
// front when the top bit is set, a single zero for nothing.
Bytes integer(std::span<const std::uint8_t> unsignedBigEndian);
}  // namespace DER

namespace SelfCertificate {

inline constexpr std::string_view commonName = "QVX Panelwick";
// 820 days, from the start date to the end of validity.
inline constexpr std::chrono::seconds lifetime{70'848'000};

// The TBSCertificate for `host` (its only DNS name) and a P-256 key as a 65-byte
// uncompressed point, valid from an hour before `from` until `from` + lifetime. None for
// an unusable host, another key form, a serial of 0 or more than 19 bytes, or a validity
// that begins or ends outside the years 2000 to 2049.
std::optional<Bytes> toBeSigned(std::string_view host, std::span<const std::uint8_t> publicKey,
                                std::span<const std::uint8_t> serial, std::chrono::system_clock::time_point from);

// The Certificate around the exact TBSCertificate bytes and a DER ECDSA-Sig-Value made
// over them with SHA-256.
Bytes certificate(std::span<const std::uint8_t> toBeSigned, std::span<const std::uint8_t> signature);

// SHA-256 of the key's SubjectPublicKeyInfo in lower-case hex: names the key, so a
// renewed certificate with the same key keeps it.
std::string pin(std::span<const std::uint8_t> publicKey);

// 1 to 253 bytes of dot-separated labels of 1 to 63 bytes, each a-z, 0-9 and "-", not
// beginning or ending with "-". Upper case and "_" are refused.
bool isUsable(std::string_view host);

// The SubjectPublicKeyInfo of a 65-byte uncompressed P-256 point (91 bytes).
Bytes publicKeyInfo(std::span<const std::uint8_t> publicKey);

}  // namespace SelfCertificate

}  // namespace panelwick
