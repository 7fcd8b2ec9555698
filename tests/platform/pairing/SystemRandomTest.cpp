#include <gtest/gtest.h>

#include <array>
#include <set>

#include "platform/pairing/SystemRandom.hpp"

namespace panelwick {
namespace {

TEST(SystemRandom, FillsEveryByteAndNeverRepeats) {
    auto random = makeLinuxRandomSource();
    std::set<std::array<std::uint8_t, 16>> seen;
    for (int i = 0; i < 64; ++i) {
        std::array<std::uint8_t, 16> bytes{};
        random->fill(bytes);
        EXPECT_TRUE(seen.insert(bytes).second);
    }
    // Across 64 * 16 draws every byte value shows up with overwhelming likelihood at least
    // once in some position; a buffer left zero would not.
    std::set<std::uint8_t> values;
    for (const auto& b : seen) values.insert(b.begin(), b.end());
    EXPECT_GT(values.size(), 200u);
    std::array<std::uint8_t, 0> none{};
    random->fill(none);
}

}  // namespace
}  // namespace panelwick
