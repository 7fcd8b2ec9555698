#include <gtest/gtest.h>

#include "agent/system/SystemWatcher.hpp"

namespace panelwick {
namespace {

TEST(SystemWatcher, IdleItSendsNoSample) {
    SystemWatcher system;
    int samples = 0;
    system.onSample = [&](const SystemView&) { ++samples; };
    system.setEnabled(true);
    system.start();
    system.stop();
    EXPECT_TRUE(system.enabled());
    EXPECT_EQ(samples, 0);
}

}  // namespace
}  // namespace panelwick
