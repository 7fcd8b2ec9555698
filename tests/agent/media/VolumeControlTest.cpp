#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/media/VolumeControl.hpp"
#include "support/fakes/FakeAudioOutput.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkerPool.hpp"

namespace panelwick {
namespace {

using namespace test;

using ::testing::ElementsAre;

TEST(VolumeControl, RefusesUnlessOnAndInRange) {
    VolumeControl volume;
    EXPECT_EQ(volume.set(50), "refused");
    volume.setEnabled(true);
    // The accepted range is 0 to 100 with both ends included: 0 and 100 are accepted further down,
    // while -1 and 101 sit just outside.
    EXPECT_EQ(volume.set(-1), "refused");
    EXPECT_EQ(volume.set(101), "refused");
    // No output to set: the level is not claimed.
    EXPECT_EQ(volume.set(50), "failed");
    EXPECT_EQ(volume.level(), std::nullopt);
}

TEST(VolumeControl, SwitchingOffWithoutALevelTellsNothing) {
    VolumeControl volume;
    int changes = 0;
    volume.onChange = [&] { ++changes; };
    volume.setEnabled(true);
    volume.setEnabled(false);
    volume.setEnabled(false);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(volume.enabled());
}

struct Rig {
    explicit Rig(ManualWorkQueue::Mode mode = ManualWorkQueue::Mode::immediate) : pool(scheduler, mode) {
        volume.onChange = [this] { ++changes; };
    }
    ManualWorkQueue& queue() { return *pool.serialQueues().at(0); }
    ManualScheduler scheduler;
    ManualWorkerPool pool;
    FakeAudioOutput output;
    // Declared after scheduler, pool and output because it is built from them; members are
    // constructed in declaration order and destroyed in reverse.
    VolumeControl volume{scheduler, pool, output};
    int changes = 0;
};

TEST(VolumeControl, ReadsWhenTheOutputChangesAndKeepsTheLastGoodLevel) {
    Rig rig;
    rig.output.value = 40;
    rig.volume.start();
    rig.scheduler.runPending();
    EXPECT_EQ(rig.output.reads, 0);  // off: changes read nothing
    rig.output.change(41);
    rig.scheduler.runPending();
    EXPECT_EQ(rig.output.reads, 0);
    rig.volume.setEnabled(true);
    rig.scheduler.runPending();
    EXPECT_EQ(rig.volume.level(), 41);
    EXPECT_EQ(rig.changes, 1);
    struct Step {
        std::optional<int> read;
        std::int64_t level;
        int changes;
    };
    const Step steps[] = {{41, 41, 1}, {42, 42, 2}, {std::nullopt, 42, 2}, {0, 0, 3}, {100, 100, 4}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.level);
        rig.output.change(s.read);
        rig.scheduler.runPending();
        EXPECT_EQ(rig.volume.level(), s.level);
        EXPECT_EQ(rig.changes, s.changes);
    }
    // Heard changes need no reading in between.
    const int reads = rig.output.reads;
    rig.scheduler.advance(VolumeControl::pollInterval * 5);
    EXPECT_EQ(rig.output.reads, reads);
    EXPECT_EQ(rig.scheduler.activeTimers(), 0u);
}

TEST(VolumeControl, ReadsEvery3SecondsWhileChangesGoUnheard) {
    Rig rig;
    rig.output.heard = false;
    rig.output.value = 40;
    rig.volume.start();
    rig.volume.setEnabled(true);
    rig.scheduler.runPending();
    EXPECT_EQ(rig.output.reads, 1);
    rig.output.value = 45;
    rig.scheduler.advance(VolumeControl::pollInterval);
    EXPECT_EQ(rig.output.reads, 2);
    EXPECT_EQ(rig.volume.level(), 45);
    // The sound server is heard again: the polling stops after the next read.
    rig.output.heard = true;
    rig.scheduler.advance(VolumeControl::pollInterval * 4);
    EXPECT_EQ(rig.output.reads, 3);
    // Off: nothing is read, heard or not.
    rig.output.heard = false;
    rig.output.change(50);
    rig.scheduler.runPending();
    rig.volume.setEnabled(false);
    const int reads = rig.output.reads;
    rig.scheduler.advance(VolumeControl::pollInterval * 3);
    EXPECT_EQ(rig.output.reads, reads);
}

TEST(VolumeControl, SetShowsTheLevelAtOnceThenReadsItBack) {
    Rig rig(ManualWorkQueue::Mode::stepped);
    rig.output.value = 30;
    rig.volume.setEnabled(true);
    rig.queue().runAll();
    rig.scheduler.runPending();
    ASSERT_EQ(rig.volume.level(), 30);
    rig.changes = 0;

    EXPECT_EQ(rig.volume.set(0), "ok");
    EXPECT_EQ(rig.volume.level(), 0);  // before the system has it
    EXPECT_EQ(rig.changes, 1);
    EXPECT_TRUE(rig.output.sets.empty());
    rig.queue().runAll();
    rig.scheduler.runPending();
    rig.queue().runAll();
    rig.scheduler.runPending();
    EXPECT_THAT(rig.output.sets, ElementsAre(0));
    EXPECT_EQ(rig.changes, 1);

    // The level shown already is set again; only a read that differs tells.
    rig.output.followSets = false;
    rig.output.value = 35;
    EXPECT_EQ(rig.volume.set(0), "ok");
    EXPECT_EQ(rig.changes, 1);
    rig.queue().runAll();
    rig.scheduler.runPending();
    rig.queue().runAll();
    rig.scheduler.runPending();
    EXPECT_THAT(rig.output.sets, ElementsAre(0, 0));
    EXPECT_EQ(rig.volume.level(), 35);  // the system's real volume wins
    EXPECT_EQ(rig.changes, 2);
    EXPECT_EQ(rig.volume.set(100), "ok");
}

TEST(VolumeControl, OneReadAtATimeAndSwitching) {
    Rig rig(ManualWorkQueue::Mode::stepped);
    rig.output.value = 50;
    rig.volume.start();
    rig.volume.setEnabled(true);
    EXPECT_EQ(rig.queue().waiting(), 1u);
    // On again, or a change heard, while a read is under way: one more read after it, no more.
    rig.volume.setEnabled(true);
    rig.output.change(55);
    rig.output.change(60);
    rig.scheduler.runPending();
    EXPECT_EQ(rig.queue().waiting(), 1u);
    rig.queue().runAll();
    rig.scheduler.runPending();
    EXPECT_EQ(rig.queue().waiting(), 1u);
    rig.queue().runAll();
    rig.scheduler.runPending();
    EXPECT_EQ(rig.queue().waiting(), 0u);
    EXPECT_EQ(rig.volume.level(), 60);

    // Off clears at once, with one change; off again tells nothing; set is refused.
    rig.changes = 0;
    rig.volume.setEnabled(false);
    rig.volume.setEnabled(false);
    EXPECT_EQ(rig.volume.level(), std::nullopt);
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.volume.set(20), "refused");
    EXPECT_EQ(rig.volume.level(), std::nullopt);
    rig.scheduler.advance(VolumeControl::pollInterval);
    EXPECT_EQ(rig.queue().waiting(), 0u);

    // On again reads at once, not only at the next tick.
    rig.volume.setEnabled(true);
    EXPECT_EQ(rig.queue().waiting(), 1u);
}

}  // namespace
}  // namespace panelwick
