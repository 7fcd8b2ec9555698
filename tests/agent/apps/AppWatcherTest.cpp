/*
 * Checks how the watcher joins processes, windows and catalogue entries into one list of apps, and
 * how it keeps their badges current. The fixture fills the fakes, and tests then change those
 * fakes directly, also after a watcher was made, to see what its next read or check makes of them.
 * Time moves only through the manual scheduler, so a delayed report or the next badge check needs
 * the test to advance it. Badges come from the session bus if it can be read, else from an outside
 * tool asked through the work queue.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/apps/AppWatcher.hpp"
#include "support/fakes/FakeAppCatalogue.hpp"
#include "support/fakes/FakeDesktopServices.hpp"
#include "support/fakes/FakeProcessRunner.hpp"
#include "support/fakes/FakeWindowSystem.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkQueue.hpp"

namespace panelwick {
namespace {

using namespace panelwick::test;

using ::testing::ElementsAre;

// The fakes are members and the watchers are locals of the test bodies, so what a watcher was
// given outlives it. Tests of one check at a time bring their own stepped queue instead of the
// member queue.
class AppWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second name holds a line break and a control character, so a result of "Firefox"
        // shows that names are cleaned. The identifier org.example.NoEntry is left out on purpose:
        // it runs below but has no name here.
        catalogue.list = {{"org.gnome.Terminal", "Terminal", "/t"},
                          {"org.mozilla.firefox", "Fire\nfox\x01", "/f"},
                          {"org.gnome.Calculator", "Calculator", "/c", "gnome-calculator"},
                          {"org.example.Quiet", "Quiet", "/q"}};
        // Seven instances make five apps: pids 5, 7 and 9 share one identifier, and pid 5 has
        // already terminated. The order matters, as the tests expect the apps in the order listed
        // here and erase or index by position.
        workspace.running = {{.pid = 5, .bundleID = "org.gnome.Terminal", .terminated = true},
                             {.pid = 7, .bundleID = "org.gnome.Terminal"},
                             {.pid = 8, .bundleID = "org.mozilla.firefox"},
                             {.pid = 9, .bundleID = "org.gnome.Terminal"},
                             {.pid = 10, .bundleID = "org.gnome.Calculator"},
                             {.pid = 11, .bundleID = "org.example.Quiet"},
                             {.pid = 12, .bundleID = "org.example.NoEntry"}};
        // Windows reach their app by pid, except the one of pid 40, which is not among the running
        // instances. Window 6 belongs to the second live Terminal, so an app's windows may be
        // spread over several processes.
        windows.list = {{.id = 1, .pid = 7, .title = "~"},
                        {.id = 2, .pid = 8, .title = "Mail", .minimised = true},
                        {.id = 3, .pid = 8, .title = "News", .minimised = true},
                        {.id = 4, .pid = 8, .title = "Save as", .kind = DesktopWindow::Kind::dialog},
                        // Started by a launcher process, so only its class names the app.
                        {.id = 5, .pid = 40, .title = "Calc", .appClass = "Gnome-calculator", .instance = "gnome-calculator"},
                        {.id = 6, .pid = 9, .title = "second copy"}};
    }

    // The default path names no file, so a test that wants the process runner asked must pass a
    // tool that exists.
    AppWatcher make(std::string tool = "/nonexistent/lsappinfo") { return make(queue, std::move(tool)); }
    AppWatcher make(WorkQueue& on, std::string tool) {
        return AppWatcher({.scheduler = scheduler,
                           .queue = on,
                           .apps = {workspace, windows, catalogue},
                           .badges = badges,
                           .processRunner = processes,
                           .tool = std::move(tool)});
    }

    // Declared before the queue because members are initialised in this order and the queue is
    // built with it.
    ManualScheduler scheduler;
    ManualWorkQueue queue{scheduler};
    test::FakeWorkspace workspace;
    test::FakeWindowSystem windows;
    test::FakeAppCatalogue catalogue;
    test::FakeLauncherBadges badges;
    FakeProcessRunner processes;
};

TEST_F(AppWatcherTest, TheLastSnapshotIsKeptWithoutReadingTheAppsAgain) {
    auto watcher = make();
    const auto first = watcher.lastSnapshot();  // none yet: read once
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(workspace.runningReads, 1);
    workspace.running.clear();
    windows.list.clear();  // the calculator's window alone would keep it running
    EXPECT_EQ(watcher.lastSnapshot(), first);
    EXPECT_EQ(workspace.runningReads, 1);
    // Only snapshot() reads again here. Its empty result also replaces the kept one, so the
    // lastSnapshot() that follows is empty without a third read.
    EXPECT_TRUE(watcher.snapshot().empty());
    EXPECT_TRUE(watcher.lastSnapshot().empty());
    EXPECT_EQ(workspace.runningReads, 2);
}

TEST_F(AppWatcherTest, SnapshotJoinsInstancesToTheirWindows) {
    // Window 5 has pid 40, so only its class, compared with the catalogue's "gnome-calculator"
    // despite the capital G, can make Calculator the frontmost app.
    windows.active = 5;
    auto watcher = make();
    const auto apps = watcher.snapshot();
    // Firefox has windows 2 and 3 minimised and dialog 4 open; counting the dialog would make it
    // not hidden. An app without a catalogue entry shows its identifier as its name.
    EXPECT_THAT(apps, ElementsAre(AppInfo{.bundleID = "org.gnome.Terminal", .name = "Terminal"},
                                  // All its listed windows minimised; the dialog does not count.
                                  AppInfo{.bundleID = "org.mozilla.firefox", .name = "Firefox", .hidden = true},
                                  AppInfo{.bundleID = "org.gnome.Calculator", .name = "Calculator", .frontmost = true},
                                  // Running without a window: still running, not hidden.
                                  AppInfo{.bundleID = "org.example.Quiet", .name = "Quiet"},
                                  AppInfo{.bundleID = "org.example.NoEntry", .name = "org.example.NoEntry"}));

    windows.active.reset();
    for (const auto& app : make().snapshot()) EXPECT_FALSE(app.frontmost) << app.bundleID;
    // Every copy's window is the app's: another process's window makes it frontmost too.
    windows.active = 6;
    EXPECT_TRUE(make().snapshot().front().frontmost);
    // Losing access to the windows must not shorten the list: the five apps are all in the process
    // list too, Calculator as pid 10.
    windows.trusted = false;
    EXPECT_EQ(make().snapshot().size(), 5u);
}

TEST_F(AppWatcherTest, WindowChangesGiveTwoChangesAFractionApart) {
    auto watcher = make();
    int changes = 0;
    watcher.onChange = [&] { ++changes; };
    watcher.start();
    // Starting can report changes of its own, so those are let through and the counter is cleared
    // before the windows change.
    scheduler.runPending();
    changes = 0;
    windows.changed();
    EXPECT_EQ(changes, 1);
    windows.changed();
    EXPECT_EQ(changes, 2);
    // Each window change reports at once and again 300 ms later. Two changes give 2 reports now,
    // still 2 at 299 ms and 4 at 300 ms, so the later reports are not merged into one.
    scheduler.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(changes, 2);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(changes, 4);
}

TEST_F(AppWatcherTest, BadgesFromTheLauncherEntriesOfRunningApps) {
    // Maps has a badge on the bus but is not running, so it must be missing from badges() below.
    badges.heard = std::map<std::string, std::string>{{"org.mozilla.firefox", "3"}, {"org.gnome.Maps", "1"}};
    auto watcher = make();
    std::vector<std::string> notes;
    int changes = 0;
    watcher.note = [&](const std::string& n) { notes.push_back(n); };
    watcher.onChange = [&] { ++changes; };
    watcher.start();
    scheduler.runPending();
    EXPECT_EQ(watcher.badges(), (std::map<std::string, std::string>{{"org.mozilla.firefox", "3"}}));
    EXPECT_THAT(notes, ElementsAre("Badges: read from the session bus's launcher entries"));
    EXPECT_EQ(changes, 1);
    // Index 1 is Firefox, the second distinct app in the running list. Its badge is carried into
    // the snapshot as well as into badges().
    EXPECT_EQ(watcher.snapshot()[1].badge, "3");

    // The same result again: nothing to tell.
    scheduler.advance(AppWatcher::badgeInterval);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notes.size(), 1u);
    // The app quits: its badge goes with the next check.
    workspace.running.erase(workspace.running.begin() + 2);
    scheduler.advance(AppWatcher::badgeInterval);
    EXPECT_TRUE(watcher.badges().empty());
    EXPECT_EQ(changes, 2);
    // The bus could be read at every check, so the tool was not needed even when the badges became
    // empty.
    EXPECT_TRUE(processes.requests().empty());
}

// Asking the tool goes through the queue, one check at a time; what the bus told, no app at
// all or no tool to ask is answered at once.
TEST_F(AppWatcherTest, ChecksNeverOverlap) {
    // In stepped mode a submitted job waits until the test runs it, which holds a check open while
    // time moves on. The tool's path must exist, or nothing would be submitted at all.
    ManualWorkQueue stepped{scheduler, ManualWorkQueue::Mode::stepped};
    auto watcher = make(stepped, "/bin/true");
    badges.heard = std::map<std::string, std::string>{{"org.mozilla.firefox", "3"}};
    watcher.start();
    EXPECT_EQ(stepped.submitted(), 0u);
    // Read straight after start(), with no turn of the scheduler: an answer from the bus needs
    // none.
    EXPECT_EQ(watcher.badges(), (std::map<std::string, std::string>{{"org.mozilla.firefox", "3"}}));
    badges.heard.reset();
    const auto running = workspace.running;
    // With no bus and no instance there is nobody to ask about, so the check finishes at once and
    // clears the badge that the bus gave earlier.
    workspace.running.clear();
    scheduler.advance(AppWatcher::badgeInterval);
    EXPECT_EQ(stepped.submitted(), 0u);
    EXPECT_TRUE(watcher.badges().empty());

    workspace.running = running;
    scheduler.advance(AppWatcher::badgeInterval);
    EXPECT_TRUE(watcher.badgeCheckRunning());
    // Two more checks fall due while the first is still open. Both are skipped, not saved up, so
    // the count stays at 1 and reaches 2 only at the first interval after the open check has
    // ended.
    scheduler.advance(AppWatcher::badgeInterval * 2);
    EXPECT_EQ(stepped.submitted(), 1u);
    stepped.runAll();
    // The check counts as running until its result is back through the scheduler, so running the
    // job alone is not relied on here.
    scheduler.runPending();
    EXPECT_FALSE(watcher.badgeCheckRunning());
    scheduler.advance(AppWatcher::badgeInterval);
    EXPECT_EQ(stepped.submitted(), 2u);

    // No tool: no bus, apps running, and still no turn through the queue.
    ManualWorkQueue lone{scheduler, ManualWorkQueue::Mode::stepped};
    // It gets a queue of its own, since the first watcher is still alive on the same scheduler and
    // its jobs would spoil the count.
    auto toolless = make(lone, "/nonexistent/lsappinfo");
    toolless.start();
    scheduler.advance(AppWatcher::badgeInterval * 3);
    EXPECT_FALSE(toolless.badgeCheckRunning());
    EXPECT_EQ(lone.submitted(), 0u);
}

TEST_F(AppWatcherTest, WithoutASessionBusTheToolIsAskedByIdThenName) {
    badges.heard.reset();
    workspace.running = {{.pid = 7, .bundleID = "org.gnome.Terminal"}, {.pid = 8, .bundleID = "org.mozilla.firefox"},
                         {.pid = 12, .bundleID = "org.example.NoEntry"}};
    // The last argument is the key asked for. Firefox answers NULL to its identifier and 12 to its
    // name, Terminal answers at its identifier, and the last app gets NULL, which must count as no
    // badge.
    processes.answer = [](const ProcessRequest& r) {
        if (r.arguments.back() == "Firefox") return FakeProcessRunner::exited(0, "\"StatusLabel\"={ \"label\"=\"12\" }");
        if (r.arguments.back() == "org.gnome.Terminal") return FakeProcessRunner::exited(0, "\"label\"=\"!\"");
        return FakeProcessRunner::exited(0, "\"StatusLabel\"=[ NULL ]");
    };
    // A stand-in for the tool that exists, so the runner is asked.
    auto watcher = make("/bin/true");
    watcher.setBadgeBundleIDs({"org.gnome.Terminal", "org.mozilla.firefox", "org.example.NoEntry"});
    std::vector<std::string> notes;
    watcher.note = [&](const std::string& n) { notes.push_back(n); };
    watcher.start();
    scheduler.runPending();
    std::vector<std::string> asked;
    for (const auto& r : processes.requests()) {
        // Everything before the last argument has to be the same for each request, so only the key
        // is collected for the order check below.
        EXPECT_THAT(std::vector(r.arguments.begin(), r.arguments.end() - 1), ElementsAre("info", "-only", "StatusLabel"));
        asked.push_back(r.arguments.back());
    }
    // Found by id: not asked by name; no entry, so no name to ask by.
    EXPECT_THAT(asked, ElementsAre("org.gnome.Terminal", "org.mozilla.firefox", "Firefox", "org.example.NoEntry"));
    EXPECT_EQ(watcher.badges(),
              (std::map<std::string, std::string>{{"org.gnome.Terminal", "!"}, {"org.mozilla.firefox", "12"}}));
    EXPECT_THAT(notes, ElementsAre("Badges: read from lsappinfo (the launcher entries could not be read: there is "
                                   "no session bus)"));

    // The bus comes back with the same badges: the source switch alone is noted.
    badges.heard = watcher.badges();
    int changes = 0;
    watcher.onChange = [&] { ++changes; };
    scheduler.advance(AppWatcher::badgeInterval);
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_EQ(changes, 0);
}

// As on Linux, which has no lsappinfo: without the bus, nothing is read and the note says so.
TEST_F(AppWatcherTest, AToolThatIsNotThereIsNeverStarted) {
    badges.heard.reset();
    auto watcher = make();
    std::vector<std::string> notes;
    watcher.note = [&](const std::string& n) { notes.push_back(n); };
    watcher.start();
    // Three further checks with the same outcome leave a single note: it is written when the
    // source changes, not once per check.
    scheduler.advance(AppWatcher::badgeInterval * 3);
    EXPECT_TRUE(processes.requests().empty());
    EXPECT_TRUE(watcher.badges().empty());
    EXPECT_THAT(notes, ElementsAre("Badges: none (the launcher entries on the session bus could not be read: there is "
                                   "no session bus)"));
    // No app running: the same.
    workspace.running.clear();
    auto idle = make();
    // Both watchers write to the same list, so it is emptied before the second one starts.
    notes.clear();
    idle.note = [&](const std::string& n) { notes.push_back(n); };
    idle.start();
    scheduler.runPending();
    EXPECT_THAT(notes, ElementsAre("Badges: none (the launcher entries on the session bus could not be read: there is "
                                   "no session bus)"));
}

}  // namespace
}  // namespace panelwick
