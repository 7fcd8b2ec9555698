/*
 * Fills byte spans from OpenSSL's RAND_bytes, and ends the process when that fails, since fill()
 * has no way to report it.
 */
#include "platform/pairing/SystemRandom.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

namespace panelwick {

namespace {
class SystemRandom final : public RandomSource {
public:
    void fill(std::span<std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            // RAND_bytes takes an int count, so a span longer than INT_MAX is filled in several
            // calls.
            const std::size_t n = std::min<std::size_t>(bytes.size(), INT_MAX);
            if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
                std::fputs("The system's random-number generator failed.\n", stderr);
                std::abort();
            }
            bytes = bytes.subspan(n);
        }
    }
};
}  // namespace

std::unique_ptr<RandomSource> makeLinuxRandomSource() { return std::make_unique<SystemRandom>(); }

}  // namespace panelwick
