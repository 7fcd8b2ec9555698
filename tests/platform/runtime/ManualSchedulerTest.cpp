/*
 * Pins down the order and timing of a scheduler that a test drives by hand. Posted work waits for
 * runPending() or advance(), and timers wait for advance(), which steps the clock from one due
 * time to the next. A timer lives no longer than its handle, so the tests keep handles in
 * variables even where they never read them.
 */
#include "support/ManualScheduler.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace panelwick {
namespace {

using test::ManualScheduler;

TEST(ManualScheduler, PostsRunOnlyWhenAskedAndInOrder) {
    ManualScheduler scheduler;
    std::string seen;
    scheduler.post([&] {
        seen += "a";
        scheduler.post([&] { seen += "c"; });
    });
    scheduler.post([&] { seen += "b"; });
    EXPECT_EQ(seen, "");
    EXPECT_EQ(scheduler.pendingPosts(), 2u);
    // Work posted while the queue is being run still belongs to this call, but goes to the back:
    // "a" posts "c", which then runs after "b".
    scheduler.runPending();
    EXPECT_EQ(seen, "abc");
    scheduler.post([&] { seen += "d"; });
    // Advancing by nothing still runs what was posted.
    scheduler.advance(0ms);
    EXPECT_EQ(seen, "abcd");
}

TEST(ManualScheduler, TimersFireInDueOrderWithTheClockAtTheirDueTime) {
    ManualScheduler scheduler;
    std::vector<std::pair<std::string, Scheduler::Duration>> fired;
    auto record = [&](std::string name) {
        // The name is copied, because the parameter is gone by the time the timer fires.
        return [&, name] { fired.emplace_back(name, scheduler.elapsed()); };
    };
    auto late = scheduler.after(300ms, record("late"));
    auto tick = scheduler.every(100ms, record("tick"));
    auto early = scheduler.after(50ms, record("early"));
    auto tie = scheduler.after(100ms, record("tie"));  // armed after the tick: fires after it

    scheduler.advance(99ms);
    // At 99 ms only the timer due at 50 ms has fired.
    ASSERT_EQ(fired.size(), 1u);
    scheduler.advance(211ms);  // to 310 ms; at 300 ms the re-armed tick comes after "late"
    using Row = std::pair<std::string, Scheduler::Duration>;
    // Timers due together fire in the order they were armed. At 100 ms the tick is the older one;
    // at 300 ms "late", armed at 0, comes before the tick armed again at 200 ms.
    EXPECT_EQ(fired, (std::vector<Row>{{"early", 50ms}, {"tick", 100ms}, {"tie", 100ms}, {"tick", 200ms},
                                       {"late", 300ms}, {"tick", 300ms}}));
    EXPECT_EQ(scheduler.elapsed(), 310ms);
    EXPECT_EQ(scheduler.activeTimers(), 1u);  // only the repeating one is left
}

TEST(ManualScheduler, ClocksFollowAdvanceAndWallShifts) {
    ManualScheduler scheduler(Scheduler::WallTime(std::chrono::seconds(1000)));
    auto mono = scheduler.monotonic();
    scheduler.advance(4s);
    EXPECT_EQ(scheduler.now(), Scheduler::WallTime(std::chrono::seconds(1004)));
    EXPECT_EQ(scheduler.monotonic() - mono, 4s);
    scheduler.shiftWallClock(-1h);  // the user sets the clock back: intervals do not notice
    // The wall clock went from 1000 to 1004 seconds and then back by 3600, while the monotonic
    // clock still shows the 4 seconds.
    EXPECT_EQ(scheduler.now(), Scheduler::WallTime(std::chrono::seconds(1004 - 3600)));
    EXPECT_EQ(scheduler.monotonic() - mono, 4s);
}

TEST(ManualScheduler, HandlesCancelWhenDroppedEvenFromInsideTheirWork) {
    ManualScheduler scheduler;
    int ticks = 0;
    int oneShot = 0;
    // The optional lets the callback destroy the handle of the very timer that is running it.
    std::optional<TimerHandle> repeating = scheduler.every(1s, [&] {
        if (++ticks == 2) repeating.reset();
    });
    { auto dropped = scheduler.after(1s, [&] { ++oneShot; }); }
    auto cancelled = scheduler.after(1s, [&] { ++oneShot; });
    cancelled.cancel();
    // Long enough for ten ticks, so the count of two shows that the timer stopped itself.
    scheduler.advance(10s);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(oneShot, 0);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
}

TEST(ManualScheduler, WorkPostedByATimerRunsBeforeTheNextTimer) {
    ManualScheduler scheduler;
    std::string seen;
    auto first = scheduler.after(1s, [&] {
        seen += "1";
        scheduler.post([&] { seen += "p"; });
    });
    auto second = scheduler.after(2s, [&] { seen += "2"; });
    // A single advance covers both timers, yet the post made at 1 s runs before the timer due at 2
    // s.
    scheduler.advance(3s);
    EXPECT_EQ(seen, "1p2");
}

TEST(ManualScheduler, TimerArmedByATimerFiresWithinTheSameAdvance) {
    ManualScheduler scheduler;
    std::vector<Scheduler::Duration> at;
    // Declared outside the callback, or the inner timer would be cancelled as soon as the callback
    // returned.
    TimerHandle follow;
    auto first = scheduler.after(1s, [&] {
        at.push_back(scheduler.elapsed());
        follow = scheduler.after(1s, [&] { at.push_back(scheduler.elapsed()); });
    });
    scheduler.advance(5s);
    EXPECT_EQ(at, (std::vector<Scheduler::Duration>{1s, 2s}));
    EXPECT_FALSE(follow.active());
}

TEST(ManualScheduler, HandleOutlivingTheSchedulerIsHarmless) {
    TimerHandle handle;
    {
        ManualScheduler scheduler;
        // The handle outlives the scheduler, so both asking it and destroying it later must work
        // without the scheduler.
        handle = scheduler.every(1s, [] {});
        EXPECT_TRUE(handle.active());
    }
    EXPECT_FALSE(handle.active());
}

}  // namespace
}  // namespace panelwick
