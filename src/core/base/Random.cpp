#include "core/base/Random.hpp"

#include <array>

namespace panelwick::random {

std::uint32_t uniform(RandomSource& source, std::uint32_t max) {
    constexpr std::uint64_t span32 = std::uint64_t{1} << 32;
    const std::uint64_t range = std::uint64_t{max} + 1;
    // The largest multiple of `range` that fits in 32 bits; draws at or above it
    // would favour the low results, so they are drawn again.
    const std::uint64_t limit = span32 - span32 % range;
    for (;;) {
        std::array<std::uint8_t, 4> b{};
        source.fill(b);
        const std::uint64_t v = (std::uint64_t{b[0]} << 24) | (std::uint64_t{b[1]} << 16) |
                                (std::uint64_t{b[2]} << 8) | std::uint64_t{b[3]};
        if (v < limit) return static_cast<std::uint32_t>(v % range);
    }
}

}  // namespace panelwick::random
