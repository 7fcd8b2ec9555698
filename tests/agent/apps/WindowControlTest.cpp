#include <gmock/gmock.h>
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

TEST(WindowControl, RaisingAListedWindow) {
    using ::testing::ElementsAre;
    test::FakeAccessibility ax;
    test::FakeWorkspace workspace;
    WindowControl windows(ax, workspace);
    workspace.running = {{.pid = 41, .bundleID = "org.gnome.Terminal"}};
    const AppWindow one{.id = "1111111111111111", .bundleID = "org.gnome.Terminal", .title = "one"};
    const AppWindow two{.id = "2222222222222222", .bundleID = "org.gnome.Terminal", .title = "two"};
    windows.windows = {one, two};
    windows.elements = {{one.id, AXElement{1}}, {two.id, AXElement{2}}};

    // A minimised window is restored first, then raised and made main; its app comes forward.
    ax.flags[{2, "AXMinimized"}] = true;
    EXPECT_EQ(windows.raise(two), "ok");
    EXPECT_THAT(ax.calls, ElementsAre("set AXMinimized false", "perform AXRaise", "set AXMain true"));
    EXPECT_EQ(workspace.activated, std::vector<int>{41});

    // A raise the app does not carry out is a failure, though the rest is still done.
    ax.calls.clear();
    ax.performSucceeds = false;
    EXPECT_EQ(windows.raise(one), "failed");
    EXPECT_THAT(ax.calls, ElementsAre("perform AXRaise", "set AXMain true"));
    EXPECT_EQ(workspace.activated, (std::vector<int>{41, 41}));

    // Without its element or its app the window is gone, and nothing is asked.
    ax.calls.clear();
    windows.elements.erase(two.id);
    EXPECT_EQ(windows.raise(two), "window gone");
    workspace.running = {{.pid = 42, .bundleID = "org.gnome.Nautilus"},
                         {.pid = 43, .bundleID = "org.gnome.Terminal", .terminated = true}};
    EXPECT_EQ(windows.raise(one), "window gone");
    EXPECT_TRUE(ax.calls.empty());
    EXPECT_EQ(workspace.activated.size(), 2u);
}

}  // namespace
}  // namespace panelwick
