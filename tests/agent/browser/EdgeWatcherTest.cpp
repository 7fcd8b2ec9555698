#include <gtest/gtest.h>

#include "agent/browser/EdgeWatcher.hpp"

namespace panelwick {
namespace {

TEST(EdgeWatcher, ADifferentConfiguredListTellsOnce) {
    EdgeWatcher edge;
    int changes = 0;
    edge.onChange = [&] { ++changes; };
    const std::vector<EdgeProfile> profiles = {{"Default", "Work", "#aabbcc"}, {"Profile 1", "Home", std::nullopt}};
    edge.setConfigured(profiles);
    edge.setConfigured(profiles);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edge.configured(), profiles);
    edge.setConfigured({});
    EXPECT_EQ(changes, 2);
}

TEST(EdgeWatcher, StartsOnAutoWithNoBrowser) {
    EdgeWatcher edge;
    EXPECT_EQ(edge.setting(), "auto");
    edge.start();
    EXPECT_EQ(edge.browser(), std::nullopt);
    EXPECT_TRUE(edge.found().empty());
    EXPECT_EQ(edge.open({"Default", "Work", std::nullopt}), "no browser");
}

}  // namespace
}  // namespace panelwick
