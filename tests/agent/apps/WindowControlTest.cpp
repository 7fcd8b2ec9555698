#include <gtest/gtest.h>

#include "agent/apps/WindowControl.hpp"
#include "support/FakeAccessibility.hpp"
#include "support/FakeWorkspace.hpp"

namespace panelwick {
namespace {

TEST(WindowControl, RunningIsTheFirstInstanceNotTerminated) {
    test::FakeAccessibility ax;
    test::FakeWorkspace workspace;
    WindowControl windows(ax, workspace);
    workspace.running = {
        {.pid = 10, .bundleID = "org.gnome.Terminal", .terminated = true},
        {.pid = 11, .bundleID = "org.mozilla.firefox"},
        {.pid = 12, .bundleID = "org.gnome.Terminal"},
        {.pid = 13, .bundleID = "org.gnome.Terminal"},
    };
    ASSERT_TRUE(windows.running("org.gnome.Terminal"));
    EXPECT_EQ(windows.running("org.gnome.Terminal")->pid, 12);
    EXPECT_EQ(windows.running("org.gnome.Nautilus"), std::nullopt);
}

TEST(WindowControl, ListingReplacesTheCacheAndFlagsDefaultToFalse) {
    test::FakeAccessibility ax;
    test::FakeWorkspace workspace;
    WindowControl windows(ax, workspace);
    windows.windows = {{.id = "0123456789abcdef", .bundleID = "org.gnome.Terminal", .title = "~"}};
    windows.elements = {{"0123456789abcdef", AXElement{7}}};
    EXPECT_TRUE(windows.list("org.gnome.Terminal").empty());
    EXPECT_TRUE(windows.windows.empty());
    EXPECT_TRUE(windows.elements.empty());
    EXPECT_TRUE(windows.listAll({{.bundleID = "org.gnome.Terminal", .name = "Terminal"}}).empty());

    ax.flags[{7, "AXMinimized"}] = true;
    EXPECT_TRUE(windows.flag(AXElement{7}, "AXMinimized"));
    EXPECT_FALSE(windows.flag(AXElement{7}, "AXMain"));
    EXPECT_FALSE(windows.flag(AXElement{8}, "AXMinimized"));
}

}  // namespace
}  // namespace panelwick
