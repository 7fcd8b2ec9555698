/*
 * Checks the window lists that WindowControl builds for one app or for several, and the raising of
 * a window taken from such a list. A listing replaces the control's stored windows and elements,
 * and raise finds its target by id among those elements, so a list call has to come first. The
 * tests alter the fakes between calls to show that raise looks at the present state and not at the
 * one that was listed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/apps/WindowControl.hpp"
#include "support/fakes/FakeAppCatalogue.hpp"
#include "support/fakes/FakeWindowSystem.hpp"
#include "support/fakes/FakeWorkspace.hpp"

namespace panelwick {
namespace {

class WindowControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue.list = {{"org.gnome.Terminal", "Terminal", "/t"}, {"org.gnome.Nautilus", "Files\x07", "/n"}};
        // The terminated copy stands first, so a lookup that simply took the first match would
        // return pid 10.
        workspace.running = {{.pid = 10, .bundleID = "org.gnome.Terminal", .terminated = true},
                             {.pid = 12, .bundleID = "org.gnome.Terminal"},
                             {.pid = 13, .bundleID = "org.gnome.Nautilus"}};
        // Both 100 and 101 have the title "~" once it is trimmed, which makes their ids depend on
        // the occurrence number. Window 103 has nothing left after trimming, 102 is a panel and
        // 105 belongs to the terminated process, so Terminal lists exactly two windows.
        windows.list = {{.id = 100, .pid = 12, .title = " ~ "},
                        {.id = 101, .pid = 12, .title = "~\t", .minimised = true},
                        {.id = 102, .pid = 12, .title = "Preferences", .kind = DesktopWindow::Kind::panel},
                        {.id = 103, .pid = 12, .title = "\x01 "},
                        {.id = 104, .pid = 13, .title = "Home", .fullScreen = true},
                        {.id = 105, .pid = 10, .title = "from the dead copy"}};
    }

    test::FakeWorkspace workspace;
    test::FakeWindowSystem windows;
    test::FakeAppCatalogue catalogue;
    // Declared after the fakes because members are initialised in order and the RunningApps passed
    // in here works on all three.
    WindowControl control{RunningApps(workspace, windows, catalogue)};
};

TEST_F(WindowControlTest, RunningIsTheFirstInstanceNotTerminated) {
    ASSERT_TRUE(control.running("org.gnome.Terminal"));
    EXPECT_EQ(control.running("org.gnome.Terminal")->instances.front().pid, 12);
    EXPECT_EQ(control.running("org.gnome.Calculator"), std::nullopt);
}

TEST_F(WindowControlTest, AnAppsListLeavesPanelsOutAndRemembersEachWindow) {
    const auto listed = control.list("org.gnome.Terminal");
    ASSERT_EQ(listed.size(), 2u);
    // The id is made from the app, the cleaned title and a count among equal titles: 0 for window
    // 100 and 1 for window 101. Using the raw title " ~ " would give another id.
    EXPECT_EQ(listed[0], (AppWindow{.id = AppWindows::id("org.gnome.Terminal", "~", 0),
                                    .bundleID = "org.gnome.Terminal",
                                    .title = "~"}));
    EXPECT_EQ(listed[1].id, AppWindows::id("org.gnome.Terminal", "~", 1));
    EXPECT_TRUE(listed[1].minimised);
    EXPECT_EQ(control.windows, listed);
    // Elements lead from the derived id back to the window system's own number, which raise needs.
    EXPECT_EQ(control.elements, (std::map<std::string, AXElement>{{listed[0].id, {100}}, {listed[1].id, {101}}}));

    // A new listing replaces the last; an app that is not running has none.
    EXPECT_TRUE(control.list("org.gnome.Calculator").empty());
    EXPECT_TRUE(control.windows.empty());
    EXPECT_TRUE(control.elements.empty());
}

TEST_F(WindowControlTest, AllAppsPutFullScreenFirstWithCleanAppNames) {
    const auto all = control.listAll({{.bundleID = "org.gnome.Terminal", .name = "Terminal"},
                                      {.bundleID = "org.gnome.Nautilus", .name = "Files\x07"}});
    // Two Terminal windows and one of Nautilus. Home comes first because it is full screen,
    // although its app is given second.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].title, "Home");
    // The name handed in ends in a control character, which must not reach the list.
    EXPECT_EQ(all[0].app, "Files");
    EXPECT_EQ(all[1].app, "Terminal");
    EXPECT_EQ(control.elements.size(), 3u);
    EXPECT_EQ(control.elements.at(all[0].id), AXElement{104});
}

TEST_F(WindowControlTest, OnlyTheFocusedWindowIsMarkedActive) {
    const auto active = [](const std::vector<AppWindow>& listed) {
        std::vector<std::string> out;
        for (const auto& w : listed)
            if (w.active) out.push_back(w.title);
        return out;
    };
    const std::vector<AppInfo> apps{{.bundleID = "org.gnome.Terminal", .name = "Terminal"},
                                    {.bundleID = "org.gnome.Nautilus", .name = "Files"}};
    // The focused window is the second of its app, behind a full-screen one in the list.
    windows.active = 101;
    EXPECT_THAT(active(control.list("org.gnome.Terminal")), ::testing::ElementsAre("~"));
    EXPECT_TRUE(control.list("org.gnome.Terminal")[1].active);
    EXPECT_FALSE(control.list("org.gnome.Terminal")[0].active);
    // The order is Home, then window 100, then window 101, so the focused one is at index 2.
    const auto all = control.listAll(apps);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[0].active);
    EXPECT_FALSE(all[1].active);
    EXPECT_TRUE(all[2].active);
    // Focus on a panel, on another app or on nothing marks none.
    for (const std::optional<std::uint64_t> focus : {std::optional<std::uint64_t>{102}, std::optional<std::uint64_t>{999},
                                                     std::optional<std::uint64_t>{}}) {
        // 102 is a panel of the same app, 999 belongs to no window in the list, and the empty
        // value means no focus at all.
        windows.active = focus;
        EXPECT_THAT(active(control.list("org.gnome.Terminal")), ::testing::IsEmpty());
        EXPECT_THAT(active(control.listAll(apps)), ::testing::IsEmpty());
    }
}

TEST_F(WindowControlTest, CapsLeaveTheRestWithoutElements) {
    windows.list.clear();
    // The titles differ, so each id has occurrence number 0. Of w0 to w29 the cap of 24 keeps w0
    // to w23, and w24 is the first one left out.
    for (std::uint64_t i = 0; i < 30; ++i) windows.list.push_back({.id = 200 + i, .pid = 12, .title = "w" + std::to_string(i)});
    EXPECT_EQ(control.list("org.gnome.Terminal").size(), 24u);
    EXPECT_EQ(control.elements.size(), 24u);
    EXPECT_FALSE(control.elements.contains(AppWindows::id("org.gnome.Terminal", "w24", 0)));
}

TEST_F(WindowControlTest, WithoutADisplayNothingIsListed) {
    // The windows are still in the fake; the flag alone must empty both kinds of listing.
    windows.trusted = false;
    EXPECT_TRUE(control.list("org.gnome.Terminal").empty());
    EXPECT_TRUE(control.listAll({{.bundleID = "org.gnome.Terminal", .name = "Terminal"}}).empty());
}

TEST_F(WindowControlTest, RaisingAListedWindow) {
    const auto listed = control.list("org.gnome.Terminal");
    ASSERT_EQ(listed.size(), 2u);
    // The minimised one: the window system restores it as it makes it active.
    EXPECT_EQ(control.raise(listed[1]), "ok");
    EXPECT_THAT(windows.calls, ::testing::ElementsAre("activate 101"));
    EXPECT_FALSE(windows.list[1].minimised);
    EXPECT_EQ(windows.active, 101u);

    // The window still exists here, but the request does not go out. That gives "failed", which is
    // kept apart from "window gone".
    windows.requestsSent = false;
    EXPECT_EQ(control.raise(listed[0]), "failed");
    windows.requestsSent = true;
    // Closed since the listing; then the app itself quits.
    windows.list.erase(windows.list.begin());
    EXPECT_EQ(control.raise(listed[0]), "window gone");
    // The entry at index 1 is pid 12, the live Terminal. Window 101 is still in the window list,
    // so this answer comes from the missing process.
    workspace.running.erase(workspace.running.begin() + 1);
    EXPECT_EQ(control.raise(listed[1]), "window gone");
    // A window never listed has no element.
    EXPECT_EQ(control.raise({.id = "0123456789abcdef", .bundleID = "org.gnome.Nautilus", .title = "Home"}), "window gone");
}

}  // namespace
}  // namespace panelwick
