// The program's own SHA-256 and SHA-1.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace panelwick {

struct SHA256 {
    using Digest = std::array<std::uint8_t, 32>;
    static Digest hash(std::span<const std::uint8_t>);
    static Digest hash(std::string_view);
    // The first 8 bytes of the digest as 16 lower-case hex characters: the short
    // identifiers of windows, recent documents, lights and artwork.
    static std::string shortID(std::string_view);

    // The same digest over data handed over in pieces, so large files need no buffer.
    class Stream {
    public:
        void add(std::span<const std::uint8_t>);
        void add(std::string_view);
        // The digest of everything added; the stream is spent afterwards.
        Digest finish();

    private:
        std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        std::array<std::uint8_t, 64> block_{};
        std::size_t filled_ = 0;
        std::uint64_t length_ = 0;
    };
};

struct SHA1 {
    using Digest = std::array<std::uint8_t, 20>;
    static Digest hash(std::span<const std::uint8_t>);
    static Digest hash(std::string_view);
};

}  // namespace panelwick
