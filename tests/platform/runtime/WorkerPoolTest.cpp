/*
 * Runs the real worker pool with a real scheduler on an asio context, then the manual queue that
 * stands in for it in tests. Work goes to a queue as one callable, optionally with a second that
 * takes its result. The first runs on a worker, the second comes back through the scheduler, so a
 * test sees results only while it turns the context. Counters changed in the second step are
 * therefore plain ints, while those shared by workers are atomic.
 */
#include "platform/runtime/WorkerPool.hpp"

#include <asio.hpp>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/Scheduler.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkQueue.hpp"

using namespace std::chrono_literals;

namespace panelwick {
namespace {

using test::ManualScheduler;
using test::ManualWorkQueue;

// The fields depend on one another in this order: the scheduler uses the context and the pool uses
// the scheduler. Destruction runs backwards, so the pool goes first, while both are still there.
struct LinuxWorkerPool : ::testing::Test {
    asio::io_context context;
    std::unique_ptr<Scheduler> scheduler = makeLinuxScheduler(context);
    std::unique_ptr<WorkerPool> pool = makeLinuxWorkerPool(*scheduler, 4);

    // Runs the main loop until `done` holds, for two seconds at most.
    template <class Pred>
    bool runUntil(Pred done) {
        context.restart();  // the last guard's end stopped it
        // Without the guard, run_for would return at once whenever no handler is pending, and the
        // context would stay stopped while a worker was still busy.
        auto guard = asio::make_work_guard(context);
        auto limit = std::chrono::steady_clock::now() + 2s;
        while (!done() && std::chrono::steady_clock::now() < limit) context.run_for(5ms);
        return done();
    }
};

TEST_F(LinuxWorkerPool, WorkRunsOffTheMainThreadAndItsResultComesBackToIt) {
    auto mainThread = std::this_thread::get_id();
    std::thread::id workThread, doneThread;
    std::optional<std::string> result;
    auto queue = pool->serialQueue();
    queue->run(
        [&] {
            workThread = std::this_thread::get_id();
            return std::string("sampled");
        },
        [&](std::string text) {
            doneThread = std::this_thread::get_id();
            result = text;
        });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "sampled");
    EXPECT_NE(workThread, mainThread);
    EXPECT_EQ(doneThread, mainThread);
}

TEST_F(LinuxWorkerPool, SerialQueueRunsItemsOneAtATimeInOrder) {
    auto queue = pool->serialQueue();
    std::vector<int> ran;  // touched only by the queue's items, one at a time
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int finished = 0;
    for (int i = 0; i < 20; ++i) {
        queue->run(
            [&, i] {
                // fetch_add returns the count before the addition, so anything but 0 means another
                // item is still between the two counter lines. The sleep widens that gap enough
                // for an overlap to show.
                if (inside.fetch_add(1) != 0) overlapped = true;
                std::this_thread::sleep_for(1ms);
                ran.push_back(i);
                inside.fetch_sub(1);
            },
            [&] { ++finished; });
    }
    ASSERT_TRUE(runUntil([&] { return finished == 20; }));
    EXPECT_FALSE(overlapped);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(ran, expected);
}

TEST_F(LinuxWorkerPool, SharedQueueRunsItemsSideBySide) {
    // Each item waits until both have started: only side-by-side running finishes them.
    std::atomic<int> started{0};
    int finished = 0;
    for (int i = 0; i < 2; ++i) {
        pool->sharedQueue().run(
            [&] {
                started.fetch_add(1);
                // The limit keeps a queue that runs items one by one from hanging the test: the
                // first item would then return 1, and finished could not reach 2.
                auto limit = std::chrono::steady_clock::now() + 2s;
                while (started.load() < 2 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
                return started.load();
            },
            [&](int seen) {
                if (seen == 2) ++finished;
            });
    }
    EXPECT_TRUE(runUntil([&] { return finished == 2; }));
}

TEST_F(LinuxWorkerPool, DestroyingThePoolFinishesRunningWorkAndDropsTheRest) {
    auto queue = pool->serialQueue();
    std::atomic<bool> firstStarted{false}, firstFinished{false};
    std::atomic<int> laterRan{0};
    queue->run([&] {
        firstStarted = true;
        std::this_thread::sleep_for(50ms);
        firstFinished = true;
    });
    // These five wait behind the sleeping item in the same serial queue, so none can have begun
    // when the pool is destroyed.
    for (int i = 0; i < 5; ++i) queue->run([&] { ++laterRan; });
    while (!firstStarted) std::this_thread::yield();
    pool.reset();
    EXPECT_TRUE(firstFinished);
    EXPECT_EQ(laterRan, 0);
    queue->run([&] { ++laterRan; });  // a queue that outlived its pool runs nothing
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(laterRan, 0);
}

// The process's threads, this one included.
std::size_t threadCount() {
    std::size_t n = 0;
    // The kernel keeps one directory per thread there, and each adds 1 to the count.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
    return n;
}

TEST_F(LinuxWorkerPool, ThreadsStartWithWorkAndEndWhenIdle) {
    const auto before = threadCount();
    pool = makeLinuxWorkerPool(*scheduler, 4, 100ms);
    EXPECT_EQ(threadCount(), before);  // none until there is work
    int finished = 0;
    auto queue = pool->serialQueue();
    for (int round = 0; round < 2; ++round) {
        queue->run([] { std::this_thread::sleep_for(5ms); }, [&] { ++finished; });
        pool->sharedQueue().run([] {}, [&] { ++finished; });
        // Both items of each round must report back: 2 in the first round, 4 in total after the
        // second.
        ASSERT_TRUE(runUntil([&] { return finished == 2 * (round + 1); })) << finished;
        // The 100ms idle life leaves the workers alive long enough to be counted here. Two items
        // were handed over, so at most two threads are expected.
        EXPECT_GT(threadCount(), before);
        EXPECT_LE(threadCount(), before + 2);
        // Past the idle life every worker has ended; the next round starts them again.
        ASSERT_TRUE(runUntil([&] { return threadCount() == before; }));
    }
}

TEST(ManualWorkQueue, ImmediateModeRunsWorkAtOnceAndResultsOnTheNextTurn) {
    ManualScheduler scheduler;
    ManualWorkQueue queue(scheduler);
    bool worked = false;
    int result = 0;
    queue.run(
        [&] {
            worked = true;
            return 7;
        },
        [&](int value) { result = value; });
    EXPECT_TRUE(worked);
    EXPECT_EQ(result, 0);
    scheduler.runPending();
    EXPECT_EQ(result, 7);
}

TEST(ManualWorkQueue, SteppedModeRunsOneItemPerStep) {
    ManualScheduler scheduler;
    ManualWorkQueue queue(scheduler, ManualWorkQueue::Mode::stepped);
    std::string seen;
    queue.run([&] { seen += "a"; }, [&] { seen += "A"; });
    queue.run([&] { seen += "b"; });
    EXPECT_EQ(queue.waiting(), 2u);
    // Only the first item's work runs in this step; its "A" waits for runPending. The text goes
    // from "a" to "aA", and runAll then adds "b".
    EXPECT_TRUE(queue.runNext());
    scheduler.runPending();
    EXPECT_EQ(seen, "aA");
    queue.runAll();
    EXPECT_FALSE(queue.runNext());
    EXPECT_EQ(seen, "aAb");
    EXPECT_EQ(queue.submitted(), 2u);
}

}  // namespace
}  // namespace panelwick
