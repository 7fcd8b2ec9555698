#include <gtest/gtest.h>

#include "agent/calendar/CalendarWatcher.hpp"
#include "support/FakeWorkspace.hpp"

namespace panelwick {
namespace {

TEST(CalendarWatcher, JoinsOnlyMeetingLinks) {
    test::FakeWorkspace workspace;
    CalendarWatcher calendar(workspace);
    EXPECT_EQ(calendar.join("https://example.com/meeting"), "refused: not a meeting link");
    EXPECT_EQ(calendar.join("http://teams.microsoft.com/l/meetup-join/abc"), "refused: not a meeting link");
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_EQ(calendar.join("https://teams.microsoft.com/l/meetup-join/abc"), "ok (browser)");
    workspace.openAccepted = false;
    EXPECT_EQ(calendar.join("https://meet.google.com/abc-defg-hij"), "failed");
    EXPECT_EQ(workspace.opened, (std::vector<std::string>{"https://teams.microsoft.com/l/meetup-join/abc",
                                                          "https://meet.google.com/abc-defg-hij"}));
    calendar.setEnabled(true);
    calendar.begin();
    EXPECT_EQ(calendar.next(), std::nullopt);
}

}  // namespace
}  // namespace panelwick
