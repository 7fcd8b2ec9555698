#include <gtest/gtest.h>

#include "agent/apps/AppWatcher.hpp"

namespace panelwick {
namespace {

TEST(AppWatcher, IdleItKeepsTheBadgeListAndSeesNoApps) {
    AppWatcher apps;
    apps.start();
    apps.setBadgeBundleIDs({"com.microsoft.Outlook", "org.mozilla.Thunderbird"});
    EXPECT_EQ(apps.badgeBundleIDs(), (std::vector<std::string>{"com.microsoft.Outlook", "org.mozilla.Thunderbird"}));
    EXPECT_TRUE(apps.snapshot().empty());
}

}  // namespace
}  // namespace panelwick
