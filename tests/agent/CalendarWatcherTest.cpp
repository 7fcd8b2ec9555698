/*
 * Pins down which links join() turns away before trying to open them, and that a started watcher
 * with no events offers nothing next.
 */
#include <gtest/gtest.h>

#include "agent/CalendarWatcher.hpp"

namespace panelwick {
namespace {

TEST(CalendarWatcher, JoinsOnlyMeetingLinks) {
    CalendarWatcher calendar;
    EXPECT_EQ(calendar.join("https://example.com/meeting"), "refused: not a meeting link");
    // Differs from the accepted link below by its scheme alone.
    EXPECT_EQ(calendar.join("http://teams.microsoft.com/l/meetup-join/abc"), "refused: not a meeting link");
    EXPECT_EQ(calendar.join("https://teams.microsoft.com/l/meetup-join/abc"), "failed");
    calendar.setEnabled(true);
    calendar.begin();
    EXPECT_EQ(calendar.next(), std::nullopt);
}

}  // namespace
}  // namespace panelwick
