/*
 * Builds a self-signed X.509 certificate for one host by writing its DER bytes directly, and
 * derives the public key's pin. Small helpers wrap contents in a tag and a length, so structures
 * grow from the inside out. toBeSigned gives the part to sign, and certificate joins those same
 * bytes with the signature the caller brings. pin and toBeSigned both go through publicKeyInfo, so
 * the pin is the hash of the key block the certificate carries.
 */
#include "core/pairing/SelfCertificate.hpp"

#include <algorithm>

#include "core/base/Digest.hpp"
#include "core/base/Hex.hpp"

namespace panelwick {

namespace DER {

// Lengths up to 127 take one byte. Longer ones start with 0x80 plus the number of length bytes,
// then those bytes, most significant first: 300 gives 82 01 2C. The digits are collected lowest
// first, so they are written out in reverse.
Bytes tagged(std::uint8_t tag, std::span<const std::uint8_t> contents) {
    Bytes out;
    out.reserve(contents.size() + 6);
    out.push_back(tag);
    const std::size_t length = contents.size();
    if (length <= 127) {
        out.push_back(static_cast<std::uint8_t>(length));
    } else {
        std::uint8_t digits[sizeof(std::size_t)];
        std::size_t count = 0;
        for (std::size_t rest = length; rest > 0; rest >>= 8) digits[count++] = static_cast<std::uint8_t>(rest & 0xff);
        out.push_back(static_cast<std::uint8_t>(0x80 + count));
        while (count > 0) out.push_back(digits[--count]);
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// Needs at least two arcs, because the first two share one byte: 1.2 gives 42. Later arcs are cut
// into 7-bit groups, highest first, with the top bit set on all but the last: 840 is 6 * 128 + 72
// and becomes 86 48. Five groups hold any 32-bit arc.
Bytes oid(std::initializer_list<std::uint32_t> arcs) {
    Bytes body;
    auto it = arcs.begin();
    const std::uint32_t first = *it++;
    const std::uint32_t second = *it++;
    body.push_back(static_cast<std::uint8_t>(40 * first + second));
    for (; it != arcs.end(); ++it) {
        std::uint8_t groups[5];
        std::size_t count = 0;
        std::uint32_t arc = *it;
        do {
            groups[count++] = static_cast<std::uint8_t>(arc & 0x7f);
            arc >>= 7;
        } while (arc > 0);
        while (count > 0) {
            --count;
            body.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
        }
    }
    return tagged(0x06, body);
}

// DER wants the shortest form and reads the top bit as the sign. Leading zeros are dropped, and
// one is put back when the first byte left is 0x80 or more: 00 1F becomes 1F, while 9F becomes 00
// 9F. Empty or all-zero input becomes a single 0.
Bytes integer(std::span<const std::uint8_t> number) {
    auto start = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
    Bytes body;
    if (start == number.end()) {
        body.push_back(0);
    } else {
        if (*start & 0x80) body.push_back(0);
        body.insert(body.end(), start, number.end());
    }
    return tagged(0x02, body);
}

}  // namespace DER

namespace SelfCertificate {

namespace {

Bytes sequence(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes body;
    for (auto part : parts) body.insert(body.end(), part.begin(), part.end());
    return DER::tagged(0x30, body);
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// ecdsa-with-SHA256, with no parameters field.
const Bytes& signatureAlgorithm() {
    static const Bytes algorithm = sequence({DER::oid({1, 2, 840, 10045, 4, 3, 2})});
    return algorithm;
}

std::optional<Bytes> utcTime(std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    const year_month_day ymd{day};
    const hh_mm_ss time{seconds - day};
    const int y = static_cast<int>(ymd.year());
    // UTCTime holds a two-digit year, which X.509 reads as 1950 to 2049, so 2050 would come back
    // as 1950.
    if (y < 2000 || y > 2049) return std::nullopt;
    const unsigned fields[] = {static_cast<unsigned>(y % 100),
                               static_cast<unsigned>(ymd.month()),
                               static_cast<unsigned>(ymd.day()),
                               static_cast<unsigned>(time.hours().count()),
                               static_cast<unsigned>(time.minutes().count()),
                               static_cast<unsigned>(time.seconds().count())};
    // Two digits for each field, then Z: 7 March 2031, 04:05:06 gives 310307040506Z.
    Bytes text;
    for (unsigned field : fields) {
        text.push_back(static_cast<std::uint8_t>('0' + field / 10));
        text.push_back(static_cast<std::uint8_t>('0' + field % 10));
    }
    text.push_back('Z');
    return DER::tagged(0x17, text);
}

bool isUncompressedPoint(std::span<const std::uint8_t> key) { return key.size() == 65 && key[0] == 0x04; }

bool isUsableLabel(std::string_view label) {
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

}  // namespace

bool isUsable(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.front() == '.' || host.back() == '.') return false;
    std::size_t start = 0;
    for (;;) {
        // Two dots in a row leave an empty label, which isUsableLabel refuses.
        const std::size_t dot = host.find('.', start);
        if (!isUsableLabel(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

Bytes publicKeyInfo(std::span<const std::uint8_t> publicKey) {
    static const Bytes algorithm =
        sequence({DER::oid({1, 2, 840, 10045, 2, 1}), DER::oid({1, 2, 840, 10045, 3, 1, 7})});
    // A bit string opens with the number of unused bits in its last byte, 0 for whole bytes.
    Bytes bits{0};
    bits.insert(bits.end(), publicKey.begin(), publicKey.end());
    return sequence({algorithm, DER::tagged(0x03, bits)});
}

std::string pin(std::span<const std::uint8_t> publicKey) {
    const Bytes info = publicKeyInfo(publicKey);
    const auto digest = SHA256::hash(info);
    return hex::lower(digest);
}

std::optional<Bytes> toBeSigned(std::string_view host, std::span<const std::uint8_t> publicKey,
                                std::span<const std::uint8_t> serial, std::chrono::system_clock::time_point from) {
    // A serial stops at 19 bytes because integer may put a zero in front, which makes the 20 that
    // X.509 allows.
    if (!isUsable(host) || !isUncompressedPoint(publicKey) || serial.empty() || serial.size() > 19)
        return std::nullopt;
    // Starting an hour early lets a device whose clock runs slightly behind accept a new
    // certificate.
    const auto notBefore = utcTime(from - std::chrono::seconds(3600));
    const auto notAfter = utcTime(from + lifetime);
    if (!notBefore || !notAfter) return std::nullopt;

    const Bytes name = sequence({DER::tagged(
        0x31, sequence({DER::oid({2, 5, 4, 3}), DER::tagged(0x0C, bytesOf(commonName))}))});

    // A DER true, used in two roles: beside an extension's identifier it marks the extension
    // critical, and inside basicConstraints it says the key belongs to a CA.
    const Bytes critical{0x01, 0x01, 0xFF};
    const Bytes basicConstraints =
        sequence({DER::oid({2, 5, 29, 19}), critical, DER::tagged(0x04, sequence({critical}))});
    const Bytes keyUsage = sequence({DER::oid({2, 5, 29, 15}), critical, DER::tagged(0x04, Bytes{0x03, 0x02, 0x02, 0x84})});
    const Bytes extKeyUsage =
        sequence({DER::oid({2, 5, 29, 37}), DER::tagged(0x04, sequence({DER::oid({1, 3, 6, 1, 5, 5, 7, 3, 1})}))});
    const Bytes subjectAltName =
        sequence({DER::oid({2, 5, 29, 17}), DER::tagged(0x04, sequence({DER::tagged(0x82, bytesOf(host))}))});
    const Bytes extensions =
        DER::tagged(0xA3, sequence({basicConstraints, keyUsage, extKeyUsage, subjectAltName}));

    const Bytes version{0xA0, 0x03, 0x02, 0x01, 0x02};
    // The same name stands as issuer and subject, as a self-signed certificate needs. X.509 fixes
    // the order of these fields.
    return sequence({version, DER::integer(serial), signatureAlgorithm(), name, sequence({*notBefore, *notAfter}),
                     name, publicKeyInfo(publicKey), extensions});
}

Bytes certificate(std::span<const std::uint8_t> toBeSigned, std::span<const std::uint8_t> signature) {
    Bytes bits{0};
    bits.insert(bits.end(), signature.begin(), signature.end());
    // X.509 wants the same algorithm here as inside the signed part, so both come from
    // signatureAlgorithm.
    return sequence({toBeSigned, signatureAlgorithm(), DER::tagged(0x03, bits)});
}

}  // namespace SelfCertificate

}  // namespace panelwick
