#include <gtest/gtest.h>

#include "agent/meeting/TeamsControl.hpp"

namespace panelwick {
namespace {

TEST(TeamsControl, AnswersAsWhenTheMeetingAppIsAbsent) {
    TeamsControl teams;
    EXPECT_EQ(teams.perform(MeetingCommand::mute), "no meeting app set");
    teams.setEnabled(true);
    teams.tick();
    EXPECT_EQ(teams.perform(MeetingCommand::reactWow), "Teams is not running");
    EXPECT_EQ(teams.view(), std::nullopt);
    int calls = 0;
    teams.listButtons([&](std::string text) {
        ++calls;
        EXPECT_EQ(text, "Teams is not running.");
    });
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace panelwick
