// Random numbers for Core: Core draws no randomness itself, its callers hand it a source.
#pragma once

#include <cstdint>
#include <span>

namespace panelwick {

// A source of uniformly distributed random bytes. The agent passes the operating
// system's cryptographically secure generator; tests pass scripted bytes.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills every byte of the buffer. Never returns with the buffer unfilled: a source
    // that cannot deliver (the system generator failing) must end the process instead.
    virtual void fill(std::span<std::uint8_t>) = 0;
};

namespace random {
// A whole number drawn uniformly from 0 to `max` inclusive, by rejection sampling of
// 32-bit draws (no modulo bias). Consumes four bytes per draw, at least one draw.
std::uint32_t uniform(RandomSource&, std::uint32_t max);
}  // namespace random

}  // namespace panelwick
