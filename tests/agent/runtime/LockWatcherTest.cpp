/*
 * Drives LockWatcher through a fake lock source and checks its locked flag, its change callback
 * and its notes. A test sets what the fake reports, builds the watcher on it, attaches callbacks,
 * calls start() and then sends events. The fake hands an event over before send() returns, so
 * results can be checked on the next line. The fake's read and watch counters show whether the
 * watcher turned to the session at all.
 */
#include <gtest/gtest.h>

#include <optional>

#include "agent/runtime/LockWatcher.hpp"
#include "support/fakes/FakeLockSource.hpp"

namespace panelwick {
namespace {

using Event = LockSource::Event;
using State = LockSource::Reading::State;

// Construction alone neither reads nor subscribes, and the flag is true until start() has a
// reading. Taking over that first reading is silent: for an unlocked session the flag goes from
// true to false while changes stays 0.
TEST(LockWatcher, LockedUntilStartedThenSilentlyWhatTheSessionSays) {
    struct Case {
        const char* name;
        State reading;
        bool locked;
    };
    const Case cases[] = {
        {"unlocked session", State::unlocked, false},
        {"locked session", State::locked, true},
        {"no session at all", State::noSession, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::FakeLockSource source;
        source.setState(k.reading, "no login session for this process");
        LockWatcher watcher(source);
        int changes = 0;
        watcher.onChange = [&] { ++changes; };
        EXPECT_TRUE(watcher.isLocked());
        EXPECT_EQ(source.reads, 0);
        EXPECT_EQ(source.watches, 0);
        watcher.start();
        EXPECT_EQ(watcher.isLocked(), k.locked);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(source.reads, 1);
        EXPECT_EQ(source.watches, 1);
    }
}

TEST(LockWatcher, FollowsEventsWithOneChangePerRealChange) {
    struct Step {
        // Empty leaves the fake at its last state. In the first case the session says unlocked
        // throughout, yet both events leave the flag true, so it cannot come from a reading.
        std::optional<State> reading;  // what the session says from this step on
        Event event;
        bool locked;
        // Counted from the start of the case, not per step. The reading taken by start() adds
        // nothing, so a session that starts locked and then sleeps stays at 0.
        int changes;  // onChange calls so far
    };
    struct Case {
        const char* name;
        State start;
        std::vector<Step> steps;
    };
    // The rows pin two groups of events. locked, sleeping and inactive set the flag whatever the
    // session says; unlocked, awake, active and changed take over the current reading, so an
    // unlock notice alone cannot clear the flag.
    const std::vector<Case> cases = {
        {"lock then display sleep: one change",
         State::unlocked,
         {{std::nullopt, Event::locked, true, 1}, {std::nullopt, Event::sleeping, true, 1}}},
        {"every locking event locks without asking",
         State::unlocked,
         {{std::nullopt, Event::inactive, true, 1}, {State::unlocked, Event::changed, false, 2},
          {State::unlocked, Event::sleeping, true, 3}, {State::unlocked, Event::awake, false, 4},
          {State::unlocked, Event::locked, true, 5}}},
        {"an unlock notice while the session still says locked stays locked",
         State::unlocked,
         {{State::locked, Event::locked, true, 1}, {std::nullopt, Event::unlocked, true, 1},
          {State::unlocked, Event::changed, false, 2}}},
        {"an unlock notice the session confirms unlocks",
         State::locked,
         {{State::unlocked, Event::unlocked, false, 1}}},
        {"waking while the screen is still locked changes nothing",
         State::locked,
         {{std::nullopt, Event::sleeping, true, 0}, {std::nullopt, Event::awake, true, 0}}},
        {"waking where sleep does not lock the screen unlocks once",
         State::unlocked,
         {{std::nullopt, Event::sleeping, true, 1}, {std::nullopt, Event::awake, false, 2},
          {std::nullopt, Event::awake, false, 2}}},
        {"switching user away locks, switching back reads again",
         State::unlocked,
         {{std::nullopt, Event::inactive, true, 1}, {State::locked, Event::active, true, 1},
          {State::unlocked, Event::active, false, 2}}},
        {"a changed reading in either direction",
         State::unlocked,
         {{State::locked, Event::changed, true, 1}, {State::locked, Event::changed, true, 1},
          {State::unlocked, Event::changed, false, 2}}},
        {"a session that vanishes counts as unlocked",
         State::locked,
         {{State::noSession, Event::changed, false, 1}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::FakeLockSource source;
        source.setState(k.start);
        LockWatcher watcher(source);
        int changes = 0;
        bool seenInCallback = false;
        // Asks the watcher from inside the callback, so a call made before the flag is stored
        // would record the old value.
        watcher.onChange = [&] {
            ++changes;
            seenInCallback = watcher.isLocked();
        };
        watcher.start();
        for (std::size_t i = 0; i < k.steps.size(); ++i) {
            const auto& s = k.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            // Must come before send(), because the watcher may read the session while it handles
            // the event.
            if (s.reading) source.setState(*s.reading);
            source.send(s.event);
            EXPECT_EQ(watcher.isLocked(), s.locked);
            EXPECT_EQ(changes, s.changes);
            // onChange comes after the flag has moved.
            if (changes > 0) {
                // Also holds on steps without a change: the flag has not moved since the last
                // callback, so the recorded value still matches.
                EXPECT_EQ(seenInCallback, watcher.isLocked());
            }
        }
    }
}

// start(), awake and changed each meet a session that cannot be read, but one line results. The
// reason in it is the text the source gave.
TEST(LockWatcher, NoSessionIsNotedOnce) {
    test::FakeLockSource source;
    source.setState(State::noSession, "no system bus (No such file or directory)");
    LockWatcher watcher(source);
    std::vector<std::string> notes;
    watcher.note = [&](const std::string& line) { notes.push_back(line); };
    watcher.start();
    source.send(Event::awake);
    source.send(Event::changed);
    EXPECT_FALSE(watcher.isLocked());
    EXPECT_EQ(notes, std::vector<std::string>{
                         "Screen lock: no system bus (No such file or directory); the screen counts as unlocked"});
}

TEST(LockWatcher, ASessionThatCanBeReadIsNeverNoted) {
    test::FakeLockSource source;
    LockWatcher watcher(source);
    int notes = 0;
    watcher.note = [&](const std::string&) { ++notes; };
    watcher.start();
    source.setState(State::locked);
    source.send(Event::changed);
    EXPECT_EQ(notes, 0);
}

// The source outlives the watcher here, so the watcher must detach when destroyed; otherwise an
// event would reach a dead object.
TEST(LockWatcher, EventsAfterTheWatcherIsGoneDoNothing) {
    test::FakeLockSource source;
    int changes = 0;
    {
        LockWatcher watcher(source);
        watcher.onChange = [&] { ++changes; };
        watcher.start();
    }
    // Taken after destruction, so the reading made by start() is not held against the events
    // below.
    const int reads = source.reads;
    source.send(Event::locked);
    source.send(Event::changed);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(source.reads, reads);
}

// With both callbacks unset, the missing session takes the path that would write a note, and the
// locked event the one that would report a change.
TEST(LockWatcher, WorksWithoutCallbacks) {
    test::FakeLockSource source;
    source.setState(State::noSession, "logind is not running");
    LockWatcher watcher(source);
    watcher.start();
    source.send(Event::locked);
    EXPECT_TRUE(watcher.isLocked());
}

}  // namespace
}  // namespace panelwick
