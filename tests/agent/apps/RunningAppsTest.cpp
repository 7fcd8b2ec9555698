/*
 * Checks how processes, open windows and catalogue entries are joined into one list of running
 * apps. The fixture fills three fakes, apps() builds a RunningApps over them, and pids and ids
 * reduce an app to the numbers the tests compare. One test takes the whole list; the other looks
 * up single apps, acts on them and reads what the fakes recorded. Both also count reads of the
 * process list, which list() may make once and a lookup by id not at all.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/apps/RunningApps.hpp"
#include "support/fakes/FakeAppCatalogue.hpp"
#include "support/fakes/FakeWindowSystem.hpp"
#include "support/fakes/FakeWorkspace.hpp"

namespace panelwick {
namespace {

using ::testing::ElementsAre;

class RunningAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue.list = {{.id = "org.example.Notes", .name = "Notes", .file = "/a/notes", .command = "notes"},
                          {.id = "standin", .name = "Stand-in", .file = "/a/standin", .startupWMClass = "StandinTerm",
                           .command = "true"},
                          {.id = "org.codeberg.dnkl.foot", .name = "Foot", .file = "/a/foot", .command = "foot"},
                          {.id = "org.example.Calc", .name = "Calc", .file = "/a/calc"}};
        // Launched from its entry: the one app the processes alone show.
        workspace.running = {{.pid = 20, .started = 500, .bundleID = "org.example.Calc", .applicationPath = "/a/calc"}};
        // Started from a terminal: only the windows name these apps.
        workspace.processes = {{30, {.pid = 30, .started = 300}},
                               {31, {.pid = 31, .started = 310}},
                               {40, {.pid = 40, .started = 400}},
                               {41, {.pid = 41, .started = 700}},
                               {42, {.pid = 42, .started = 100, .terminated = true}}};
        // Each window tests one way to its app: class equal to the entry's id (1, 3, 7), class
        // equal to startupWMClass (2), a class that is neither of these for its entry (4, 5), the
        // process (6) or desktopID (9). Window 8 has an unknown process and an unknown class, so
        // it must add no app.
        windows.list = {{.id = 1, .pid = 30, .title = "Shopping", .appClass = "org.example.Notes"},
                        {.id = 2, .pid = 40, .title = "~", .appClass = "StandinTerm", .instance = "standin_app.py"},
                        {.id = 3, .pid = 31, .title = "Todo", .appClass = "org.example.Notes"},
                        // foot's two windows, each from a process of its own.
                        {.id = 4, .pid = 41, .title = "one", .appClass = "foot", .instance = "foot"},
                        {.id = 5, .pid = 0, .title = "two", .appClass = "foot", .instance = "foot"},
                        {.id = 6, .pid = 20, .title = "Sums", .appClass = "whatever"},
                        {.id = 7, .pid = 42, .title = "Gone", .appClass = "org.example.Notes"},
                        {.id = 8, .pid = 50, .title = "Unknown", .appClass = "Unknown"},
                        // The window system knows its app, whatever its class says.
                        {.id = 9, .pid = 0, .title = "Known", .appClass = "org.example.Notes", .desktopID = "standin"}};
    }
    // RunningApps works on the fixture's own fakes, so a test can change them after this call and
    // the same object sees the new state.
    RunningApps apps() { return {workspace, windows, catalogue}; }
    static std::vector<int> pids(const RunningApp& app) {
        std::vector<int> out;
        for (const auto& i : app.instances) out.push_back(i.pid);
        return out;
    }
    static std::vector<std::uint64_t> ids(const RunningApp& app) {
        std::vector<std::uint64_t> out;
        for (const auto& w : app.windows) out.push_back(w.id);
        return out;
    }

    test::FakeWorkspace workspace;
    test::FakeWindowSystem windows;
    test::FakeAppCatalogue catalogue;
};

TEST_F(RunningAppsTest, WindowsNameTheirAppsHoweverTheyWereStarted) {
    const auto list = apps().list();
    ASSERT_EQ(list.size(), 4u);
    // Oldest first, by each app's first process.
    EXPECT_EQ(list[0].bundleID, "org.example.Notes");
    EXPECT_EQ(list[0].name, "Notes");
    EXPECT_EQ(list[0].applicationPath, "/a/notes");
    // Process 42 has the earliest start, 100, but is terminated. It is no instance and does not
    // count for the order, yet its window 7 still belongs to Notes.
    EXPECT_EQ(pids(list[0]), (std::vector<int>{30, 31}));
    EXPECT_EQ(ids(list[0]), (std::vector<std::uint64_t>{1, 3, 7}));
    EXPECT_EQ(list[0].instances[0].bundleID, "org.example.Notes");
    EXPECT_EQ(list[1].bundleID, "standin");
    EXPECT_EQ(ids(list[1]), (std::vector<std::uint64_t>{2, 9}));
    EXPECT_EQ(list[2].bundleID, "org.example.Calc");
    EXPECT_EQ(ids(list[2]), (std::vector<std::uint64_t>{6})) << "its own process's window, whatever its class";
    EXPECT_EQ(list[3].bundleID, "org.codeberg.dnkl.foot");
    // Window 5 reports pid 0, which gives foot a second window but no second process.
    EXPECT_EQ(pids(list[3]), (std::vector<int>{41}));
    EXPECT_EQ(ids(list[3]), (std::vector<std::uint64_t>{4, 5}));
    EXPECT_EQ(workspace.runningReads, 1);

    // Without windows, the processes alone.
    const auto bare = apps().listWithoutWindows();
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].bundleID, "org.example.Calc");
    EXPECT_TRUE(bare[0].windows.empty());
}

TEST_F(RunningAppsTest, ATapActsOnEveryProcessAndWindowOfTheAppWithoutListingProcesses) {
    auto running = apps();
    auto notes = running.running("org.example.Notes");
    ASSERT_TRUE(notes);
    EXPECT_TRUE(running.activate(*notes));
    EXPECT_TRUE(running.hide(*notes));
    EXPECT_TRUE(running.quit(*notes));
    // Activating touches one window, the last of the app's list, while hiding minimises all three.
    // The list therefore runs from back to front, and front() below picks 5 from 4 and 5 in the
    // same way.
    EXPECT_THAT(windows.calls, ElementsAre("activate 7", "minimise 1", "minimise 3", "minimise 7"));
    // Quitting goes through the instances, so terminated process 42 is not asked again.
    EXPECT_THAT(workspace.terminated, ElementsAre(30, 31));
    EXPECT_FALSE(running.running("org.example.Missing"));
    EXPECT_EQ(workspace.runningReads, 0);

    // An app known by a window whose process is not this user's has nothing to quit.
    workspace.processes.clear();
    // With the processes cleared, window 4's pid 41 leads nowhere, but the class of both windows
    // still names foot.
    auto foot = running.running("org.codeberg.dnkl.foot");
    ASSERT_TRUE(foot);
    EXPECT_TRUE(foot->instances.empty());
    EXPECT_FALSE(running.quit(*foot));
    EXPECT_EQ(RunningApps::front(*foot)->id, 5u);
}

}  // namespace
}  // namespace panelwick
