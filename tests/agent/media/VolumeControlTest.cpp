#include <gtest/gtest.h>

#include "agent/media/VolumeControl.hpp"

namespace panelwick {
namespace {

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

}  // namespace
}  // namespace panelwick
