#include <gtest/gtest.h>

#include <map>

#include "core/base/Random.hpp"
#include "support/ScriptedRandom.hpp"

namespace panelwick {
namespace {

using test::ScriptedRandom;

TEST(RandomUniform, RejectsOnlyTheBiasedTopOfTheRange) {
    struct Case {
        std::uint32_t max;
        std::vector<std::uint32_t> draws;
        std::uint32_t result;
    };
    const Case cases[] = {
        {0, {0xffffffffu}, 0},                          // 2^32 values: nothing to reject
        {0xffffffffu, {0xffffffffu}, 0xffffffffu},
        {999999, {4293999999u}, 999999},                // largest accepted draw
        {999999, {4294000000u, 5}, 5},                  // smallest rejected draw
        {999999, {0xffffffffu, 0xffffffffu, 1234567}, 234567},
        {2, {0xffffffffu, 0xfffffffeu}, 2},  // 2^32 - 1 is a multiple of 3: only it is rejected
        {255, {0x12345678u}, 0x78},
    };
    for (const Case& c : cases) {
        ScriptedRandom random;
        for (auto d : c.draws) random.addWord(d);
        EXPECT_EQ(random::uniform(random, c.max), c.result) << c.max;
        EXPECT_EQ(random.left(), 0u) << c.max;
    }
}

}  // namespace
}  // namespace panelwick
