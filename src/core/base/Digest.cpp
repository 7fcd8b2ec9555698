/*
 * Computes SHA-256 and SHA-1 digests. Input is consumed in 64-byte blocks by a compress function
 * that updates the state words, and a padded tail of one or two blocks closes the message before
 * the state is written out big-endian. The one-shot hashes share a single template, while the
 * stream keeps an unfinished block between calls and must reach the same result however the data
 * is cut.
 */
#include "core/base/Digest.hpp"

#include <algorithm>
#include <cstring>

#include "core/base/Hex.hpp"

namespace panelwick {

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit word.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
std::uint32_t loadBE(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void storeBE(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// The Merkle–Damgård frame both digests share: whole blocks straight from the input,
// then the padded tail (0x80, zeros, the bit length as 64 bits big-endian).
template <std::size_t Words, typename Compress>
std::array<std::uint8_t, Words * 4> digest(std::span<const std::uint8_t> data,
                                           std::array<std::uint32_t, Words> state, Compress compress) {
    // Rounds down to full blocks: 130 bytes give 128 here and leave 2 for the tail.
    const std::size_t whole = data.size() / 64 * 64;
    for (std::size_t i = 0; i < whole; i += 64) compress(state, data.data() + i);

    std::uint8_t tail[128] = {};
    const std::size_t rest = data.size() - whole;
    if (rest > 0) std::memcpy(tail, data.data() + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes need 9 places: 55 left-over bytes just fill one block
    // (55 + 1 + 8 = 64), and 56 call for a second.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    // Filled from the end backwards, lowest byte last: a 3-byte message puts 24 in the final byte
    // and zeros in the seven before it.
    for (int k = 0; k < 8; ++k) tail[tailSize - 1 - k] = static_cast<std::uint8_t>(bits >> (8 * k));
    for (std::size_t i = 0; i < tailSize; i += 64) compress(state, tail + i);

    std::array<std::uint8_t, Words * 4> out{};
    for (std::size_t w = 0; w < Words; ++w) storeBE(out.data() + 4 * w, state[w]);
    return out;
}

// Indexed by round in sha256Compress, which adds one entry per round.
constexpr std::uint32_t sha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void sha256Compress(std::array<std::uint32_t, 8>& h, const std::uint8_t* block) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = loadBE(block + 4 * t);
    // Stretches the block's 16 words to 64. Each new word needs words up to 16 places back, so
    // they must be made in rising order. Sums wrap at 32 bits, which the algorithm relies on, so
    // the type must stay unsigned and 32 bits wide.
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The eighth working word is called k because h already names the state.
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t t1 =
            k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + sha256K[t] + w[t];
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // Shifts from the last word back, so each takes its neighbour's value from before this
        // round. t1 and t2 are computed beforehand because they read the words overwritten here.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state instead of replacing it chains this block to the ones before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

void sha1Compress(std::array<std::uint32_t, 5>& h, const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = loadBE(block + 4 * t);
    // The same stretching as in sha256Compress, but to 80 words and with a single rotation.
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        // The mixing function and constant change every 20 rounds; the second and fourth stretches
        // share a function but not a constant.
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        // Must be taken before the shift below, which overwrites every word it reads.
        const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

SHA256::Digest SHA256::hash(std::span<const std::uint8_t> data) {
    return digest<8>(data,
                     {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
                      0x5be0cd19},
                     sha256Compress);
}

SHA256::Digest SHA256::hash(std::string_view s) { return hash(bytesOf(s)); }

std::string SHA256::shortID(std::string_view s) {
    // Held in a local because the span passed on points into it.
    const Digest d = hash(s);
    return hex::lower(std::span<const std::uint8_t>(d.data(), 8));
}

// Tops up the unfinished block first, then compresses whole blocks straight from the input and
// keeps the rest. Adding 100 bytes compresses 64 and keeps 36; adding 30 more takes 28 to fill the
// block, compresses it and keeps 2.
void SHA256::Stream::add(std::span<const std::uint8_t> data) {
    // Counted before the early return below, since finish() needs the total of every piece.
    length_ += data.size();
    std::size_t i = 0;
    if (filled_ > 0) {
        const std::size_t take = std::min(data.size(), block_.size() - filled_);
        std::memcpy(block_.data() + filled_, data.data(), take);
        filled_ += take;
        i = take;
        // Still short of a block, so all the input has been taken and nothing may be compressed
        // yet.
        if (filled_ < block_.size()) return;
        sha256Compress(state_, block_.data());
        filled_ = 0;
    }
    for (; i + 64 <= data.size(); i += 64) sha256Compress(state_, data.data() + i);
    // At most 63 bytes remain, so filled_ stays below 64 between calls; finish() needs that to
    // have room for the 0x80 byte.
    std::memcpy(block_.data(), data.data() + i, data.size() - i);
    filled_ = data.size() - i;
}

void SHA256::Stream::add(std::string_view s) { add(bytesOf(s)); }

SHA256::Digest SHA256::Stream::finish() {
    // Pads as digest() does, but takes the left-over bytes from block_ and the length from
    // length_. The padding is compressed into state_ itself and nothing is reset, which is why the
    // stream cannot go on afterwards.
    std::uint8_t tail[128] = {};
    std::memcpy(tail, block_.data(), filled_);
    tail[filled_] = 0x80;
    const std::size_t tailSize = filled_ < 56 ? 64 : 128;
    const std::uint64_t bits = length_ * 8;
    for (int k = 0; k < 8; ++k) tail[tailSize - 1 - k] = static_cast<std::uint8_t>(bits >> (8 * k));
    for (std::size_t i = 0; i < tailSize; i += 64) sha256Compress(state_, tail + i);
    Digest out{};
    for (std::size_t w = 0; w < 8; ++w) storeBE(out.data() + 4 * w, state_[w]);
    return out;
}

SHA1::Digest SHA1::hash(std::span<const std::uint8_t> data) {
    return digest<5>(data, {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}, sha1Compress);
}

SHA1::Digest SHA1::hash(std::string_view s) { return hash(bytesOf(s)); }

}  // namespace panelwick
