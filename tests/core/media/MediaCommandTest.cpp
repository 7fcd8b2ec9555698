#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/media/MediaCommand.hpp"

namespace panelwick {
namespace {

TEST(MediaCommands, WordsInOrderAndExact) {
    std::vector<std::string> words;
    for (MediaCommand c : MediaCommands::allCases()) {
        words.emplace_back(MediaCommands::rawValue(c));
        EXPECT_EQ(MediaCommands::fromRaw(MediaCommands::rawValue(c)), c);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"play_pause", "next", "previous"}));
    for (const char* w : {"", "PLAY_PAUSE", "playPause", "pause"})
        EXPECT_EQ(MediaCommands::fromRaw(w), std::nullopt) << w;
}

}  // namespace
}  // namespace panelwick
