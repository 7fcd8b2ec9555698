#include "platform/runtime/Scheduler.hpp"

#include <algorithm>
#include <asio.hpp>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace panelwick {
namespace {

struct LinuxScheduler : ::testing::Test {
    asio::io_context context;
    std::unique_ptr<Scheduler> scheduler = makeLinuxScheduler(context);
};

TEST_F(LinuxScheduler, PostedWorkRunsInOrderOnTheContext) {
    std::vector<int> order;
    scheduler->post([&] { order.push_back(1); });
    scheduler->post([&] {
        order.push_back(2);
        scheduler->post([&] { order.push_back(4); });
    });
    scheduler->post([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    context.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(LinuxScheduler, PostFromAnotherThreadReachesTheMainThread) {
    std::thread::id ranOn;
    auto guard = asio::make_work_guard(context);
    std::thread worker([&] {
        scheduler->post([&] {
            ranOn = std::this_thread::get_id();
            guard.reset();
        });
    });
    context.run();
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(LinuxScheduler, OneShotTimerFiresOnceAfterItsDelay) {
    int fired = 0;
    auto start = scheduler->monotonic();
    Scheduler::MonotonicTime firedAt;
    auto handle = scheduler->after(30ms, [&] {
        ++fired;
        firedAt = scheduler->monotonic();
    });
    EXPECT_TRUE(handle.active());
    context.run_for(10s);  // returns once nothing is pending
    EXPECT_EQ(fired, 1);
    EXPECT_GE(firedAt - start, 30ms);
    EXPECT_FALSE(handle.active());
}

TEST_F(LinuxScheduler, RepeatingTimerRepeatsUntilItsHandleDies) {
    int ticks = 0;
    std::optional<TimerHandle> handle = scheduler->every(10ms, [&] {
        if (++ticks == 3) handle.reset();  // dropping the handle from inside its own tick
    });
    context.run_for(10s);  // returns once nothing is pending: the dropped timer holds nothing
    EXPECT_EQ(ticks, 3);
}

// Repeating timers made at different moments tick together on a shared grid, so the agent
// wakes once for both; neither ticks before one interval has passed. "Together" is the same
// wake-up, not a time window: a marker posted from a tick runs after every handler that was
// ready with it, so ticks that see the same count of markers were ready at once. A loaded
// machine delays a wake-up but does not split ticks that fall due together.
TEST_F(LinuxScheduler, RepeatingTimersShareTheirTicks) {
    struct Tick {
        Scheduler::MonotonicTime at;
        int wake;
    };
    std::vector<Tick> fast, slow;
    int wake = 0;
    bool marked = false;
    const auto tick = [&](std::vector<Tick>& ticks) {
        ticks.push_back({scheduler->monotonic(), wake});
        if (marked) return;
        marked = true;
        scheduler->post([&] {
            ++wake;
            marked = false;
        });
    };
    const auto fastMade = scheduler->monotonic();
    auto a = scheduler->every(100ms, [&] { tick(fast); });
    context.run_for(30ms);
    const auto slowMade = scheduler->monotonic();
    auto b = scheduler->every(200ms, [&] { tick(slow); });
    while (slow.size() < 3 && context.run_one_for(10s) > 0) {
    }
    ASSERT_EQ(slow.size(), 3u);
    // The rest of the last wake-up: the fast tick may come after the slow one in it.
    while (wake == slow.back().wake && context.run_one_for(10s) > 0) {
    }
    EXPECT_GE(fast.front().at - fastMade, 100ms);
    EXPECT_GE(slow.front().at - slowMade, 200ms);
    for (const auto& each : slow) {
        SCOPED_TRACE((each.at - slowMade).count());
        EXPECT_TRUE(std::any_of(fast.begin(), fast.end(), [&](const Tick& other) { return other.wake == each.wake; }));
    }
}

TEST_F(LinuxScheduler, DroppedOrCancelledHandlesNeverFire) {
    int fired = 0;
    { auto dropped = scheduler->after(5ms, [&] { ++fired; }); }
    auto cancelled = scheduler->every(5ms, [&] { ++fired; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.active());
    auto replaced = scheduler->after(5ms, [&] { ++fired; });
    replaced = scheduler->after(5ms, [&] { fired += 100; });  // assignment cancels the first
    context.run_for(10s);  // returns once nothing is pending
    EXPECT_EQ(fired, 100);
}

TEST_F(LinuxScheduler, HandleMayOutliveTheContext) {
    TimerHandle handle;
    {
        asio::io_context shortLived;
        auto other = makeLinuxScheduler(shortLived);
        handle = other->every(1h, [] {});
        EXPECT_TRUE(handle.active());
    }
    EXPECT_FALSE(handle.active());
    handle.cancel();
}

TEST_F(LinuxScheduler, ClocksMoveForward) {
    auto wall = scheduler->now();
    auto mono = scheduler->monotonic();
    std::this_thread::sleep_for(2ms);
    EXPECT_GT(scheduler->monotonic(), mono);
    EXPECT_GE(scheduler->now(), wall);
    EXPECT_GT(scheduler->now().time_since_epoch(), std::chrono::hours(24 * 365 * 50));
}

}  // namespace
}  // namespace panelwick
