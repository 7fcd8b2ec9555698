#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/meeting/TeamsMeeting.hpp"

namespace panelwick {
namespace {

TEST(MeetingCommands, WordsInDeclarationOrderAndBack) {
    std::vector<std::string> words;
    for (MeetingCommand c : MeetingCommands::allCases()) {
        words.emplace_back(MeetingCommands::rawValue(c));
        EXPECT_EQ(MeetingCommands::fromRaw(MeetingCommands::rawValue(c)), c);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"mute", "camera", "hand", "blur", "leave",
                                               "react_like", "react_love", "react_applause",
                                               "react_laugh", "react_wow"}));
}

TEST(MeetingCommands, FromRawIsExact) {
    for (const char* w : {"", "Mute", "react-like", "reactLike", "mute "})
        EXPECT_EQ(MeetingCommands::fromRaw(w), std::nullopt) << w;
}

}  // namespace
}  // namespace panelwick
