#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/base/Hex.hpp"
#include "core/pairing/SelfCertificate.hpp"

namespace panelwick {
namespace {

using namespace std::chrono;

// Hex digits, spaces ignored.
Bytes fromHex(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits.push_back(c);
    Bytes out;
    // Takes the digits in pairs; an odd last digit would be dropped, and std::stoi throws if a
    // pair does not begin with a hex digit.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hexOf(std::span<const std::uint8_t> bytes) { return hex::lower(bytes); }

// A well-formed point; the certificate code never checks that it lies on the curve.
Bytes samplePoint() {
    // An uncompressed P-256 point has 65 bytes: the marker 0x04, then 32 bytes each for x and y.
    Bytes key(65, 0x11);
    key[0] = 0x04;
    return key;
}

// The result is in UTC, because sys_days counts days from the epoch without a time zone.
system_clock::time_point at(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s};
}

// Searches for a byte sequence inside another.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(DER, LengthForms) {
    struct Case {
        std::size_t length;
        const char* head;
    };
    // DER writes a length below 128 in one byte. From 128 on, the first byte is 0x80 plus the
    // number of length bytes that follow: 300 is 0x012c, so it becomes 82 01 2c.
    const Case cases[] = {{0, "0400"}, {127, "047f"}, {128, "048180"}, {255, "0481ff"}, {300, "0482012c"},
                          {65536, "0483010000"}};
    for (const auto& c : cases) {
        Bytes contents(c.length, 0xAB);
        Bytes out = DER::tagged(0x04, contents);
        const std::string head = c.head;
        // Two hex digits make one byte, so the eight digits of 0482012c cover the first four bytes
        // of the output.
        EXPECT_EQ(hexOf(std::span(out).first(head.size() / 2)), head) << c.length;
        EXPECT_EQ(out.size(), head.size() / 2 + c.length) << c.length;
    }
}

TEST(DER, Integers) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The input is an unsigned big-endian number. Leading zeros go, then one comes back if the top
    // bit is set, since DER integers are signed: 000080 shrinks to 80 and is written as 00 80.
    // Empty input counts as zero.
    const Case cases[] = {
        {"", "020100"},          {"00", "020100"},       {"0000", "020100"},   {"01", "020101"},
        {"7f", "02017f"},        {"80", "02020080"},     {"ff01", "020300ff01"}, {"000080", "02020080"},
        {"00007f00", "02027f00"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexOf(DER::integer(fromHex(c.in))), c.out) << c.in;
}

TEST(DER, ObjectIdentifiers) {
    // The first two numbers share one byte, 40 * 1 + 2 = 42 = 0x2a. Later ones are split into
    // groups of seven bits, with the top bit set on all but the last group: 840 = 6 * 128 + 72
    // gives 86 48.
    EXPECT_EQ(hexOf(DER::oid({1, 2, 840, 10045, 4, 3, 2})), "06082a8648ce3d040302");
    EXPECT_EQ(hexOf(DER::oid({2, 5, 29, 17})), "0603551d11");
    EXPECT_EQ(hexOf(DER::oid({1, 3, 6, 1, 5, 5, 7, 3, 1})), "06082b06010505070301");
    EXPECT_EQ(hexOf(DER::oid({1, 2, 16384})), "06042a818000");
}

TEST(SelfCertificate, UsableHostNames) {
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // 4 labels of 63 and 3 dots: 255 bytes; trim to the limits.
    std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    // The last label grows to 62 characters only, so the total length is the one limit this name
    // breaks.
    std::string name254 = name253 + "c";
    ASSERT_EQ(name253.size(), 253u);
    struct Case {
        std::string host;
        bool usable;
    };
    // Labels take lower-case letters, digits and inner hyphens. Upper case is refused rather than
    // converted, and so is a trailing dot.
    const Case cases[] = {
        {"my-mac2.local", true},  {"box", true},          {"a.b.c", true},       {label63 + ".local", true},
        {name253, true},          {"", false},            {"My-Mac.local", false}, {"my_mac.local", false},
        {"-mac.local", false},    {"mac-.local", false},  {"my..local", false},  {".my.local", false},
        {"my.local.", false},     {label64 + ".local", false}, {name254, false}, {"my mac.local", false},
        {"caf\xc3\xa9.local", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SelfCertificate::isUsable(c.host), c.usable) << c.host;
}

TEST(SelfCertificate, PublicKeyInfoAndPin) {
    const Bytes key = samplePoint();
    const Bytes info = SelfCertificate::publicKeyInfo(key);
    // 91 bytes are 26 of fixed header and the 65 of the point; the 27 compared below therefore end
    // with the point's own 0x04.
    ASSERT_EQ(info.size(), 91u);
    EXPECT_EQ(hexOf(std::span(info).first(27)), "3059301306072a8648ce3d020106082a8648ce3d030107034200" "04");
    const std::string pin = SelfCertificate::pin(key);
    EXPECT_EQ(pin.size(), 64u);
    EXPECT_EQ(pin, SelfCertificate::pin(key));
    // Changing the very last byte shows that the pin covers the key to its end.
    Bytes other = key;
    other[64] = 0x12;
    EXPECT_NE(SelfCertificate::pin(other), pin);
}

TEST(SelfCertificate, RefusedInputs) {
    const auto now = at(2026, 12, 19, 9, 15);
    const Bytes serial(16, 0x42);
    Bytes compressed(33, 0x11);
    compressed[0] = 0x02;
    Bytes wrongPrefix = samplePoint();
    wrongPrefix[0] = 0x05;
    // This accepted call is the baseline; each refusal below departs from it in one argument.
    EXPECT_TRUE(SelfCertificate::toBeSigned("box.local", samplePoint(), serial, now));
    EXPECT_FALSE(SelfCertificate::toBeSigned("Box.local", samplePoint(), serial, now));
    EXPECT_FALSE(SelfCertificate::toBeSigned("box.local", compressed, serial, now));
    EXPECT_FALSE(SelfCertificate::toBeSigned("box.local", wrongPrefix, serial, now));
    EXPECT_FALSE(SelfCertificate::toBeSigned("box.local", samplePoint(), Bytes{}, now));
    // X.509 allows 20 bytes for a serial number, and one with its top bit set gains a zero byte.
    // With at most 19 bytes given, the result fits whatever the value.
    EXPECT_TRUE(SelfCertificate::toBeSigned("box.local", samplePoint(), Bytes(19, 1), now));
    EXPECT_FALSE(SelfCertificate::toBeSigned("box.local", samplePoint(), Bytes(20, 1), now));
    // The validity must begin and end within 2000...2049.
    EXPECT_FALSE(SelfCertificate::toBeSigned("box.local", samplePoint(), serial, at(2049, 12, 31)));
    // The validity starts an hour before the given time: 00:30 leads back to 1999 and is refused,
    // while 01:00 lands exactly on the first moment of 2000.
    EXPECT_FALSE(SelfCertificate::toBeSigned("box.local", samplePoint(), serial, at(2000, 1, 1, 0, 30)));
    EXPECT_TRUE(SelfCertificate::toBeSigned("box.local", samplePoint(), serial, at(2000, 1, 1, 1, 0)));
}

TEST(SelfCertificate, ValidityDatesAndFixedParts) {
    const auto from = at(2024, 3, 5, 7, 8, 9) + milliseconds(750);
    auto tbs = SelfCertificate::toBeSigned("box.local", samplePoint(), fromHex("80"), from);
    ASSERT_TRUE(tbs);
    // notBefore an hour earlier; notAfter 820 days later, fractions dropped.
    const auto notBefore = std::string("240305060809Z");
    const auto notAfter = std::string("260603070809Z");
    auto utc = [](const std::string& t) {
        // Room first: g++ 12 at -O3 warns falsely on growing a two-byte vector by insert.
        Bytes b;
        b.reserve(2 + t.size());
        b.push_back(0x17);
        b.push_back(static_cast<std::uint8_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        return b;
    };
    EXPECT_TRUE(contains(*tbs, utc(notBefore)));
    EXPECT_TRUE(contains(*tbs, utc(notAfter)));
    // Version 3, the serial 0x80 gaining a zero, ecdsa-with-SHA256.
    EXPECT_TRUE(contains(*tbs, fromHex("a003020102" "020200 80" "300a06082a8648ce3d040302")));
    EXPECT_TRUE(contains(*tbs, fromHex("300f0603551d130101ff040530030101ff")));
    EXPECT_TRUE(contains(*tbs, fromHex("300e0603551d0f0101ff0404030202 84")));
    EXPECT_TRUE(contains(*tbs, fromHex("30130603551d25040c300a06082b06010505070301")));
    Bytes san = fromHex("3014 0603551d11 040d 300b 8209");
    const std::string host = "box.local";
    san.insert(san.end(), host.begin(), host.end());
    EXPECT_TRUE(contains(*tbs, san));
}

// OpenSSL reads what we wrote as the certificate we meant.
TEST(SelfCertificate, ReadsBackAsX509) {
    const auto from = at(2026, 12, 19, 9, 15);
    auto tbs = SelfCertificate::toBeSigned("studio-2.local", samplePoint(), Bytes(16, 0xC3), from);
    ASSERT_TRUE(tbs);
    // Two integers of 1 in a sequence have the shape of an ECDSA signature. Parsing does not
    // verify it, so the value is free.
    const Bytes fakeSignature = fromHex("3006020101020101");
    const Bytes der = SelfCertificate::certificate(*tbs, fakeSignature);
    // d2i_X509 moves the pointer it is given, so it gets a copy; finding it at the end afterwards
    // proves that no bytes are left over.
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
    ASSERT_TRUE(cert);
    EXPECT_EQ(p, der.data() + der.size());
    // The field counts from zero, so 2 means version 3.
    EXPECT_EQ(X509_get_version(cert.get()), 2);
    char cn[64] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ(cn, "QVX Panelwick");
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);
    // The common name is not a host name, so the match has to come from the alternative name
    // extension.
    EXPECT_EQ(X509_check_host(cert.get(), "studio-2.local", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_host(cert.get(), "other.local", 0, 0, nullptr), 0);
    EXPECT_EQ(X509_check_ca(cert.get()), 1);
    EXPECT_TRUE(X509_get_key_usage(cert.get()) & (KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN));
    EXPECT_TRUE(X509_get_extended_key_usage(cert.get()) & XKU_SSL_SERVER);
    // Serial: 16 bytes of 0xC3 gain a leading zero.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
    // OpenSSL stores the number without its sign byte, hence 16 and not 17.
    EXPECT_EQ(ASN1_STRING_length(serial), 16);
}

}  // namespace
}  // namespace panelwick
