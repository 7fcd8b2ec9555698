/*
 * Exercises QuickControl, which keeps the computer awake, runs a Focus Shortcut and sends a
 * new-item key to another app, with fakes standing in for the desktop. Most tests get their
 * QuickControl from make, prepare the fakes and then move time by hand through the scheduler.
 * setAwake, runFocus and newItem answer at once with a short string, while later effects show up
 * in the fakes' records, the changes count and the notes. Queued checks must be driven with
 * runPending, and with runAll first on a stepped queue, before their outcome can be tested.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "agent/quick/QuickControl.hpp"
#include "support/fakes/FakeAppCatalogue.hpp"
#include "support/fakes/FakeDesktopServices.hpp"
#include "support/fakes/FakeProcessRunner.hpp"
#include "support/fakes/FakeWindowSystem.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkQueue.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using namespace panelwick::test;

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// The tests install this app as "teams" or "teams-insiders", so QuickControl has to map the id
// given here to the ids the app may have on Linux.
const NewItem chat{"com.microsoft.teams2", "New chat"};
const NewItem document{"com.microsoft.Word", "New document"};

class QuickControlTest : public ::testing::Test {
protected:
    // The default path leads nowhere, which gives the state of a computer without the tool.
    // Passing a queue replaces the fixture's own. The parameter hides the fixture's tool function
    // in here, so a caller hands over a finished path.
    std::unique_ptr<QuickControl> make(std::string tool = "/nonexistent/shortcuts", WorkQueue* on = nullptr) {
        auto quick = std::make_unique<QuickControl>(QuickControl::Services{.scheduler = scheduler,
                                                                           .queue = on ? *on : queue,
                                                                           .processRunner = processes,
                                                                           .apps = {workspace, windows, catalogue},
                                                                           .powerAssertions = power,
                                                                           .shortcutsTool = std::move(tool)});
        quick->onChange = [this] { ++changes; };
        quick->note = [this](const std::string& n) { notes.push_back(n); };
        return quick;
    }

    // A stand-in Shortcuts tool that lists the given names.
    std::string tool(const std::string& listing) {
        const auto path = home.root() / "shortcuts";
        // The listing becomes the format string of the shell's printf, so a backslash followed by
        // n in it comes out as a line break; a percent sign or a single quote in it would upset
        // the script. With a first argument other than "list" the script prints nothing and exits
        // with a failure.
        std::ofstream(path) << "#!/bin/sh\n[ \"$1\" = list ] && printf '" << listing << "'\n";
        ::chmod(path.c_str(), 0700);
        return path.string();
    }

    test::TempHome home;
    // Has to stay ahead of queue, which is built from it: members are initialised in the order
    // they are declared.
    ManualScheduler scheduler;
    ManualWorkQueue queue{scheduler};
    FakeProcessRunner processes;
    test::FakeWorkspace workspace;
    test::FakeWindowSystem windows;
    test::FakeAppCatalogue catalogue;
    test::FakePowerAssertions power;
    // Counts onChange calls, which lets a test tell a real change of state from a request that
    // altered nothing.
    int changes = 0;
    std::vector<std::string> notes;
};

// Repeating the current state answers "ok (already)" and neither takes a second assertion nor
// reports a change. The count therefore goes to 1 on switching on and to 2 on switching off, with
// five calls made by then.
TEST_F(QuickControlTest, KeepAwakeHoldsOneAssertion) {
    auto quick = make();
    EXPECT_EQ(quick->setAwake(false), "ok (already)");
    EXPECT_EQ(quick->setAwake(true), "ok");
    EXPECT_EQ(quick->setAwake(true), "ok (already)");
    EXPECT_TRUE(quick->awake());
    EXPECT_THAT(power.names, ElementsAre("Quillaby: kept awake from a dashboard"));
    EXPECT_EQ(power.held.size(), 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(quick->setAwake(false), "ok");
    EXPECT_THAT(power.released, ElementsAre(7u));
    EXPECT_TRUE(power.held.empty());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(quick->setAwake(false), "ok (already)");

    // A refused assertion leaves the state off and reports no change, so the count stays at 2.
    power.granted = false;
    EXPECT_EQ(quick->setAwake(true), "failed");
    EXPECT_FALSE(quick->awake());
    EXPECT_EQ(changes, 2);
}

TEST_F(QuickControlTest, KeepAwakeEndsAfterFourHours) {
    auto quick = make();
    quick->start();
    scheduler.runPending();
    // Drops whatever start noted, so the exact match below sees the switch-off alone.
    notes.clear();
    // Puts the switch-on half-way between two ticks. Counted from start, it happens at 30 s, so
    // the limit is reached at 4 h 30 s. The tick at 4 h is too early, no tick falls on 4 h 30 s,
    // and the one at 4 h 1 min switches off.
    scheduler.advance(30s);
    ASSERT_EQ(quick->setAwake(true), "ok");
    // Ticks at 60 s steps: the one at exactly four hours on is not past the limit.
    scheduler.advance(QuickControl::awakeLimit - 30s);
    EXPECT_TRUE(quick->awake());
    scheduler.advance(30s);
    EXPECT_TRUE(quick->awake());
    scheduler.advance(30s);
    EXPECT_FALSE(quick->awake());
    EXPECT_THAT(notes, ElementsAre("Keep awake: switched off after four hours"));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(power.held.empty());
}

// Built by hand instead of through make, because this test needs the real process runner to run
// the script that tool writes. The listed line ends in a space and a tab, so a match shows that
// listed lines are trimmed before they are compared.
TEST_F(QuickControlTest, FocusIsReadyWhenTheToolListsTheShortcut) {
    auto runner = makeLinuxProcessRunner();
    auto quick = std::make_unique<QuickControl>(QuickControl::Services{.scheduler = scheduler,
                                                                       .queue = queue,
                                                                       .processRunner = *runner,
                                                                       .apps = {workspace, windows, catalogue},
                                                                       .powerAssertions = power,
                                                                       .shortcutsTool = tool("Other\\nToggle Focus \\t\\n")});
    quick->onChange = [this] { ++changes; };
    quick->note = [this](const std::string& n) { notes.push_back(n); };
    quick->setFocusShortcut("Toggle Focus");
    scheduler.runPending();
    EXPECT_TRUE(quick->focusReady());
    EXPECT_THAT(notes, ElementsAre("Focus: the Shortcut \"Toggle Focus\" is there, so the Focus button is shown"));
    EXPECT_EQ(changes, 1);

    // A name with a space never equals a trimmed line.
    quick->setFocusShortcut(" Toggle Focus");
    scheduler.runPending();
    EXPECT_FALSE(quick->focusReady());
    EXPECT_EQ(notes.back(), "Focus: no Shortcut called \" Toggle Focus\" in the Shortcuts app, so there is no Focus button");
    // Clearing the name: not ready at once, no note.
    quick->setFocusShortcut("Toggle Focus");
    scheduler.runPending();
    const auto noted = notes.size();
    const int before = changes;
    // No runPending follows: clearing the name has to take effect inside the call itself, without
    // a check on the queue.
    quick->setFocusShortcut(std::nullopt);
    EXPECT_FALSE(quick->focusReady());
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(notes.size(), noted);
}

TEST_F(QuickControlTest, WithoutTheToolFocusIsNeverReadyAndNothingStarts) {
    auto quick = make();
    quick->setFocusShortcut("Toggle Focus");
    quick->start();
    scheduler.runPending();
    // Three check intervals pass, so a repeated note or a tool started by a later check would
    // show.
    scheduler.advance(QuickControl::checkInterval * 3);
    EXPECT_FALSE(quick->focusReady());
    // One note for as long as the text stays the same, in Linux words: there is no tool.
    EXPECT_THAT(notes, ElementsAre("Focus: Linux has no Shortcuts tool to run \"Toggle Focus\", so there is no Focus "
                                   "button"));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(processes.requests().empty());
    // The tool is missing for both calls, yet this one says "refused": the name is judged before
    // the tool is started. A leading dash could otherwise be read by the tool as an option.
    EXPECT_EQ(quick->runFocus("-x"), "refused");
    EXPECT_EQ(quick->runFocus("Toggle Focus"), "failed: No such file or directory");
}

// The output does contain the name, but the exit status of 1 outweighs it. /bin/true serves only
// as a path that exists, since the fake runner supplies the answer; that is why the note speaks of
// a missing Shortcut and not of a missing tool.
TEST_F(QuickControlTest, AToolThatFailsToListHasNoShortcut) {
    processes.answer = [](const ProcessRequest&) { return FakeProcessRunner::exited(1, "Toggle Focus\n"); };
    auto quick = make("/bin/true");
    quick->setFocusShortcut("Toggle Focus");
    scheduler.runPending();
    EXPECT_FALSE(quick->focusReady());
    EXPECT_THAT(notes, ElementsAre("Focus: no Shortcut called \"Toggle Focus\" in the Shortcuts app, so there is no "
                                   "Focus button"));
}

TEST_F(QuickControlTest, ANameChangedDuringACheckIsCheckedAgain) {
    // Holds each submitted job until runAll, which leaves room to change the name while a check is
    // under way. It is declared before quick and so outlives it.
    ManualWorkQueue stepped{scheduler, ManualWorkQueue::Mode::stepped};
    processes.answer = [](const ProcessRequest&) { return FakeProcessRunner::exited(0, "Work\n"); };
    auto quick = make("/bin/true", &stepped);
    quick->setFocusShortcut("Home");
    EXPECT_TRUE(quick->checking());
    quick->setFocusShortcut("Work");
    // Still one job: a new name during a check does not submit a second one alongside it.
    EXPECT_EQ(stepped.submitted(), 1u);
    stepped.runAll();
    scheduler.runPending();
    // The first result was for "Home": dropped, and "Work" checked anew.
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(stepped.submitted(), 2u);
    stepped.runAll();
    scheduler.runPending();
    EXPECT_TRUE(quick->focusReady());
    EXPECT_THAT(notes, ElementsAre("Focus: the Shortcut \"Work\" is there, so the Focus button is shown"));
}

// The request is recorded without any step of the scheduler. The name travels as an argument of
// its own, so its space needs no quoting.
TEST_F(QuickControlTest, RunningTheShortcutStartsTheToolWithoutWaiting) {
    auto quick = make("/bin/true");
    EXPECT_EQ(quick->runFocus("Toggle Focus"), "ok");
    ASSERT_EQ(processes.requests().size(), 1u);
    EXPECT_EQ(processes.requests()[0].program, "/bin/true");
    EXPECT_THAT(processes.requests()[0].arguments, ElementsAre("run", "Toggle Focus"));
}

TEST_F(QuickControlTest, NewItemsOnlyForAppsWithALinuxForm) {
    // Word is installed under the very id that the item carries and is still reported as not
    // installed, because it has no Linux form. For the chat item "teams-insiders" is enough.
    workspace.installed = {{"teams-insiders", "/apps/teams-insiders.desktop"}, {"com.microsoft.Word", "/w"}};
    auto quick = make();
    EXPECT_THAT(quick->installedNewItems(), ElementsAre(chat));
    EXPECT_EQ(quick->newItem(document), "not installed");
    windows.trusted = false;
    EXPECT_EQ(quick->newItem(chat), "no Accessibility permission");
    // Windows can be seen but no key can be sent (the compositor did not grant a keyboard):
    // the same words, before anything is launched or activated.
    windows.trusted = true;
    windows.keyboard = false;
    EXPECT_EQ(quick->newItem(chat), "no Accessibility permission");
    EXPECT_TRUE(workspace.launched.empty());
    EXPECT_TRUE(windows.calls.empty());
}

// The window belongs to pid 31 while the app is known as pid 30, so a match by pid alone would
// find nothing and launch the app again. The key goes to the window's own pid, 31. The answer
// comes before the key, which follows 600 ms after the activation.
TEST_F(QuickControlTest, ARunningAppGetsTheKeyAboutAFractionLater) {
    workspace.installed = {{"teams", "/apps/teams.desktop"}};
    workspace.running = {{.pid = 30, .bundleID = "teams"}};
    catalogue.list = {{.id = "teams", .name = "Microsoft Teams", .file = "/apps/teams.desktop"}};
    // Made by another of its processes: the class names the app.
    windows.list = {{.id = 300, .pid = 31, .title = "Chat", .appClass = "Teams", .instance = "teams"}};
    windows.list[0].minimised = true;
    auto quick = make();
    EXPECT_EQ(quick->newItem(chat), "ok (Ctrl+N)");
    EXPECT_THAT(windows.calls, ElementsAre("activate 300"));
    EXPECT_TRUE(workspace.launched.empty());
    scheduler.advance(599ms);
    EXPECT_TRUE(windows.keys.empty());
    scheduler.advance(1ms);
    ASSERT_EQ(windows.keys.size(), 1u);
    EXPECT_EQ(windows.keys[0].first, 31);
    EXPECT_EQ(windows.keys[0].second, (KeyChord{.key = "n", .control = true}));
    // A long stretch afterwards shows that the key is sent once and that no timer stays behind.
    scheduler.advance(20s);
    EXPECT_EQ(windows.keys.size(), 1u);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
}

// Attempts come every 500 ms, so the fourth falls at 2000 ms and finds the window. The key then
// waits 1500 ms, longer than the 600 ms for an app that was already running, and arrives at 3500
// ms.
TEST_F(QuickControlTest, AStartingAppGetsTheKeyOnceItShowsAWindow) {
    workspace.installed = {{"teams", "/apps/teams.desktop"}};
    auto quick = make();
    EXPECT_EQ(quick->newItem(chat), "ok (starting the app, then Ctrl+N)");
    EXPECT_THAT(workspace.launched, ElementsAre("/apps/teams.desktop"));
    scheduler.advance(1800ms);
    // Running now, and its window appears just before the fourth attempt.
    workspace.running = {{.pid = 30, .bundleID = "teams"}};
    windows.list = {{.id = 300, .pid = 30, .title = "Teams"}};
    scheduler.advance(200ms);
    EXPECT_THAT(windows.calls, ElementsAre("activate 300"));
    scheduler.advance(1499ms);
    EXPECT_TRUE(windows.keys.empty());
    scheduler.advance(1ms);
    EXPECT_EQ(windows.keys.size(), 1u);
}

TEST_F(QuickControlTest, AnAppThatNeverShowsAWindowGetsNothingAfterThirtyAttempts) {
    workspace.installed = {{"teams", "/apps/teams.desktop"}};
    auto quick = make();
    quick->newItem(chat);
    // Thirty attempts at 500 ms make 15 s. At 14.9 s the last one is still to come; at 15 s it
    // fails and the timer ends.
    scheduler.advance(14900ms);
    EXPECT_EQ(scheduler.activeTimers(), 1u);
    scheduler.advance(100ms);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    // Too late: the app shows a window, but nobody is waiting for it.
    workspace.running = {{.pid = 30, .bundleID = "teams"}};
    windows.list = {{.id = 300, .pid = 30, .title = "Teams"}};
    scheduler.advance(5s);
    EXPECT_TRUE(windows.keys.empty());
}

TEST_F(QuickControlTest, NoKeyWhenAnotherAppTookTheFocus) {
    workspace.installed = {{"teams", "/apps/teams.desktop"}};
    workspace.running = {{.pid = 30, .bundleID = "teams"}, {.pid = 40, .bundleID = "org.gnome.Terminal"}};
    windows.list = {{.id = 300, .pid = 30, .title = "Teams"}, {.id = 400, .pid = 40, .title = "~"}};
    // The activation is turned down and window 400 of the other app stays active. The answer is
    // still "ok (Ctrl+N)", as it is given before the outcome is known, but the key is held back so
    // that it cannot land in the wrong app.
    windows.activationGranted = false;
    windows.active = 400;
    auto quick = make();
    EXPECT_EQ(quick->newItem(chat), "ok (Ctrl+N)");
    scheduler.advance(1s);
    EXPECT_TRUE(windows.keys.empty());
}

}  // namespace
}  // namespace panelwick
