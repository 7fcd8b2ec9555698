/*
 * Checks how CalendarWatcher reads a calendar store, picks the next meeting and opens its link. A
 * reading starts at once on begin, every 30 seconds on the timer, and whenever the store reports a
 * change; the answer is turned into a next meeting, with onChange and note telling the outside.
 * The fake store answers at once, or holds the answer back until the test calls answer(), which
 * lets a test act while a reading is under way. The two tests at the end use convert and join
 * directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/calendar/CalendarWatcher.hpp"
#include "support/fakes/FakeCalendarStore.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/ManualScheduler.hpp"

namespace panelwick {
namespace {

using namespace std::chrono_literals;
using Attendee = CalendarEvent::Attendee;

const std::string teamsLink = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0";
const std::string zoomLink = "https://example.zoom.us/j/123456";

struct CalendarWatcherTest : ::testing::Test {
    test::ManualScheduler scheduler;
    test::FakeCalendarStore store;
    test::FakeWorkspace workspace;
    // Has to follow the scheduler, store and workspace, since it is built from them.
    CalendarWatcher calendar{scheduler, store, workspace};
    int changes = 0;
    std::vector<std::string> notes;

    CalendarWatcherTest() {
        calendar.onChange = [this] { ++changes; };
        calendar.note = [this](const std::string& n) { notes.push_back(n); };
    }
    void on() {
        // Enabled before begin, because begin makes its first reading straight away.
        calendar.setEnabled(true);
        calendar.begin();
    }
    void off() {
        // Disabled before stop, the same order as in on().
        calendar.setEnabled(false);
        calendar.stop();
    }
    // An event starting `in` from now, lasting an hour.
    CalendarEvent event(const std::string& title, std::chrono::seconds in) {
        // Counted from the manual clock, so the same call gives a later start once a test has
        // advanced the time.
        const auto start = scheduler.now() + in;
        return {.start = start, .end = start + 1h, .title = title};
    }
};

TEST_F(CalendarWatcherTest, ReadsTheWindowAtOnceAndEvery30Seconds) {
    // Set before on(), since the store answers during that call.
    store.reading.events = {event("Stand-up", 10min)};
    on();
    ASSERT_EQ(store.reads, 1);
    EXPECT_TRUE(store.watching);
    ASSERT_TRUE(calendar.next());
    EXPECT_EQ(calendar.next()->title, "Stand-up");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notes, std::vector<std::string>{"Calendar: 1 calendars on this computer; a next meeting is showing"});

    // The same answer again: no change, no note.
    scheduler.advance(30s);
    // The stored event is not rebuilt, so its start time is the same and the second reading really
    // equals the first.
    EXPECT_EQ(store.reads, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notes.size(), 1u);

    // A change in the calendar shows without waiting for the timer.
    store.reading.events = {event("Stand-up, moved", 20min)};
    store.change();
    // No time has passed since the second reading, so the third comes from the change alone.
    EXPECT_EQ(store.reads, 3);
    EXPECT_EQ(calendar.next()->title, "Stand-up, moved");
    EXPECT_EQ(changes, 2);
}

TEST_F(CalendarWatcherTest, EnableAndStopRules) {
    // Switched on twice: one timer, one watch.
    on();
    calendar.begin();
    scheduler.advance(30s);
    // A second timer would have made this 4.
    EXPECT_EQ(store.reads, 3);  // two begins read at once, then one timer

    store.reading.events = {event("Review", 1h)};
    scheduler.advance(30s);
    ASSERT_TRUE(calendar.next());
    const int before = changes;
    off();
    EXPECT_FALSE(store.watching);
    EXPECT_EQ(calendar.next(), std::nullopt);
    // Switching off takes away a meeting that was showing, so it tells once. The later stop() has
    // nothing to take away and stays silent.
    EXPECT_EQ(changes, before + 1);
    // Off: late timers and changes do nothing; stopping without a meeting calls no onChange.
    scheduler.advance(60s);
    store.change();
    // The fourth reading was the timer run before off(). Neither the 60 s nor the change adds one.
    EXPECT_EQ(store.reads, 4);
    calendar.stop();
    EXPECT_EQ(changes, before + 1);
}

TEST_F(CalendarWatcherTest, AReadingInFlightIsNotDoubledAndALateOneIsIgnored) {
    store.answerAtOnce = false;
    on();
    store.change();
    store.change();
    // Both changes arrive while the first reading is open, so neither starts another one yet.
    EXPECT_EQ(store.reads, 1);
    store.reading.events = {event("First", 5min)};
    // The two waiting changes are folded into a single new reading, which takes the count from 1
    // to 2 and not to 3.
    store.answer();
    // The changes during the reading give one more reading.
    EXPECT_EQ(store.reads, 2);
    store.reading.events = {event("Second", 5min)};
    store.answer();
    EXPECT_EQ(calendar.next()->title, "Second");
    // Switched off while a reading runs: its answer changes nothing.
    scheduler.advance(30s);
    off();
    // Taken after off(), because off() itself tells that "Second" is gone. What is tested is that
    // the late answer adds nothing more.
    const int before = changes;
    store.answer();
    EXPECT_EQ(calendar.next(), std::nullopt);
    EXPECT_EQ(changes, before);
}

TEST_F(CalendarWatcherTest, TheQueryWindowAndThePick) {
    const auto now = scheduler.now();
    // Started 13 hours ago and still running: in the window, and under way.
    CalendarEvent longOne{.start = now - 13h, .end = now + 1h, .title = "Workshop"};
    // The later event stands first, so picking the first in the list would give the wrong meeting.
    store.reading.events = {event("Later", 3h), longOne};
    on();
    // The fake keeps no request that it answers at once, which is why answerAtOnce is switched off
    // below to see the range.
    ASSERT_EQ(store.requests.size(), 0u);
    EXPECT_EQ(calendar.next()->title, "Workshop");
    scheduler.advance(30s);
    EXPECT_EQ(store.reads, 2);
    store.answerAtOnce = false;
    scheduler.advance(30s);
    ASSERT_EQ(store.requests.size(), 1u);
    // The range runs from 12 hours back to 24 hours ahead. Workshop began before its lower end but
    // is still going on, so a start outside the range must not rule a meeting out.
    EXPECT_EQ(store.requests[0].from, scheduler.now() - 12h);
    EXPECT_EQ(store.requests[0].to, scheduler.now() + 24h);
}

TEST_F(CalendarWatcherTest, NoServiceAndNoCalendars) {
    store.reading = {.reachable = false};
    on();
    EXPECT_EQ(notes, std::vector<std::string>{
                         "Calendar: the desktop's calendar service is not running, so the next meeting is not shown"});
    EXPECT_EQ(calendar.next(), std::nullopt);
    // Reachable without calendars is a case of its own, with another note than a service that does
    // not run.
    store.reading = {.reachable = true, .calendars = 0};
    scheduler.advance(30s);
    EXPECT_EQ(notes.back(), "Calendar: this computer has no calendars. Add your account in Settings \u2192 Online "
                            "Accounts with Calendar switched on (Outlook's own calendar cannot be read)");
    store.reading = {.reachable = true, .calendars = 3};
    scheduler.advance(30s);
    EXPECT_EQ(notes.back(), "Calendar: 3 calendars on this computer; nothing in the next 24 hours");
    EXPECT_EQ(notes.size(), 3u);
    // A note is not repeated after switching off and on again.
    off();
    on();
    // The last note is remembered across off() and on(), so the same answer gives no fourth note.
    EXPECT_EQ(notes.size(), 3u);
}

TEST(CalendarWatcherConvert, SkipsWhatCannotShowAndFindsTheLink) {
    // A fixed time keeps these checks independent of when they run.
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const CalendarEvent base{.start = start, .end = start + 1h, .title = "Sync"};
    // Each call changes a fresh copy of the base event, so one case cannot carry over into the
    // next.
    const auto with = [&](auto change) {
        CalendarEvent e = base;
        change(e);
        return CalendarWatcher::convert(e);
    };
    EXPECT_EQ(CalendarWatcher::convert(base), (UpcomingMeeting{.title = "Sync", .start = start, .end = start + 1h}));
    EXPECT_EQ(with([](auto& e) { e.allDay = true; }), std::nullopt);
    EXPECT_EQ(with([](auto& e) { e.cancelled = true; }), std::nullopt);
    EXPECT_EQ(with([](auto& e) { e.start.reset(); }), std::nullopt);
    EXPECT_EQ(with([](auto& e) { e.end.reset(); }), std::nullopt);
    // Declined by the user: skipped; declined by someone else: kept; only the first own entry counts.
    EXPECT_EQ(with([](auto& e) { e.attendees = {{.currentUser = true, .declined = true}}; }), std::nullopt);
    // The entry that declined is not the user's, and the user's own has not declined.
    EXPECT_NE(with([](auto& e) { e.attendees = {{.declined = true}, {.currentUser = true}}; }), std::nullopt);
    EXPECT_NE(with([](auto& e) { e.attendees = {{.currentUser = true}, {.currentUser = true, .declined = true}}; }),
              std::nullopt);
    // A missing title becomes an empty one; a missing start or end, in contrast, drops the event.
    EXPECT_EQ(with([](auto& e) { e.title.reset(); })->title, "");
    // The URL field is searched first, then the location, then the notes.
    EXPECT_EQ(with([&](auto& e) {
                  e.url = zoomLink;
                  e.notes = "Join: " + teamsLink;
              })->join,
              zoomLink);
    // "Room 4" holds no link, so the search goes on to the notes. The closing angle bracket must
    // not become part of the link.
    EXPECT_EQ(with([&](auto& e) {
                  e.location = "Room 4";
                  e.notes = "Join: <" + teamsLink + ">";
              })->join,
              teamsLink);
    // An ordinary web address is not taken as a join link, but the meeting itself is kept.
    EXPECT_EQ(with([](auto& e) { e.notes = "https://example.com/x"; })->join, std::nullopt);
}

TEST(CalendarWatcherJoin, OpensTheAppOnlyWhenItTakesTheLink) {
    test::FakeWorkspace workspace;
    test::ManualScheduler scheduler;
    test::FakeCalendarStore store;
    CalendarWatcher calendar(scheduler, store, workspace);
    EXPECT_EQ(calendar.join("https://example.com/meeting"), "refused: not a meeting link");
    // The host is a meeting service, but the scheme is http, so it is refused like a foreign
    // address.
    EXPECT_EQ(calendar.join("http://teams.microsoft.com/l/meetup-join/abc"), "refused: not a meeting link");
    EXPECT_TRUE(workspace.opened.empty());
    // Nothing takes web links: failed, nothing opened.
    EXPECT_EQ(calendar.join(teamsLink), "failed");
    EXPECT_TRUE(workspace.opened.empty());
    // No handler for msteams: the browser.
    workspace.schemeHandlers["https"] = "firefox-esr";
    EXPECT_EQ(calendar.join(teamsLink), "ok (browser)");
    workspace.schemeHandlers["msteams"] = "teams";
    EXPECT_EQ(calendar.join(teamsLink), "ok (Teams)");
    // The msteams handler does not affect a Zoom link, which still goes to the browser.
    EXPECT_EQ(calendar.join(zoomLink), "ok (browser)");
    workspace.openAccepted = false;
    EXPECT_EQ(calendar.join("https://meet.google.com/abc-defg-hij"), "failed");
    EXPECT_EQ(workspace.opened,
              (std::vector<std::string>{teamsLink, "msteams" + teamsLink.substr(5), zoomLink,
                                        "https://meet.google.com/abc-defg-hij"}));
}

}  // namespace
}  // namespace panelwick
