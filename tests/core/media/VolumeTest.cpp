/*
 * Checks the reading of a volume percent from text, and the conversion between percents and raw
 * channel levels, where a given normal level stands for 100.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/media/Volume.hpp"

namespace panelwick {
namespace {

TEST(Volume, ReadsOnlyWholeNumbersFrom0To100) {
    struct Case {
        const char* text;
        std::optional<int> want;
    };
    // Surrounding blanks, one plus sign and leading zeros are allowed. The last two numbers sit at
    // and beyond the 64-bit limit, so overflow must not wrap into range.
    const Case cases[] = {
        {"40", 40},      {"+40", 40},   {" 40\n", 40},  {"0", 0},         {"100", 100},   {"-0", 0},
        {"007", 7},      {"40%", {}},   {"4 0", {}},    {"101", {}},      {"", {}},       {"-1", {}},
        {"+", {}},       {"40.0", {}},  {"+-4", {}},    {"\xD9\xA4", {}},  // Arabic-Indic four
        {"9223372036854775807", {}},    {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(volume::parse(c.text), c.want) << c.text;
}

TEST(Volume, ChannelsAverageToARoundedPercentAndBack) {
    constexpr std::uint32_t normal = 65536;
    struct Case {
        std::vector<std::uint32_t> channels;
        const char* text;
    };
    // Levels above normal are reported as they are, here 150, though parse would refuse that text.
    // No channels, or a normal level of 0, give empty text instead of a division by zero.
    const Case cases[] = {
        {{65536, 65536}, "100"}, {{0}, "0"},       {{26214, 26214}, "40"},
        {{65536, 0}, "50"},      {{32440}, "49"},  {{32441}, "50"},  // 49.499 and 49.501
        {{98304}, "150"},        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(volume::percentText(c.channels, normal), c.text) << c.text;
    EXPECT_EQ(volume::percentText(std::vector<std::uint32_t>{1}, 0), "");
    // Every level set reads back as itself.
    for (int level = 0; level <= 100; ++level) {
        const std::vector<std::uint32_t> channels(2, volume::channelVolume(level, normal));
        EXPECT_EQ(volume::parse(volume::percentText(channels, normal)), level);
    }
}

}  // namespace
}  // namespace panelwick
