#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/meeting/TeamsControl.hpp"
#include "agent/pairing/AccessStore.hpp"
#include "support/fakes/FakeAccessibleTree.hpp"
#include "support/fakes/FakeKeyStore.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/fakes/FakeWebSocketClient.hpp"
#include "support/fakes/FakeWindowSystem.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkerPool.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using namespace std::chrono_literals;
using State = WebSocketConnection::State;
using test::FakeElement;

constexpr int pid = 4242;
const std::string notThere = "Teams: its control interface is not there (port 8124); using keyboard shortcuts";
const std::string connected = "Teams: connected to its control interface";
const std::string readingNote = "Teams: reading mute and camera state from its buttons";
const std::string dropNote = "Teams: mute and camera state can no longer be read (the meeting has probably ended)";

// The services come before teams, since the TeamsControl built in the constructor is given them;
// store likewise follows paths and keys. Nothing connects after construction alone: meetings are
// off until enable().
struct TeamsControlTest : ::testing::Test {
    test::TempHome home;
    test::FakePaths paths{home.root().string()};
    test::FakeKeyStore keys;
    AccessStore store{paths, keys};
    test::ManualScheduler scheduler;
    test::ManualWorkerPool workers{scheduler};
    test::FakeWorkspace workspace;
    test::FakeWindowSystem windows;
    test::FakeWebSocketClient sockets;
    test::FakeAccessibleTree tree;
    std::unique_ptr<TeamsControl> teams;
    int changes = 0;
    std::vector<std::string> notes;

    TeamsControlTest() {
        teams = std::make_unique<TeamsControl>(
            TeamsControl::Services{scheduler, workers, workspace, windows, sockets, tree, store});
        teams->onChange = [this] { ++changes; };
        teams->note = [this](const std::string& n) { notes.push_back(n); };
    }

    // The meeting app runs with its window in front.
    void runApp() {
        workspace.running = {{.pid = pid, .bundleID = "teams"}};
        windows.list = {{.id = 7, .pid = pid, .title = "Meeting | Microsoft Teams"}, {.id = 9, .pid = 77, .title = "Terminal"}};
        windows.active = 7;
    }
    void enable() {
        teams->setEnabled(true);
        teams->start();
    }
    test::FakeWebSocketConnection& connection() { return sockets.last(); }
    // Lets the connection come up: ready.
    void ready() {
        connection().reach(State::ready);
        scheduler.runPending();
    }
    void failConnection() { connection().reach(State::failed); }
    // The meeting toolbar as the app shows it.
    struct Toolbar {
        std::shared_ptr<FakeElement> mic, camera, hand;
    };
    // A label names what pressing the button would do, so the state is its opposite: Mute means
    // the microphone is on, Turn camera off means the camera is on, and Lower hand means the hand
    // is up. The camera wording goes in the fourth argument with an empty title, so a reading has
    // to consider both texts. An empty handLabel adds no hand button and leaves hand null.
    Toolbar toolbar(const std::string& micLabel = "Mute", const std::string& cameraLabel = "Turn camera off",
                    const std::string& handLabel = "Raise hand") {
        auto bar = tree.app(pid)->add("panel", "");
        Toolbar t;
        t.mic = bar->add("toggle button", "microphone-button", micLabel);
        t.camera = bar->add("push button", "video-button", "", cameraLabel);
        if (!handLabel.empty()) t.hand = bar->add("push button", "raisehands-button", handLabel);
        return t;
    }
    // The meeting ends: its toolbar goes, and elements held from it read as empty.
    void endMeeting(Toolbar& t) {
        // Clearing the tree alone would not do, because TeamsControl may still hold these elements
        // and read their old labels. Blanking both texts makes a held button fail too; the check
        // skips a hand that was never added.
        for (auto* e : {&t.mic, &t.camera, &t.hand})
            if (*e) (*e)->title = (*e)->text = "";
        tree.apps[pid]->kids.clear();
    }
    // One 1.5 s look, with its reading applied.
    void look() {
        // The timer starts a reading on the worker pool and its result waits in the scheduler,
        // hence the runPending() after the advance.
        scheduler.advance(1500ms);
        scheduler.runPending();
    }
    MeetingView shown() const { return teams->view().value_or(MeetingView{}); }
};

TEST_F(TeamsControlTest, AnswersWhenOffOrTheAppIsAbsent) {
    runApp();
    EXPECT_EQ(teams->perform(MeetingCommand::mute), "no meeting app set");
    teams->tick();
    EXPECT_TRUE(sockets.made.empty());
    EXPECT_EQ(teams->view(), std::nullopt);
    // The process with the right bundleID is marked terminated and the live one has another
    // bundleID, so neither counts as a running meeting app.
    workspace.running = {{.pid = pid, .bundleID = "teams", .terminated = true}, {.pid = 5, .bundleID = "org.gnome.Calendar"}};
    enable();
    EXPECT_EQ(teams->perform(MeetingCommand::reactWow), "Teams is not running");
    EXPECT_TRUE(sockets.made.empty());
    EXPECT_EQ(teams->view(), std::nullopt);
    EXPECT_EQ(changes, 0);
}

// A browser-based app hides its launch from its process: its window tells it is there.
TEST_F(TeamsControlTest, AnAppSeenOnlyByItsWindowIsTheMeetingApp) {
    enable();
    windows.list = {{.id = 3, .pid = 0, .appClass = "teams"}, {.id = 4, .pid = 60, .appClass = "teams", .kind = DesktopWindow::Kind::dialog}};
    EXPECT_EQ(teams->perform(MeetingCommand::reactLike), "Teams is not running");
    windows.list.push_back({.id = 5, .pid = 61, .appClass = "Chromium", .instance = "crx_cifhbcnohmdccbgoicgdjpfamggdegmo"});
    toolbar();
    tree.apps[61] = tree.apps[pid];
    EXPECT_NE(teams->perform(MeetingCommand::reactLike), "Teams is not running");
    teams->tick();
    look();
    EXPECT_TRUE(shown().known);
    EXPECT_TRUE(shown().inMeeting);
}

// The buttons are looked at only while meetings are on and the app runs: otherwise no look
// timer wakes the agent. A change of the running apps starts and stops it at once.
TEST_F(TeamsControlTest, TheLookRunsOnlyWhileMeetingsAreOnAndTheAppRuns) {
    runApp();
    teams->start();
    EXPECT_EQ(scheduler.activeTimers(), 1u);  // the tick alone
    look();
    EXPECT_EQ(tree.lookups, 0);
    teams->setEnabled(true);
    teams->tick();
    EXPECT_EQ(scheduler.activeTimers(), 2u);
    look();
    const int lookups = tree.lookups;
    EXPECT_GT(lookups, 0);
    teams->setEnabled(false);
    EXPECT_EQ(scheduler.activeTimers(), 1u);
    look();
    EXPECT_EQ(tree.lookups, lookups);
    teams->setEnabled(true);
    teams->setEnabled(true);
    teams->tick();
    EXPECT_EQ(scheduler.activeTimers(), 2u);

    // The app quits: the next look finds it gone and stops; no tick is needed.
    workspace.running.clear();
    windows.list.clear();
    look();
    EXPECT_EQ(scheduler.activeTimers(), 1u);
    const int afterQuit = tree.lookups;
    for (int i = 0; i < 3; ++i) look();
    EXPECT_EQ(tree.lookups, afterQuit);
    teams->appsChanged();  // nothing came: still no look
    EXPECT_EQ(scheduler.activeTimers(), 1u);

    // It starts again: a change of the apps starts the look before the next 5 s tick.
    runApp();
    teams->appsChanged();
    EXPECT_EQ(scheduler.activeTimers(), 2u);
    look();
    EXPECT_GT(tree.lookups, afterQuit);
    EXPECT_TRUE(shown().inMeeting);
}

TEST_F(TeamsControlTest, LiveStateTokensAndCommandsOverTheInterface) {
    keys.setPassword(AccessStore::tokenService, AccessStore::tokenAccount, "old-token");
    runApp();
    enable();
    ASSERT_EQ(sockets.made.size(), 1u);
    EXPECT_TRUE(connection().started);
    EXPECT_EQ(connection().address, TeamsAPI::address(std::string("old-token")));
    EXPECT_EQ(shown(), (MeetingView{.inMeeting = true}));  // not yet connected

    ready();
    EXPECT_EQ(notes, std::vector<std::string>{connected});
    EXPECT_EQ(shown(), (MeetingView{.live = true}));
    ASSERT_TRUE(connection().pending);

    connection().deliver(R"({"meetingUpdate":{"meetingState":{"isInMeeting":true,"isMuted":true},"meetingPermissions":{"canReact":true}}})");
    EXPECT_EQ(shown(), (MeetingView{.live = true, .inMeeting = true, .muted = true, .reactions = true}));
    connection().deliver(R"({"tokenRefresh":"new-token","meetingUpdate":{"meetingState":{"isMuted":false}}})");
    EXPECT_EQ(store.loadTeamsToken(), "new-token");
    EXPECT_EQ(notes.back(), "Teams: approved this app");
    EXPECT_TRUE(shown().muted);  // a token message is no update
    connection().deliver(std::string("{\"x\":\"\xff\"}"));  // repaired, read as other, ignored
    // Ready arms one receive and each of the three deliveries arms the next, including the ignored
    // one: 1 + 3 = 4. Without re-arming, later messages would not be received.
    EXPECT_EQ(connection().receives, 4);

    EXPECT_EQ(teams->perform(MeetingCommand::mute), "ok (Teams interface)");
    EXPECT_EQ(teams->perform(MeetingCommand::reactLaugh), "ok (Teams interface)");
    EXPECT_EQ(connection().sent, (std::vector<std::string>{
                                     R"({"action":"toggle-mute","parameters":{},"requestId":1})",
                                     R"({"action":"send-reaction","parameters":{"type":"laugh"},"requestId":2})"}));
    EXPECT_TRUE(tree.presses->empty());
    EXPECT_TRUE(windows.keys.empty());

    // The app drops the connection: the state falls back, the next tick connects with the new token.
    connection().deliver(std::nullopt, true);
    EXPECT_TRUE(connection().cancelled);
    EXPECT_EQ(shown(), (MeetingView{.inMeeting = true}));
    EXPECT_EQ(std::count(notes.begin(), notes.end(), notThere), 0);
    scheduler.advance(5000ms);
    teams->tick();
    ASSERT_EQ(sockets.made.size(), 2u);
    EXPECT_EQ(connection().address, TeamsAPI::address(std::string("new-token")));
    ready();
    EXPECT_EQ(teams->perform(MeetingCommand::camera), "ok (Teams interface)");
    // The request number carries on across connections: 1 and 2 went over the first, so the new
    // one starts at 3.
    EXPECT_EQ(connection().sent, std::vector<std::string>{R"({"action":"toggle-video","parameters":{},"requestId":3})"});

    // Switched off: disconnected, no view.
    teams->setEnabled(false);
    // Taken after the switch, so the one change counted below comes from the tick(), which
    // publishes the loss of the view.
    const int before = changes;
    teams->tick();
    EXPECT_TRUE(connection().cancelled);
    EXPECT_EQ(teams->view(), std::nullopt);
    EXPECT_EQ(changes, before + 1);
}

TEST_F(TeamsControlTest, StaleConnectionsChangeNothing) {
    runApp();
    enable();
    auto first = sockets.made.back();
    failConnection();
    EXPECT_EQ(notes, std::vector<std::string>{notThere});
    EXPECT_TRUE(first->cancelled);
    teams->tick();
    auto second = sockets.made.back();
    ASSERT_NE(first, second);

    // The first connection's late events: no ready, no receive armed.
    first->reach(State::ready);
    EXPECT_EQ(first->receives, 0);
    EXPECT_EQ(shown(), (MeetingView{.inMeeting = true}));
    second->reach(State::ready);
    // Keeps the receive handler that the second connection holds, so that it can be called after a
    // third has replaced it, as a completion arriving late would.
    auto late = second->pending;
    second->reach(State::failed);
    teams->tick();
    auto third = sockets.made.back();
    third->reach(State::ready);
    // A receive that completes on the replaced connection: no token kept, no receive armed.
    late(R"({"tokenRefresh":"sneaky"})", false);
    EXPECT_EQ(store.loadTeamsToken(), std::nullopt);
    EXPECT_EQ(second->receives, 1);
    EXPECT_EQ(third->receives, 1);

    // Ready then failing: no "not there" note; a later attempt that fails within 600 s gives none either.
    notes.clear();
    third->reach(State::failed);
    EXPECT_TRUE(notes.empty());
    // No time has passed since the first note, so this attempt, which never became ready, still
    // falls within its 600 s and stays silent.
    teams->tick();
    failConnection();
    EXPECT_TRUE(notes.empty());
    scheduler.advance(600s);
    teams->tick();
    failConnection();
    EXPECT_EQ(notes, std::vector<std::string>{notThere});
}

TEST_F(TeamsControlTest, NotesRepeatAtMostEvery600Seconds) {
    runApp();
    enable();
    failConnection();
    scheduler.advance(599s);
    teams->tick();
    failConnection();
    EXPECT_EQ(notes.size(), 1u);
    // 599 + 1 = 600 s since the first note, so the limit counts as passed at exactly 600.
    scheduler.advance(1s);
    teams->tick();
    failConnection();
    EXPECT_EQ(notes, (std::vector<std::string>{notThere, notThere}));
}

TEST_F(TeamsControlTest, ShortcutsGoToTheAppsWindowOnly) {
    runApp();
    enable();
    failConnection();
    const KeyChord mute{.key = "m", .control = true, .shift = true};
    EXPECT_EQ(teams->perform(MeetingCommand::mute), "ok (shortcut)");
    EXPECT_EQ(windows.keys, (std::vector<std::pair<int, KeyChord>>{{pid, mute}}));

    // Another app in front: the meeting app's window is activated first, the keys follow.
    windows.active = 9;
    windows.activationGranted = false;
    EXPECT_EQ(teams->perform(MeetingCommand::leave), "ok (shortcut)");
    EXPECT_EQ(teams->perform(MeetingCommand::blur), "ok (shortcut)");
    EXPECT_EQ(windows.calls, std::vector<std::string>{"activate 7"});
    EXPECT_EQ(windows.keys.size(), 1u);
    scheduler.advance(100ms);
    windows.active = 7;  // the window manager let it come forward
    scheduler.advance(50ms);
    ASSERT_EQ(windows.keys.size(), 3u);
    EXPECT_EQ(windows.keys[1].second.key, "h");
    EXPECT_EQ(windows.keys[2].second.key, "p");

    // The focus never comes: nothing is sent, and the log says so.
    windows.active = 9;
    EXPECT_EQ(teams->perform(MeetingCommand::camera), "ok (shortcut)");
    scheduler.advance(2s);
    EXPECT_EQ(windows.keys.size(), 3u);
    EXPECT_EQ(notes.back(), "Teams: its window did not take the focus, so a shortcut was not sent");

    // No keyboard granted is not another app's focus: no window is asked to come forward.
    windows.calls.clear();
    windows.keyboard = false;
    EXPECT_EQ(teams->perform(MeetingCommand::mute), "no Accessibility permission");
    EXPECT_TRUE(windows.calls.empty());
    // The keyboard goes while a shortcut waits for the focus: it is dropped, and said so.
    windows.keyboard = true;
    windows.active = 9;
    EXPECT_EQ(teams->perform(MeetingCommand::hand), "ok (shortcut)");
    windows.keyboard = false;
    scheduler.advance(50ms);
    EXPECT_EQ(notes.back(), "Teams: a shortcut could not be sent, so it was dropped");
    windows.keyboard = true;
    windows.active = 7;
    scheduler.advance(1s);
    EXPECT_EQ(windows.keys.size(), 3u);

    windows.list.erase(windows.list.begin());
    windows.active = 9;
    EXPECT_EQ(teams->perform(MeetingCommand::camera), "failed");
    windows.trusted = false;
    EXPECT_EQ(teams->perform(MeetingCommand::mute), "no Accessibility permission");
}

// The assumed hand starts down. The first command makes it up while no reading exists, and the
// later reading without a hand button brings that assumption into the view; the second command
// flips it down again at once, with one change and no new look.
TEST_F(TeamsControlTest, HandAssumptionsFollowTheReading) {
    runApp();
    enable();
    failConnection();
    // No reading: the assumed hand flips, but the view carries no hand.
    EXPECT_EQ(teams->perform(MeetingCommand::hand), "ok (shortcut)");
    EXPECT_FALSE(shown().hand);
    // A reading without a hand button shows the assumed hand.
    toolbar("Unmute", "Turn camera on", "");
    look();
    EXPECT_EQ(shown(), (MeetingView{.inMeeting = true, .muted = true, .hand = true, .reactions = true, .known = true}));
    const int before = changes;
    EXPECT_EQ(teams->perform(MeetingCommand::hand), "ok (shortcut)");
    EXPECT_FALSE(shown().hand);
    EXPECT_EQ(changes, before + 1);
}

TEST_F(TeamsControlTest, AReadingThatShowsTheHandIsNotFlipped) {
    runApp();
    enable();
    failConnection();
    toolbar("Mute", "Turn camera off", "Lower hand");
    look();
    EXPECT_EQ(notes.back(), readingNote);
    EXPECT_EQ(shown(), (MeetingView{.inMeeting = true, .camera = true, .hand = true, .reactions = true, .known = true}));
    // The hand was read from a button, so the command leaves the view alone until a fresh look.
    teams->perform(MeetingCommand::hand);
    EXPECT_TRUE(shown().hand);
    // The look 0.4 s after the keys reads the buttons again.
    tree.apps[pid]->kids[0]->kids[2]->title = "Raise hand";
    scheduler.advance(400ms);
    scheduler.runPending();
    EXPECT_FALSE(shown().hand);
}

// A reading is dropped when at least four looks in a row have missed and it is more than 15 s old.
// With looks 1.5 s apart, the fourth miss comes at 6 s and the tenth at exactly 15 s, both kept;
// the eleventh, at 16.5 s, drops it.
TEST_F(TeamsControlTest, ReadingsAreDroppedOnlyAfterFourMissesAndTheQuietTime) {
    runApp();
    enable();
    failConnection();
    auto bar = toolbar();
    look();
    ASSERT_TRUE(shown().known);
    endMeeting(bar);
    for (int i = 0; i < 3; ++i) look();
    EXPECT_TRUE(shown().known);
    // The fourth miss, 6 s after the last reading: not yet 15 s.
    look();
    EXPECT_TRUE(shown().known);
    for (int i = 0; i < 5; ++i) look();  // 13.5 s
    EXPECT_TRUE(shown().known);
    look();  // 15 s: not more than 15
    EXPECT_TRUE(shown().known);
    look();  // 16.5 s
    // reactions stays true after the drop although known and camera go; a meeting that was never
    // read shows it false.
    EXPECT_EQ(shown(), (MeetingView{.inMeeting = true, .reactions = true}));
    EXPECT_EQ(notes.back(), dropNote);
    // A drop without a held reading gives no note.
    notes.clear();
    for (int i = 0; i < 20; ++i) look();
    EXPECT_TRUE(notes.empty());
}

// After a leave command the reading need only be about 4 s old rather than 15 s, with four misses
// still required. Three misses at 3.4 s keep it; the fourth, by 4.9 s, drops it, where an ordinary
// reading of that age would stay.
TEST_F(TeamsControlTest, AKeyboardLeaveGivesUpAfterFourSeconds) {
    runApp();
    enable();
    failConnection();
    auto bar = toolbar();
    look();
    teams->perform(MeetingCommand::leave);
    endMeeting(bar);
    scheduler.advance(400ms);
    scheduler.runPending();  // the look after the keys: miss 1
    for (int i = 0; i < 2; ++i) look();  // misses 2, 3 at 3.4 s
    EXPECT_TRUE(shown().known);
    look();  // miss 4 at 4.9 s since the last reading
    EXPECT_FALSE(shown().known);
    EXPECT_EQ(notes.back(), dropNote);
}

TEST_F(TeamsControlTest, CachedButtonsAreReadWithoutAWalkAndSearchesAreSpaced) {
    runApp();
    enable();
    failConnection();
    auto bar = toolbar();
    auto root = tree.apps[pid];
    look();
    // listed goes up once for each walk from the root, so comparing it with walks tells whether a
    // look searched the tree or read the buttons it already held.
    const int walks = root->listed;
    bar.mic->title = "Unmute";
    look();
    EXPECT_TRUE(shown().muted);
    EXPECT_EQ(root->listed, walks);  // three labels, no walk

    // The label stops telling: the cache is dropped and a search runs in the same reading.
    bar.mic->title = "Microphone";
    look();
    EXPECT_EQ(root->listed, walks + 1);
    // Buttons that fail are searched for at once, and so is everything within 30 s of a good reading.
    look();
    EXPECT_EQ(root->listed, walks + 2);
    endMeeting(bar);
    // A search each time until the last good reading is 30 s old; that look finds the last
    // search only 1.5 s old and waits.
    for (int i = 0; i < 18; ++i) look();
    EXPECT_EQ(root->listed, walks + 19);
    look();  // 3.0 s after the last search
    EXPECT_EQ(root->listed, walks + 19);
    look();  // 4.5 s
    EXPECT_EQ(root->listed, walks + 20);
}

TEST_F(TeamsControlTest, AToolbarWithoutAMicrophoneKeepsTheReadingAndFollowsTheHand) {
    runApp();
    enable();
    failConnection();
    auto bar = toolbar("Unmute", "Turn camera off", "Raise hand");
    look();
    // The microphone button goes away (a narrow window), the hand button stays and changes.
    auto panel = tree.apps[pid]->kids[0];
    panel->kids.erase(panel->kids.begin());
    bar.hand->title = "Lower hand";
    look();
    EXPECT_EQ(shown(), (MeetingView{.inMeeting = true, .muted = true, .camera = true, .hand = true, .reactions = true,
                                    .known = true}));
}

TEST_F(TeamsControlTest, PublishWithoutTheAccessibilityBus) {
    tree.available = false;
    runApp();
    enable();
    failConnection();
    toolbar();
    look();
    EXPECT_EQ(shown(), (MeetingView{.inMeeting = true}));
    EXPECT_EQ(teams->perform(MeetingCommand::reactLike), "no Accessibility permission");
    tree.available = true;
    look();
    EXPECT_EQ(shown().known, true);
    EXPECT_GE(tree.enables, 1);
}

TEST_F(TeamsControlTest, TheLookStopsWhileConnectedAndDropsWhenTheAppQuits) {
    runApp();
    enable();
    toolbar();
    ready();
    const int lookups = tree.lookups;
    look();
    EXPECT_EQ(tree.lookups, lookups);  // no reading while the interface serves
    failConnection();
    look();
    EXPECT_TRUE(shown().known);
    workspace.running.clear();
    look();
    teams->tick();
    EXPECT_EQ(teams->view(), std::nullopt);
    // The toolbar is still in the tree but no look has run since the app came back, so known would
    // be true here only if the old reading had been kept.
    runApp();
    teams->tick();
    EXPECT_EQ(shown(), (MeetingView{.inMeeting = true, .reactions = true}));  // the held reading was dropped
}

TEST_F(TeamsControlTest, ReactionsByButtonAndThroughTheReactMenu) {
    runApp();
    enable();
    failConnection();
    auto bar = tree.app(pid)->add("panel", "");
    auto menu = bar->add("push button menu", "reaction-menu-button", "React");
    // The answer is given as soon as the menu button is pressed; the reaction itself is looked for
    // afterwards every 400 ms, up to four times.
    EXPECT_EQ(teams->perform(MeetingCommand::reactWow), "ok (Teams buttons, via reaction-menu-button)");
    EXPECT_EQ(*tree.presses, std::vector<std::string>{"reaction-menu-button"});
    // The menu opens late: the second try finds the button.
    scheduler.advance(400ms);
    menu->add("push button", "surprised-button", "Wow");
    scheduler.advance(400ms);
    EXPECT_EQ(*tree.presses, (std::vector<std::string>{"reaction-menu-button", "surprised-button"}));
    // Now visible: pressed at once.
    EXPECT_EQ(teams->perform(MeetingCommand::reactWow), "ok (Teams button)");
    // A button that never shows: reported after the fourth try only.
    EXPECT_EQ(teams->perform(MeetingCommand::reactLove), "ok (Teams buttons, via reaction-menu-button)");
    // Three tries at 400, 800 and 1200 ms pass without a note; the fourth at 1600 ms gives up and
    // reports.
    scheduler.advance(1200ms);
    EXPECT_TRUE(notes.empty() || notes.back().find("did not appear") == std::string::npos);
    scheduler.advance(400ms);
    EXPECT_EQ(notes.back(), "Teams: pressed its React button (reaction-menu-button) but heart-button did not appear");
    // No menu at all.
    bar->kids.clear();
    EXPECT_EQ(teams->perform(MeetingCommand::reactLike), "failed: React button not found");
    EXPECT_EQ(notes.back(), "Teams: its React button was not found, so reactions cannot be sent (is a meeting open?)");
}

TEST_F(TeamsControlTest, AnExactReactMenuWinsOverAFallbackFoundEarlier) {
    runApp();
    enable();
    failConnection();
    auto bar = tree.app(pid)->add("panel", "");
    // This matches by its title, leading spaces and tab ignored, since its identifier has no
    // reaction in it; the next matches by identifier, since Emoji says nothing. Both are
    // fallbacks, taken in tree order, and lose to reactions-menu-button although it comes last.
    bar->add("push button", "more-button", "  \tReactions and more");
    bar->add("push button", "toolbar-reactions", "Emoji");
    bar->add("check box", "reactions-menu-button", "Menu");
    EXPECT_EQ(teams->perform(MeetingCommand::reactLike), "ok (Teams buttons, via reactions-menu-button)");
    bar->kids.pop_back();
    EXPECT_EQ(teams->perform(MeetingCommand::reactLike), "ok (Teams buttons, via more-button)");
    bar->kids.erase(bar->kids.begin());
    EXPECT_EQ(teams->perform(MeetingCommand::reactLike), "ok (Teams buttons, via toolbar-reactions)");
}

TEST_F(TeamsControlTest, SetupAidListsNamedButtonsAndAnonymisedIdentifiers) {
    std::vector<std::string> texts;
    const auto keep = [&](std::string t) { texts.push_back(std::move(t)); };
    teams->listButtons(keep);
    EXPECT_EQ(texts, std::vector<std::string>{"Teams is not running."});
    runApp();
    tree.available = false;
    teams->listButtons(keep);
    EXPECT_EQ(texts.back(),
              "Quillaby cannot read other apps' buttons yet. Turn on the desktop's accessibility (the AT-SPI "
              "accessibility bus, for example Settings \u2192 Accessibility), then try again.");
    EXPECT_EQ(tree.enables, 1);

    tree.available = true;
    auto root = tree.app(pid);
    auto bar = root->add("panel", "toolbar");
    bar->add("toggle button", "microphone-button", "Unmute\nnow", "Ctrl+Shift+M");
    bar->add("push button", "reaction-menu-button", "React");
    bar->add("push button", "chat", "Chat");  // named row only with "-button" or "reaction"
    // The run of hex digits and hyphens is replaced up to the x, its last hyphen included, so no
    // hyphen stands before the x in the expected row.
    bar->add("label", "call-1234abcd-0000-1111-2222-333344445555-x", "");
    bar->add("label", "person someone@example.com here", "");
    bar->add("label", "chat", "");  // the same row as the push button? no: another kind
    bar->add("label", "chat", "");  // a repeated row is dropped
    teams->listButtons(keep);
    ASSERT_EQ(texts.size(), 2u);
    scheduler.advance(2000ms);
    scheduler.runPending();
    ASSERT_EQ(texts.size(), 3u);
    // The nine elements are the root, the panel, three buttons and four labels. Seven rows follow
    // in the second part: the root has none and the repeated label is dropped. The push button
    // chat is in that part but not among the 2 named ones.
    EXPECT_EQ(texts.back(),
              "Teams named buttons: 2 found in 9 elements. Columns: kind | name | description | identifier\n\n"
              "toggle button | Unmute now | Ctrl+Shift+M | microphone-button\n"
              "push button | React |  | reaction-menu-button\n\n"
              "---- Identifiers only (kind | identifier), no names: this part is safe to share ----\n\n"
              "panel | toolbar\ntoggle button | microphone-button\npush button | reaction-menu-button\n"
              "push button | chat\nlabel | call-<id>x\nlabel | person <address> here\nlabel | chat\n");
}

TEST_F(TeamsControlTest, SetupAidKeepsAtMost800DistinctIdentifierRows) {
    runApp();
    auto root = tree.app(pid);
    // The root counts as an element but gives no row, so 900 labels make 901 elements and rows 0
    // to 799 fill the limit. The walk goes on counting past that limit.
    for (int i = 0; i < 900; ++i) root->add("label", "row-" + std::to_string(i));
    std::string text;
    teams->listButtons([&](std::string t) { text = std::move(t); });
    scheduler.advance(2000ms);
    scheduler.runPending();
    EXPECT_NE(text.find("label | row-799\n"), std::string::npos);
    EXPECT_EQ(text.find("label | row-800\n"), std::string::npos);
    EXPECT_NE(text.find("found in 901 elements"), std::string::npos);
}

TEST(TeamsControlWalk, StopsAtDepth60And8000Elements) {
    auto root = std::make_shared<FakeElement>("application", "");
    auto at = root;
    // The chain has 62 levels with the root; the walk takes 60, so it ends at d59 and does not
    // reach d60 or d61.
    for (int depth = 1; depth <= 61; ++depth) at = at->add("push button", "d" + std::to_string(depth));
    std::vector<std::string> seen;
    const int counted = TeamsControl::walk(root, false, [&](const auto&, const std::string& id) {
        seen.push_back(id);
        return false;
    });
    EXPECT_EQ(counted, 60);
    EXPECT_EQ(seen.back(), "d59");

    auto wide = std::make_shared<FakeElement>("application", "");
    for (int i = 0; i < 8100; ++i) wide->add("label", "x");
    EXPECT_EQ(TeamsControl::walk(wide, true, [](const auto&, const std::string&) { return false; }), 8000);
    int visits = 0;
    // Returning true ends the walk. The root is counted but not passed to the callback here, so
    // stopping at the third call gives 1 + 3 = 4.
    EXPECT_EQ(TeamsControl::walk(wide, true, [&](const auto&, const std::string&) { return ++visits == 3; }), 4);
}

TEST(TeamsControlWalk, AttributesAndAnonymising) {
    EXPECT_EQ(TeamsControl::attributeText("a\nb"), "a b");
    EXPECT_EQ(TeamsControl::attributeText(std::string(100, 'x')), std::string(80, 'x'));
    EXPECT_EQ(TeamsControl::anonymised("meeting-0123abcd-ffff-eeee-dddd-cccccccccccc"), "meeting-<id>");
    // These 13 characters are too short a run to be taken for an identifier, so the text stays as
    // it is.
    EXPECT_EQ(TeamsControl::anonymised("0123abcd-ffff"), "0123abcd-ffff");
    EXPECT_EQ(TeamsControl::anonymised("roster a.b@c.d x"), "roster <address> x");
    for (const char* role : {"push button", "toggle button", "check box", "push button menu"})
        EXPECT_TRUE(TeamsControl::isPressable(role)) << role;
    for (const char* role : {"label", "menu item", "Push Button", ""}) EXPECT_FALSE(TeamsControl::isPressable(role)) << role;
}

}  // namespace
}  // namespace panelwick
