/*
 * Checks the project's own SHA-256 and SHA-1 in three ways: against published vectors, against
 * OpenSSL for each length up to 300, and one-shot against streamed input. The vectors fix the
 * absolute values, while the other two look for mistakes at block bounds. Digests are raw bytes,
 * turned into text with hex::lower where a literal is compared.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "core/base/Digest.hpp"
#include "core/base/Hex.hpp"

namespace panelwick {
namespace {

// At 56 bytes the closing bit and the 8-byte length no longer fit into the 64-byte block, so the
// padding runs into a second one. The next message, of 112 bytes, fills more than one block by
// itself.
const std::string nist448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string nist896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

TEST(Digest, PublishedVectors) {
    struct Case {
        std::string message;
        const char* sha256;
        const char* sha1;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {nist448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {nist896, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex::lower(SHA256::hash(c.message)), c.sha256) << c.message.size();
        EXPECT_EQ(hex::lower(SHA1::hash(c.message)), c.sha1) << c.message.size();
    }
}

// The buffer starts at OpenSSL's largest digest size and is cut to what was written, 32 or 20
// bytes here. EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::vector<std::uint8_t> openssl(const EVP_MD* md, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr), 1);
    out.resize(size);
    return out;
}

// Every length around the one- and two-block padding bounds, and well past them.
TEST(Digest, AgreesWithOpenSSLForEveryLengthUpTo300) {
    std::vector<std::uint8_t> data;
    // data grows by one byte after the comparison, so it holds exactly n bytes in each pass and
    // the first pass covers the empty input.
    for (std::size_t n = 0; n <= 300; ++n) {
        const auto sha256 = SHA256::hash(data);
        const auto sha1 = SHA1::hash(data);
        EXPECT_EQ(std::vector<std::uint8_t>(sha256.begin(), sha256.end()), openssl(EVP_sha256(), data)) << n;
        EXPECT_EQ(std::vector<std::uint8_t>(sha1.begin(), sha1.end()), openssl(EVP_sha1(), data)) << n;
        data.push_back(static_cast<std::uint8_t>(n * 131 + 7));
    }
}

// Pieces of every size, straddling block bounds, give the one-shot digest.
TEST(Digest, StreamAgreesWithTheOneShotDigest) {
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 999u, 1000u}) {
        // 55 bytes are the most that fit into one block with padding, as 55 + 1 + 8 = 64; 56 need
        // a second. 119 and 120 are the same edge one block later. At 0 nothing is added before
        // finish.
        for (std::size_t length : {0u, 55u, 56u, 64u, 119u, 120u, 1000u}) {
            std::span<const std::uint8_t> all(data.data(), length);
            SHA256::Stream stream;
            // min is needed because subspan, unlike substr, does not shorten a count that runs
            // past the end.
            for (std::size_t at = 0; at < length; at += piece) stream.add(all.subspan(at, std::min(piece, length - at)));
            EXPECT_EQ(stream.finish(), SHA256::hash(all)) << piece << " " << length;
        }
    }
    SHA256::Stream text;
    // The result must equal the digest of "abc", so the zero byte that ends the literal must not
    // be hashed.
    text.add("ab");
    text.add(std::string_view("c"));
    EXPECT_EQ(hex::lower(text.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The two bytes of the accented letter are above 0x7f, where a signed char would be negative, so
// text has to be read as unsigned bytes.
TEST(Digest, TextAndBytesGiveTheSameDigest) {
    const std::string text = "com.example.app\nTitle \xC3\xA9\n0";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(SHA256::hash(text), SHA256::hash(bytes));
    EXPECT_EQ(SHA1::hash(text), SHA1::hash(bytes));
}

// Eight bytes give 16 digits, the start of the full digests listed above.
TEST(Digest, ShortIDIsTheFirstEightBytesInLowerHex) {
    EXPECT_EQ(SHA256::shortID("abc"), "ba7816bf8f01cfea");
    EXPECT_EQ(SHA256::shortID(""), "e3b0c44298fc1c14");
    const std::string id = SHA256::shortID("/Users/me/Documents/Plan.docx");
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace panelwick
