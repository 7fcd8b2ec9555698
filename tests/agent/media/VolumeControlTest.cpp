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
    VolumeControl volume{scheduler, pool, output};
    int changes = 0;
};

TEST(VolumeControl, ReadsKeepTheLastGoodLevel) {
    Rig rig;
    rig.output.text = "40";
    rig.volume.start();
    rig.scheduler.runPending();
    EXPECT_EQ(rig.output.reads, 0);  // off: the ticks read nothing
    rig.volume.setEnabled(true);
    rig.scheduler.runPending();
    EXPECT_EQ(rig.volume.level(), 40);
    EXPECT_EQ(rig.changes, 1);
    struct Step {
        const char* text;
        std::int64_t level;
        int changes;
    };
    const Step steps[] = {
        {"40", 40, 1}, {"+41", 41, 2}, {"42%", 41, 2}, {"4 0", 41, 2}, {"101", 41, 2}, {"", 41, 2}, {"0", 0, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        rig.output.text = s.text;
        rig.scheduler.advance(VolumeControl::pollInterval);
        EXPECT_EQ(rig.volume.level(), s.level);
        EXPECT_EQ(rig.changes, s.changes);
    }
}

TEST(VolumeControl, SetShowsTheLevelAtOnceThenReadsItBack) {
    Rig rig(ManualWorkQueue::Mode::stepped);
    rig.output.text = "30";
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
    rig.output.text = "35";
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
    rig.output.text = "50";
    rig.volume.start();
    rig.volume.setEnabled(true);
    rig.volume.setEnabled(true);  // on again while a read is under way: still one
    rig.scheduler.advance(VolumeControl::pollInterval * 2);
    EXPECT_EQ(rig.queue().waiting(), 1u);
    rig.queue().runAll();
    rig.scheduler.runPending();
    EXPECT_EQ(rig.volume.level(), 50);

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
