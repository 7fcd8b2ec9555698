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
};

struct SHA1 {
    using Digest = std::array<std::uint8_t, 20>;
    static Digest hash(std::span<const std::uint8_t>);
    static Digest hash(std::string_view);
};

}  // namespace panelwick
