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

TEST(Volume, ChannelsAverageToARoundedLevelAndBack) {
    constexpr std::uint32_t normal = 65536;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> channels;
        std::optional<int> level;
    };
    const Case cases[] = {
        {"full", {65536, 65536}, 100},
        {"silent", {0}, 0},
        {"40 %", {26214, 26214}, 40},
        {"one side", {65536, 0}, 50},
        {"49.499 %", {32440}, 49},
        {"49.501 %", {32441}, 50},
        {"turned up past full shows full", {98304}, 100},
        {"just past full", {65536 + 400}, 100},
        {"past full on one side only", {98304, 0}, 75},
        {"the sound server's maximum", {0xFFFFFFFFu}, 100},
        {"no channels", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(volume::level(c.channels, normal), c.level) << c.name;
    EXPECT_EQ(volume::level(std::vector<std::uint32_t>{1}, 0), std::nullopt);
    // Every level set reads back as itself.
    for (int level = 0; level <= 100; ++level) {
        const std::vector<std::uint32_t> channels(2, volume::channelVolume(level, normal));
        EXPECT_EQ(volume::level(channels, normal), level);
    }
}

}  // namespace
}  // namespace panelwick
