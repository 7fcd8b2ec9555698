#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/protocol/Dispatcher.hpp"

namespace panelwick {
namespace {

using C = Command;
using namespace std::chrono_literals;

// Switches on every feature the tests ask about, starting from the placeholder. Many tests count
// on its exact contents, such as three folders and Finder as the one hidden app, so a change here
// moves expectations far below.
Config full() {
    Config c = Config::placeholder();
    c.switcher = {.hide = {"com.apple.finder"}, .badges = {}, .windows = true, .desktops = true};
    // One button for each kind of action. Only the first is an app without an icon of its own, the
    // case in which Dispatcher derives an icon from the bundle ID.
    c.pinned = {
        {.id = "safari", .label = "Safari", .icon = std::nullopt, .action = Action::app("com.apple.Safari")},
        {.id = "play", .label = "Play", .icon = std::nullopt, .action = Action::media(MediaCommand::playPause)},
        {.id = "mic", .label = "Mute", .icon = "mic.slash", .action = Action::meeting(MeetingCommand::mute)},
    };
    c.launcherEditable = true;
    c.lockButton = true;
    c.system = true;
    c.media = Config::Media{};
    c.volume = true;
    c.recent = Config::Recent{};
    c.meeting = Config::Meeting{};
    c.lights = Config::Lights{};
    // The order matters, because the folder request names a folder by its index: 2 is Downloads
    // and 3 is already out of range.
    c.apps = Config::Apps{.folders = {{"Apps", "/Applications"},
                                      {"Utilities", "/Applications/Utilities"},
                                      {"Downloads", "/Users/ann/Downloads"}}};
    c.nextMeeting = true;
    c.focus = Config::Focus{};
    c.captureButtons = true;
    c.keepAwake = true;
    c.newItems = true;
    return c;
}

// Both apps are also in the installed list of live(). Calculator is installed but missing here,
// which makes it the app that can still be added.
std::vector<LauncherApp> launcherApps() {
    return {{"com.apple.Notes", "Notes"}, {"com.apple.Terminal", "Terminal"}};
}

// A link that the join request accepts. The summary test expects only its host,
// teams.microsoft.com, to appear in the log.
const std::string teamsLink = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc";

// The two lights differ in id, name, host and state, so picking the wrong record cannot go
// unnoticed.
const Light deskLight{.id = "63a743abc831f2cf",
                      .name = "Desk",
                      .host = "192.168.1.20",
                      .port = 9123,
                      .state = LightState(true, 40, 200)};
const Light shelfLight{.id = "1111111111111111",
                       .name = "Shelf",
                       .host = "192.168.1.21",
                       .port = 9123,
                       .state = LightState(false, 10, 300)};
// The whole record is compared when a recent file is opened, so these values must come through
// unchanged, the path included.
const RecentFile plan{.id = "fd9e44fd57d8954b",
                      .path = "/Users/ann/OneDrive/Plan.docx",
                      .name = "Plan",
                      .folder = "OneDrive",
                      .kind = "docx",
                      .used = 1700000000,
                      .app = "com.microsoft.Word"};
// Three windows for three outcomes: Safari is running and shown, Finder is running but hidden in
// full(), and com.gone.App is not running at all. With full() only the first may be raised or
// listed.
const AppWindow safariWindow{.id = "3b65ef49ef4dead0", .bundleID = "com.apple.Safari", .title = "Inbox", .app = "Safari"};
const AppWindow finderWindow{.id = "2222222222222222", .bundleID = "com.apple.finder", .title = "Home", .app = "Finder"};
const AppWindow goneWindow{.id = "3333333333333333", .bundleID = "com.gone.App", .title = "Old", .app = "Gone"};
const Browser edge{"edge", "com.microsoft.edgemac", "Microsoft Edge", "Microsoft Edge"};

LiveState live() {
    return {
        .apps = {{"com.apple.Safari", "Safari", true, false, "3"},
                 {"com.apple.finder", "Finder", false, false, std::nullopt},
                 {"com.apple.mail", "Mail", false, true, std::nullopt}},
        .edgeProfiles = {{"Default", "Work", "#112233"}, {"Profile 1", "Home", std::nullopt}},
        .installed = {{"com.apple.Notes", "Notes"}, {"com.apple.Terminal", "Terminal"},
                      {"com.apple.Calculator", "Calculator"}},
        .nowPlaying = NowPlaying{.playing = true, .title = "Song", .artist = "Band", .album = "LP",
                                 .artwork = "https://art.example/x.jpg", .duration = 200, .position = 12},
        .art = "00ff00ff00ff00ff",
        .volume = 30,
        .recent = {plan},
        .meeting = MeetingView{.live = true, .known = true},
        .lights = {deskLight, shelfLight},
        .windows = {safariWindow, finderWindow, goneWindow},
        .browser = edge,
        .nextMeeting = UpcomingMeeting{.title = "Standup",
                                       .start = UpcomingMeeting::Time(1700000000s),
                                       .end = UpcomingMeeting::Time(1700001800s),
                                       .join = teamsLink},
        .focusReady = true,
        .awake = false,
        .overview = true,
        .newItems = {{"com.microsoft.Word", "New document"}, {"com.microsoft.Outlook", "Odd label"}},
    };
}

// These two wrap the expected outcome in a Decision, which holds either a command or a refusal, so
// the tables below can list both kinds side by side.
Decision accepted(Command command) { return {std::move(command)}; }
Decision refused(Refusal refusal) { return {refusal}; }

// Used for failure messages only. The refusal is read without a check, which relies on a Decision
// without a command always holding one.
std::string describe(const Decision& d) {
    if (const Command* c = d.command()) return "command: " + c->summary();
    return "refusal: " + std::string(Refusals::rawValue(*d.refusal()));
}

struct DecideCase {
    std::string text;
    Decision want;
};

// Runs each text through an unlocked dispatcher and compares whole decisions. Two different
// commands can share a summary, as the two kinds of "launcher list" do, so the printed texts may
// look alike although the comparison failed.
void expectDecisions(const Dispatcher& dispatcher, const LiveState& state,
                     const std::vector<DecideCase>& cases) {
    for (const auto& c : cases) {
        auto got = dispatcher.decide(c.text, false, state);
        EXPECT_TRUE(got == c.want) << c.text << "\n  got " << describe(got) << "\n want " << describe(c.want);
    }
}

// Any other kind of message gives an empty Snapshot instead of a failure, so a message of the
// wrong kind shows up as missing contents.
Snapshot stateOf(const ServerMessage& message) {
    const auto* state = std::get_if<ServerMessage::State>(&message.value);
    return state ? state->snapshot : Snapshot{};
}

}  // namespace

// ---- Tables and flags

TEST(Dispatcher, PlaceholderHasNothing) {
    // The baseline for the tests that switch on one feature at a time: with the placeholder and no
    // launcher apps, nothing may be offered.
    Dispatcher d(Config::placeholder(), {});
    EXPECT_TRUE(d.actions.empty());
    EXPECT_TRUE(d.pinned.empty());
    EXPECT_TRUE(d.launcher.empty());
    EXPECT_TRUE(d.launcherBundleIDs.empty());
    EXPECT_TRUE(d.configBundleIDs.empty());
    EXPECT_TRUE(d.hidden.empty());
    for (bool flag : {d.launcherEditable, d.hasMedia, d.hasVolume, d.hasRecent, d.hasMeeting, d.hasLights,
                      d.hasWindows, d.hasDesktops, d.hasLockButton, d.hasNextMeeting, d.hasCapture,
                      d.hasKeepAwake, d.hasNewItems, d.hasSystem, d.turnsToCall, d.hasLibrary()})
        EXPECT_FALSE(flag);
    EXPECT_EQ(d.focusShortcut, std::nullopt);
    // No folders at all is a different state from an empty folder list, which still offers the
    // library.
    EXPECT_EQ(d.folders, std::nullopt);
}

TEST(Dispatcher, CapabilityFlagsFollowTheConfiguration) {
    Dispatcher d(full(), {});
    for (bool flag : {d.launcherEditable, d.hasMedia, d.hasVolume, d.hasRecent, d.hasMeeting, d.hasLights,
                      d.hasWindows, d.hasDesktops, d.hasLockButton, d.hasNextMeeting, d.hasCapture,
                      d.hasKeepAwake, d.hasNewItems, d.hasSystem, d.turnsToCall, d.hasLibrary()})
        EXPECT_TRUE(flag);
    EXPECT_EQ(d.focusShortcut, "Toggle Focus");
    // The hidden apps come straight from the switcher's hide list.
    EXPECT_EQ(d.hidden, std::set<std::string>{"com.apple.finder"});
    ASSERT_TRUE(d.folders);
    EXPECT_EQ(d.folders->size(), 3u);

    // Each flag on its own.
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)(Config&);
        // A pointer to a data member lets the loop read the flag of one row and then, on the same
        // dispatcher, the flags of all other rows. hasLibrary() is a method and so cannot be
        // listed this way.
        bool Dispatcher::*flag;
    } cases[] = {
        {"volume", [](Config& c) { c.volume = true; }, &Dispatcher::hasVolume},
        {"media", [](Config& c) { c.media = Config::Media{}; }, &Dispatcher::hasMedia},
        {"recent", [](Config& c) { c.recent = Config::Recent{}; }, &Dispatcher::hasRecent},
        {"meeting", [](Config& c) { c.meeting = Config::Meeting{}; }, &Dispatcher::hasMeeting},
        {"lights", [](Config& c) { c.lights = Config::Lights{}; }, &Dispatcher::hasLights},
        {"windows", [](Config& c) { c.switcher.windows = true; }, &Dispatcher::hasWindows},
        {"desktops", [](Config& c) { c.switcher.desktops = true; }, &Dispatcher::hasDesktops},
        {"lock", [](Config& c) { c.lockButton = true; }, &Dispatcher::hasLockButton},
        {"next", [](Config& c) { c.nextMeeting = true; }, &Dispatcher::hasNextMeeting},
        {"capture", [](Config& c) { c.captureButtons = true; }, &Dispatcher::hasCapture},
        {"awake", [](Config& c) { c.keepAwake = true; }, &Dispatcher::hasKeepAwake},
        {"new", [](Config& c) { c.newItems = true; }, &Dispatcher::hasNewItems},
        {"system", [](Config& c) { c.system = true; }, &Dispatcher::hasSystem},
        {"editable", [](Config& c) { c.launcherEditable = true; }, &Dispatcher::launcherEditable},
    };
    for (const auto& c : cases) {
        // A fresh placeholder for each row keeps the settings from piling up, which would break
        // the count below.
        Config config = Config::placeholder();
        c.set(config);
        Dispatcher one(config, {});
        EXPECT_TRUE(one.*c.flag) << c.name;
        int on = 0;
        // Counts the flags that are on, the row's own included, so 1 means that the setting
        // switched on nothing else in this table. turnsToCall is not in the table, and a default
        // meeting section switches it on as well.
        for (const auto& other : cases) on += (one.*other.flag) ? 1 : 0;
        EXPECT_EQ(on, 1) << c.name;
    }
}

TEST(Dispatcher, TurnsToCallNeedsAMeetingSection) {
    Config config = Config::placeholder();
    EXPECT_FALSE(Dispatcher(config, {}).turnsToCall);
    // The section alone is not enough: its own turnToCall setting decides, and without a section
    // the answer is false.
    config.meeting = Config::Meeting{.app = "teams", .turnToCall = false};
    EXPECT_FALSE(Dispatcher(config, {}).turnsToCall);
    config.meeting->turnToCall = true;
    EXPECT_TRUE(Dispatcher(config, {}).turnsToCall);
}

TEST(Dispatcher, EmptyFolderListStillOffersTheLibrary) {
    Config config = Config::placeholder();
    // An apps section without folders differs from no apps section: hasLibrary() is true, and
    // folders holds an empty list instead of nullopt.
    config.apps = Config::Apps{.folders = {}};
    Dispatcher d(config, {});
    EXPECT_TRUE(d.hasLibrary());
    EXPECT_EQ(d.folders, std::vector<Config::Apps::Folder>{});
}

TEST(Dispatcher, PinnedButtons) {
    Dispatcher d(full(), {});
    // An app button without an icon gets "app:" and its bundle ID. A media button stays without
    // one, and a given icon such as mic.slash is kept.
    EXPECT_EQ(d.pinned, (std::vector<ButtonView>{{"safari", "Safari", "app:com.apple.Safari"},
                                                 {"play", "Play", std::nullopt},
                                                 {"mic", "Mute", "mic.slash"}}));
    EXPECT_EQ(d.actions.at("safari"), Action::app("com.apple.Safari"));
    EXPECT_EQ(d.actions.at("play"), Action::media(MediaCommand::playPause));
    EXPECT_TRUE(d.configBundleIDs.contains("com.apple.Safari"));

    // An app button keeps the icon it was given.
    Config config = Config::placeholder();
    // Two buttons share the id "s". The button list keeps both, but the action table has room for
    // one entry per id.
    config.pinned = {{.id = "s", .label = "S", .icon = "star", .action = Action::app("com.apple.Safari")},
                     {.id = "s", .label = "Again", .icon = std::nullopt, .action = Action::app("com.apple.Notes")}};
    Dispatcher repeated(config, {});
    EXPECT_EQ(repeated.pinned.size(), 2u);  // both shown
    EXPECT_EQ(repeated.pinned[0].icon, "star");
    EXPECT_EQ(repeated.actions.at("s"), Action::app("com.apple.Notes"));  // the later one wins
}

TEST(Dispatcher, LauncherButtonsSkipRepeatsAndInvalidIDs) {
    std::vector<LauncherApp> apps{
        {"com.apple.Notes", "Notes"},
        {"com.apple.Notes", "Notes again"},
        {".com.apple.x", "Dot first"},
        {"com..apple", "Two dots"},
        {"libreoffice-writer", "No dot"},
        {"-x", "An option"},
        {"com." + std::string(61, 'a'), "Sixty-five"},
        {"com." + std::string(60, 'a'), "Sixty-four"},
        {"com.apple.Terminal", "Terminal"},
    };
    Dispatcher d(Config::placeholder(), apps);
    std::string longID = "com." + std::string(60, 'a');
    EXPECT_EQ(d.launcherBundleIDs,
              (std::vector<std::string>{"com.apple.Notes", "libreoffice-writer", longID, "com.apple.Terminal"}));
    EXPECT_EQ(d.launcher, (std::vector<ButtonView>{
                              {"launch.com.apple.Notes", "Notes", "app:com.apple.Notes"},
                              {"launch.libreoffice-writer", "No dot", "app:libreoffice-writer"},
                              {"launch." + longID, "Sixty-four", "app:" + longID},
                              {"launch.com.apple.Terminal", "Terminal", "app:com.apple.Terminal"},
                          }));
    EXPECT_EQ(d.actions.size(), 4u);
    EXPECT_EQ(d.actions.at("launch.com.apple.Terminal"), Action::app("com.apple.Terminal"));
    EXPECT_EQ(d.configBundleIDs,
              (std::set<std::string>{"com.apple.Notes", "libreoffice-writer", longID, "com.apple.Terminal"}));
    // Each button can be tapped, the longest id's too.
    for (const auto& button : d.launcher)
        EXPECT_TRUE(d.decide(R"({"type":"action","id":")" + button.id + R"("})", false, {}).command()) << button.id;
}

TEST(Dispatcher, GeneratedMeetingAndMediaActions) {
    Config config = Config::placeholder();
    config.meeting = Config::Meeting{};
    Dispatcher meeting(config, {});
    std::vector<std::string> ids;
    // Walking the action table gives the ids in alphabetical order, and the expected list is
    // written in that order.
    for (const auto& [id, action] : meeting.actions) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"meeting.blur", "meeting.camera", "meeting.hand", "meeting.leave",
                                             "meeting.mute", "meeting.react_applause", "meeting.react_laugh",
                                             "meeting.react_like", "meeting.react_love", "meeting.react_wow"}));
    EXPECT_EQ(meeting.actions.at("meeting.react_wow"), Action::meeting(MeetingCommand::reactWow));
    // The generated actions can be run by id, but they add no buttons and no bundle IDs.
    EXPECT_TRUE(meeting.pinned.empty());
    EXPECT_TRUE(meeting.configBundleIDs.empty());

    config = Config::placeholder();
    config.media = Config::Media{};
    // A pinned id that a generated one replaces.
    config.pinned = {{.id = "media.next", .label = "N", .icon = std::nullopt, .action = Action::app("com.x.y")}};
    Dispatcher media(config, {});
    // Three and not four: the pinned media.next lost its entry to the generated action of the same
    // id.
    EXPECT_EQ(media.actions.size(), 3u);
    EXPECT_EQ(media.actions.at("media.play_pause"), Action::media(MediaCommand::playPause));
    EXPECT_EQ(media.actions.at("media.next"), Action::media(MediaCommand::next));
    EXPECT_EQ(media.actions.at("media.previous"), Action::media(MediaCommand::previous));
    // The default media section brings in its player's bundle ID although no button names it.
    EXPECT_TRUE(media.configBundleIDs.contains("com.spotify.client"));
}

TEST(Dispatcher, VisibleIsAStableFilter) {
    Dispatcher d(full(), {});
    // The hidden app stands between two others, so the result shows both that it is removed and
    // that the rest keep their order.
    std::vector<AppInfo> apps{{"a.a", "A", false, false, {}},
                              {"com.apple.finder", "Finder", false, false, {}},
                              {"b.b", "B", false, false, {}}};
    auto shown = d.visible(apps);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].bundleID, "a.a");
    EXPECT_EQ(shown[1].bundleID, "b.b");
    EXPECT_TRUE(d.visible({{"com.apple.finder", "Finder", false, false, {}}}).empty());
}

// ---- Deciding

TEST(Dispatcher, LockedRefusesEverything) {
    // The lock is tested before the text is read: broken and empty texts are answered with locked,
    // not with malformed, so a client learns nothing about its request.
    Dispatcher d(full(), launcherApps());
    for (std::string_view text : {R"({"type":"lock"})", "not json", ""})
        EXPECT_EQ(d.decide(text, true, live()).refusal(), Refusal::locked) << text;
}

TEST(Dispatcher, AcceptsAndCarriesTheLiveRecords) {
    Dispatcher d(full(), launcherApps());
    auto withDesk = deskLight;
    // Commands carry the record found in the live data, not just the id from the request, so the
    // light, window, file or profile is settled once the decision is made. A launch request turns
    // into an ordinary app command with the verb activate. Moving to index 1 is allowed because
    // the launcher has two apps.
    expectDecisions(d, live(), {
        {R"({"type":"action","id":"safari"})", accepted({C::Run{"safari", Action::app("com.apple.Safari")}})},
        {R"({"type":"action","id":"launch.com.apple.Notes"})",
         accepted({C::Run{"launch.com.apple.Notes", Action::app("com.apple.Notes")}})},
        {R"({"type":"action","id":"meeting.mute"})", accepted({C::Run{"meeting.mute", Action::meeting(MeetingCommand::mute)}})},
        {R"({"type":"app","verb":"quit","bundleID":"com.apple.Safari"})", accepted({C::App{AppVerb::quit, "com.apple.Safari"}})},
        {R"({"type":"app","verb":"windows","bundleID":"com.apple.mail"})", accepted({C::App{AppVerb::windows, "com.apple.mail"}})},
        {R"({"type":"edge","folder":"Profile 1"})", accepted({C::EdgeProfile{{"Profile 1", "Home", std::nullopt}}})},
        {R"({"type":"launcher","op":"list"})", accepted({C::ListInstalled{}})},
        {R"({"type":"launcher","op":"add","bundleID":"com.apple.Calculator"})",
         accepted({C::EditLauncher{LauncherEdit::add("com.apple.Calculator")}})},
        {R"({"type":"launcher","op":"remove","bundleID":"com.apple.Notes"})",
         accepted({C::EditLauncher{LauncherEdit::remove("com.apple.Notes")}})},
        {R"({"type":"launcher","op":"move","bundleID":"com.apple.Notes","to":1})",
         accepted({C::EditLauncher{LauncherEdit::move("com.apple.Notes", 1)}})},
        {R"({"type":"volume","level":55})", accepted({C::Volume{55}})},
        {R"({"type":"recent","id":"fd9e44fd57d8954b"})", accepted({C::OpenRecent{plan}})},
        {R"({"type":"light","id":"63a743abc831f2cf","brightness":70})",
         accepted({C::Light{withDesk, LightChange{.brightness = 70}}})},
        {R"({"type":"window","id":"3b65ef49ef4dead0"})", accepted({C::RaiseWindow{safariWindow}})},
        {R"({"type":"desktop","move":"right"})", accepted({C::Desktop{DesktopMove::right}})},
        {R"({"type":"launch","bundleID":"com.apple.Calculator"})", accepted({C::App{AppVerb::activate, "com.apple.Calculator"}})},
        {R"({"type":"folder","to":2})", accepted({C::OpenFolder{{"Downloads", "/Users/ann/Downloads"}}})},
        {R"({"type":"capture","kind":"screen"})", accepted({C::Capture{CaptureKind::screen}})},
        {R"({"type":"awake","on":true})", accepted({C::Awake{true}})},
        {R"({"type":"new","bundleID":"com.microsoft.Word"})", accepted({C::NewItem{{"com.microsoft.Word", "New document"}}})},
        {R"({"type":"desktops"})", accepted({C::ListDesktops{}})},
        {R"({"type":"library"})", accepted({C::ListLibrary{}})},
        {R"({"type":"lock"})", accepted({C::LockMac{}})},
        {R"({"type":"join"})", accepted({C::JoinMeeting{teamsLink}})},
        {R"({"type":"focus"})", accepted({C::Focus{"Toggle Focus"}})},
    });
}

TEST(Dispatcher, RefusesWhatIsNotThere) {
    Dispatcher d(full(), launcherApps());
    // A request may be well formed and still name something that is absent or hidden. Bundle IDs
    // are compared with case, so com.apple.safari does not match. With two launcher apps the valid
    // positions are 0 and 1, hence the refusal of 2. media.stop fails because the media section
    // generates three actions, and stop is not among them.
    expectDecisions(d, live(), {
        {R"({"type":"nothing"})", refused(Refusal::malformed)},
        {R"({"type":"action","id":"gone"})", refused(Refusal::unknownAction)},
        {R"({"type":"action","id":"media.stop"})", refused(Refusal::unknownAction)},
        {R"({"type":"app","verb":"hide","bundleID":"com.apple.finder"})", refused(Refusal::unknownApp)},  // hidden
        {R"({"type":"app","verb":"hide","bundleID":"com.not.Running"})", refused(Refusal::unknownApp)},
        {R"({"type":"app","verb":"hide","bundleID":"com.apple.safari"})", refused(Refusal::unknownApp)},  // case
        {R"({"type":"edge","folder":"Profile 9"})", refused(Refusal::unknownProfile)},
        {R"({"type":"launcher","op":"add","bundleID":"com.apple.Notes"})", refused(Refusal::unknownApp)},  // listed
        {R"({"type":"launcher","op":"add","bundleID":"com.not.Installed"})", refused(Refusal::unknownApp)},
        {R"({"type":"launcher","op":"remove","bundleID":"com.apple.Calculator"})", refused(Refusal::unknownApp)},
        {R"({"type":"launcher","op":"move","bundleID":"com.apple.Notes","to":2})", refused(Refusal::unknownApp)},
        {R"({"type":"launcher","op":"move","bundleID":"com.apple.Calculator","to":0})", refused(Refusal::unknownApp)},
        {R"({"type":"recent","id":"0000000000000000"})", refused(Refusal::unknownFile)},
        {R"({"type":"light","id":"0000000000000000","on":true})", refused(Refusal::unknownLight)},
        {R"({"type":"window","id":"0000000000000000"})", refused(Refusal::unknownWindow)},
        {R"({"type":"window","id":"2222222222222222"})", refused(Refusal::unknownWindow)},  // hidden app
        {R"({"type":"window","id":"3333333333333333"})", refused(Refusal::unknownWindow)},  // app not running
        {R"({"type":"launch","bundleID":"com.not.Installed"})", refused(Refusal::unknownApp)},
        {R"({"type":"folder","to":3})", refused(Refusal::unknownAction)},
        {R"({"type":"new","bundleID":"com.microsoft.Outlook"})", refused(Refusal::unknownApp)},  // label not in catalogue
        {R"({"type":"new","bundleID":"com.microsoft.Excel"})", refused(Refusal::unknownApp)},    // not installed
    });
}

TEST(Dispatcher, SwitchedOffFeaturesRefuseWithTheirOwnReasons) {
    // Documents, lights and windows keep their "not found" reason; launch and new keep
    // unknownApp; everything else is unknownAction.
    Dispatcher d(Config::placeholder(), {});
    // The live data is as full as before, so each refusal here comes from the configuration.
    // Activating a running app needs no setting at all. For the windows verb the running app is
    // looked up first: an app that is not running gives unknownApp, and only a running one gets as
    // far as the missing setting and unknownAction.
    expectDecisions(d, live(), {
        {R"({"type":"action","id":"safari"})", refused(Refusal::unknownAction)},
        {R"({"type":"app","verb":"activate","bundleID":"com.apple.Safari"})", accepted({C::App{AppVerb::activate, "com.apple.Safari"}})},
        {R"({"type":"app","verb":"windows","bundleID":"com.apple.Safari"})", refused(Refusal::unknownAction)},
        {R"({"type":"app","verb":"windows","bundleID":"com.not.Running"})", refused(Refusal::unknownApp)},
        {R"({"type":"launcher","op":"list"})", refused(Refusal::notEditable)},
        {R"({"type":"launcher","op":"add","bundleID":"com.apple.Calculator"})", refused(Refusal::notEditable)},
        {R"({"type":"volume","level":10})", refused(Refusal::unknownAction)},
        {R"({"type":"recent","id":"fd9e44fd57d8954b"})", refused(Refusal::unknownFile)},
        {R"({"type":"light","id":"63a743abc831f2cf","on":true})", refused(Refusal::unknownLight)},
        {R"({"type":"window","id":"3b65ef49ef4dead0"})", refused(Refusal::unknownWindow)},
        {R"({"type":"desktop","move":"left"})", refused(Refusal::unknownAction)},
        {R"({"type":"launch","bundleID":"com.apple.Calculator"})", refused(Refusal::unknownApp)},
        {R"({"type":"folder","to":0})", refused(Refusal::unknownAction)},
        {R"({"type":"capture","kind":"tools"})", refused(Refusal::unknownAction)},
        {R"({"type":"awake","on":false})", refused(Refusal::unknownAction)},
        {R"({"type":"new","bundleID":"com.microsoft.Word"})", refused(Refusal::unknownApp)},
        {R"({"type":"desktops"})", refused(Refusal::unknownAction)},
        {R"({"type":"library"})", refused(Refusal::unknownAction)},
        {R"({"type":"lock"})", refused(Refusal::unknownAction)},
        {R"({"type":"join"})", refused(Refusal::unknownAction)},
        {R"({"type":"focus"})", refused(Refusal::unknownAction)},
    });
    // The edge profile needs only a chosen browser, not a configuration flag.
    EXPECT_TRUE(d.decide(R"({"type":"edge","folder":"Default"})", false, live()).command());
}

TEST(Dispatcher, WindowsNeedEitherListsOrDesktops) {
    Config config = Config::placeholder();
    // Desktops alone allow raising a window, since a Desktops listing also hands out window ids,
    // but not asking for the windows of one app.
    config.switcher.desktops = true;
    Dispatcher d(config, {});
    expectDecisions(d, live(), {
        {R"({"type":"app","verb":"windows","bundleID":"com.apple.Safari"})", refused(Refusal::unknownAction)},
        {R"({"type":"window","id":"3b65ef49ef4dead0"})", accepted({C::RaiseWindow{safariWindow}})},
    });
    // The other way round: with window lists alone a window can be raised, while the Desktops
    // listing is refused.
    config.switcher = {.hide = {}, .badges = {}, .windows = true, .desktops = false};
    expectDecisions(Dispatcher(config, {}), live(), {
        {R"({"type":"window","id":"3b65ef49ef4dead0"})", accepted({C::RaiseWindow{safariWindow}})},
        {R"({"type":"desktops"})", refused(Refusal::unknownAction)},
    });
}

TEST(Dispatcher, EdgeNeedsAChosenBrowser) {
    Dispatcher d(full(), {});
    LiveState state = live();
    // The profiles stay in the live data and only the chosen browser goes, so the refusal depends
    // on the browser.
    state.browser = std::nullopt;
    EXPECT_EQ(d.decide(R"({"type":"edge","folder":"Default"})", false, state).refusal(), Refusal::unknownProfile);
}

TEST(Dispatcher, LauncherHoldsAtMost48Apps) {
    // Makes n apps with distinct valid bundle IDs, none of which is Calculator, so that only the
    // number of apps decides about adding it.
    auto appsOf = [](std::size_t n) {
        std::vector<LauncherApp> apps;
        for (std::size_t i = 0; i < n; ++i) apps.push_back({"com.app.n" + std::to_string(i), "N"});
        return apps;
    };
    const std::string add = R"({"type":"launcher","op":"add","bundleID":"com.apple.Calculator"})";
    // With 47 apps the new one becomes the 48th and is accepted; with 48 there is no room, and the
    // answer is unknownApp as for an app that cannot be found.
    EXPECT_TRUE(Dispatcher(full(), appsOf(47)).decide(add, false, live()).command());
    Dispatcher fullLauncher(full(), appsOf(48));
    EXPECT_EQ(fullLauncher.decide(add, false, live()).refusal(), Refusal::unknownApp);
    // The list request is answered even when the launcher is full.
    EXPECT_TRUE(fullLauncher.decide(R"({"type":"launcher","op":"list"})", false, live()).command());
    // A move to the last index is accepted, to the count refused.
    EXPECT_TRUE(fullLauncher.decide(R"({"type":"launcher","op":"move","bundleID":"com.app.n0","to":47})", false, live())
                    .command());
    // Positions count from 0, so three apps allow 0 to 2, and 3 is refused even though the
    // launcher is far from full.
    Dispatcher three(full(), appsOf(3));
    EXPECT_EQ(three.decide(R"({"type":"launcher","op":"move","bundleID":"com.app.n0","to":3})", false, live()).refusal(),
              Refusal::unknownApp);
}

TEST(Dispatcher, NothingListedBeforeAnyoneAsked) {
    Dispatcher d(full(), {});
    LiveState state = live();
    // An empty installed list means that no app can be launched or added, because both requests
    // accept only bundle IDs found in it.
    state.installed.clear();
    EXPECT_EQ(d.decide(R"({"type":"launch","bundleID":"com.apple.Notes"})", false, state).refusal(), Refusal::unknownApp);
    EXPECT_EQ(d.decide(R"({"type":"launcher","op":"add","bundleID":"com.apple.Notes"})", false, state).refusal(),
              Refusal::unknownApp);
}

TEST(Dispatcher, JoinNeedsAnAllowedLink) {
    Dispatcher d(full(), {});
    const std::string join = R"({"type":"join"})";
    LiveState state = live();
    // Three ways to have nothing to join: a meeting without a link, a link that is not allowed,
    // and no meeting. All give the same reason, so the client cannot tell them apart.
    state.nextMeeting->join = std::nullopt;
    EXPECT_EQ(d.decide(join, false, state).refusal(), Refusal::unknownAction);
    // The link is tested again when the request is decided; being present in the live data is not
    // enough to have it opened.
    state.nextMeeting->join = "http://example.com/meeting";
    EXPECT_EQ(d.decide(join, false, state).refusal(), Refusal::unknownAction);
    state.nextMeeting = std::nullopt;
    EXPECT_EQ(d.decide(join, false, state).refusal(), Refusal::unknownAction);
}

TEST(Dispatcher, FocusNeedsTheShortcutFound) {
    Dispatcher d(full(), {});
    LiveState state = live();
    // The configuration names a shortcut, but the live data says it was not found, and both are
    // needed.
    state.focusReady = false;
    EXPECT_EQ(d.decide(R"({"type":"focus"})", false, state).refusal(), Refusal::unknownAction);
}

TEST(Dispatcher, AnActionOfAnotherConfigurationIsUnknown) {
    Config before = full();
    Config after = full();
    // Removes the safari button. A client that still shows the old layout may send its id, and the
    // new dispatcher must refuse it, since actions are looked up in its own table only.
    after.pinned.erase(after.pinned.begin());
    EXPECT_TRUE(Dispatcher(before, {}).decide(R"({"type":"action","id":"safari"})", false, live()).command());
    EXPECT_EQ(Dispatcher(after, {}).decide(R"({"type":"action","id":"safari"})", false, live()).refusal(),
              Refusal::unknownAction);
}

TEST(Dispatcher, CommandsTakeTheFirstMatchInListOrder) {
    Dispatcher d(full(), {});
    LiveState state = live();
    Light twin = deskLight;
    twin.name = "Twin";
    // The twin has the same id and goes in right behind the original, so the name alone tells
    // which of the two was taken.
    state.lights.insert(state.lights.begin() + 1, twin);
    auto got = d.decide(R"({"type":"light","id":"63a743abc831f2cf","on":false})", false, state);
    ASSERT_TRUE(got.command());
    EXPECT_EQ(std::get<C::Light>(got.command()->value).light.name, "Desk");
}

// ---- Outbound

TEST(Dispatcher, OutboundWhileLocked) {
    Dispatcher d(full(), launcherApps());
    // While locked, each of these gives the same bare message, which carries none of the live data
    // passed in. Only the system figures are handled differently: nothing is sent for them.
    EXPECT_EQ(d.outbound(true, live()), ServerMessage::locked());
    EXPECT_EQ(d.windowsMessage(true, "com.apple.Safari", live()), ServerMessage::locked());
    EXPECT_EQ(d.desktopsMessage(true, live()), ServerMessage::locked());
    EXPECT_EQ(d.libraryMessage(true, live()), ServerMessage::locked());
    EXPECT_EQ(d.installedMessage(true, live()), ServerMessage::locked());
    EXPECT_EQ(d.systemMessage(true, SystemView{}), std::nullopt);
}

TEST(Dispatcher, PlaceholderStateHasOnlyTheFiveKeys) {
    Dispatcher d(Config::placeholder(), {});
    EXPECT_EQ(d.outbound(false, LiveState{}).json(),
              R"({"apps":[],"edge":[],"launcher":[],"launcherEditable":false,"pinned":[],"type":"state"})");
    // Live data of switched-off features does not leak into the state.
    auto s = stateOf(d.outbound(false, live()));
    EXPECT_EQ(s.apps.size(), 3u);
    EXPECT_EQ(s.edge.size(), 2u);
    EXPECT_EQ(s.browser, edge.view());
    EXPECT_FALSE(s.media || s.volume || s.recent || s.meeting || s.lights || s.windowLists || s.desktops ||
                 s.overview || s.folders || s.lockButton || s.next || s.quick || s.newItems || s.system || s.turnToCall);
}

TEST(Dispatcher, FullState) {
    Dispatcher d(full(), launcherApps());
    auto s = stateOf(d.outbound(false, live()));
    EXPECT_EQ(s.apps, (std::vector<AppInfo>{{"com.apple.Safari", "Safari", true, false, "3"},
                                            {"com.apple.mail", "Mail", false, true, std::nullopt}}));
    EXPECT_EQ(s.pinned, d.pinned);
    EXPECT_EQ(s.launcher, d.launcher);
    EXPECT_TRUE(s.launcherEditable);
    EXPECT_EQ(s.media, (MediaView{.player = "Spotify", .icon = "app:com.spotify.client", .playing = true,
                                  .title = "Song", .artist = "Band", .album = "LP", .art = "00ff00ff00ff00ff",
                                  .duration = 200, .position = 12}));
    EXPECT_EQ(s.volume, 30);
    EXPECT_EQ(s.recent, std::vector<RecentView>{plan.view()});
    EXPECT_EQ(s.meeting, (MeetingView{.live = true, .known = true}));
    EXPECT_EQ(s.lights, (std::vector<LightView>{deskLight.view(), shelfLight.view()}));
    EXPECT_EQ(s.windowLists, true);
    EXPECT_EQ(s.desktops, true);
    EXPECT_EQ(s.overview, true);
    // Where the session has no overview, the state says nothing of one.
    auto without = live();
    without.overview = false;
    EXPECT_EQ(stateOf(d.outbound(false, without)).overview, std::nullopt);
    EXPECT_EQ(s.folders, (std::vector<std::string>{"Apps", "Utilities", "Downloads"}));
    EXPECT_EQ(s.lockButton, true);
    EXPECT_EQ(s.browser, (BrowserView{"com.microsoft.edgemac", "Microsoft Edge"}));
    EXPECT_EQ(s.next, live().nextMeeting->view());
    EXPECT_EQ(s.quick, (QuickView{.focus = true, .capture = true, .awake = false}));
    EXPECT_EQ(s.newItems, live().newItems);
    EXPECT_EQ(s.system, true);
    EXPECT_EQ(s.turnToCall, std::nullopt);  // never true
    // The player's artwork address is not in the text.
    EXPECT_EQ(d.outbound(false, live()).json().find("art.example"), std::string::npos);
}

TEST(Dispatcher, MusicCard) {
    Config config = Config::placeholder();
    config.media = Config::Media{};
    Dispatcher d(config, {});
    // Takes the state by value and returns only the media part, so each case below needs just its
    // own LiveState.
    auto media = [&](LiveState state) { return stateOf(d.outbound(false, state)).media; };

    LiveState nothing;
    nothing.art = "00ff00ff00ff00ff";  // stale artwork without anything playing
    // With nothing playing the card still appears, naming the configured player. The artwork key
    // is dropped, as it could only belong to an earlier song.
    EXPECT_EQ(media(nothing), (MediaView{.player = "Spotify", .icon = "app:com.spotify.client", .playing = false}));
    EXPECT_EQ(d.outbound(false, nothing).json(),
              R"({"apps":[],"edge":[],"launcher":[],"launcherEditable":false,)"
              R"("media":{"icon":"app:com.spotify.client","player":"Spotify","playing":false},"pinned":[],"type":"state"})");

    LiveState other;
    // Here the record names its own player and bundle ID, and both take precedence over the
    // configured ones.
    other.nowPlaying = NowPlaying{.playing = false, .title = "Talk", .player = "Podcasts", .bundleID = "com.apple.podcasts"};
    EXPECT_EQ(media(other), (MediaView{.player = "Podcasts", .icon = "app:com.apple.podcasts", .playing = false,
                                       .title = "Talk"}));
}

TEST(Dispatcher, QuickFlags) {
    // Switches on one setting and picks the live values freely, to show which of them reach the
    // quick view.
    auto quick = [](void (*set)(Config&), bool focusReady, bool awake) {
        Config config = Config::placeholder();
        set(config);
        LiveState state;
        state.focusReady = focusReady;
        state.awake = awake;
        return stateOf(Dispatcher(config, {}).outbound(false, state)).quick;
    };
    // Keep-awake is reported even when it is off, since the client needs the present state for its
    // switch.
    EXPECT_EQ(quick([](Config& c) { c.keepAwake = true; }, false, false), (QuickView{.awake = false}));
    EXPECT_EQ(quick([](Config& c) { c.keepAwake = true; }, false, true), (QuickView{.awake = true}));
    // Without the shortcut the focus flag is left out, and as nothing else is on, the whole view
    // is absent instead of empty.
    EXPECT_EQ(quick([](Config& c) { c.focus = Config::Focus{}; }, false, false), std::nullopt);
    EXPECT_EQ(quick([](Config& c) { c.focus = Config::Focus{}; }, true, false), (QuickView{.focus = true}));
    EXPECT_EQ(quick([](Config& c) { c.captureButtons = true; }, true, false), (QuickView{.capture = true}));
    // Live values alone are not enough: with no setting on there is no view.
    EXPECT_EQ(quick([](Config&) {}, true, true), std::nullopt);
}

TEST(Dispatcher, OptionalKeysAndTheirConditions) {
    // Meeting section with turn-to-call off: false; without a meeting section: absent.
    Config config = Config::placeholder();
    config.meeting = Config::Meeting{.app = "teams", .turnToCall = false};
    EXPECT_EQ(stateOf(Dispatcher(config, {}).outbound(false, live())).turnToCall, false);
    // The section is configured, but the live state holds no meeting, so the key stays out.
    EXPECT_EQ(stateOf(Dispatcher(config, {}).outbound(false, LiveState{})).meeting, std::nullopt);

    Dispatcher d(full(), {});
    // Keeps the full configuration and empties the data step by step. Recent files and lights are
    // then sent as empty lists, so their panels remain, while the volume, the new items and a
    // browser without profiles are left out.
    LiveState state = live();
    state.edgeProfiles.clear();  // a browser chosen, no profiles
    state.newItems.clear();      // new items on, none installed
    state.volume = std::nullopt;
    state.recent.clear();
    state.lights.clear();
    auto s = stateOf(d.outbound(false, state));
    EXPECT_TRUE(s.edge.empty());
    EXPECT_EQ(s.browser, std::nullopt);
    EXPECT_EQ(s.newItems, std::nullopt);
    EXPECT_EQ(s.volume, std::nullopt);
    EXPECT_EQ(s.recent, std::vector<RecentView>{});
    EXPECT_EQ(s.lights, std::vector<LightView>{});

    // Profiles without a chosen browser are not sent.
    state = live();
    state.browser = std::nullopt;
    s = stateOf(d.outbound(false, state));
    EXPECT_TRUE(s.edge.empty());
    EXPECT_EQ(s.browser, std::nullopt);

    // The next meeting needs its panel on.
    config = Config::placeholder();
    // The live data has a meeting, yet without the setting it is not sent.
    EXPECT_EQ(stateOf(Dispatcher(config, {}).outbound(false, live())).next, std::nullopt);
}

TEST(Dispatcher, EmptyFolderListInStateAndLibrary) {
    Config config = Config::placeholder();
    config.apps = Config::Apps{.folders = {}};
    Dispatcher d(config, {});
    // An empty list tells the client that the library is on but has no folders; without an apps
    // section the key would be absent.
    EXPECT_EQ(stateOf(d.outbound(false, live())).folders, std::vector<std::string>{});
    EXPECT_EQ(d.libraryMessage(false, live()), (ServerMessage{ServerMessage::Library{live().installed}}));
    // With the library switched off the reply is still a library message, only an empty one.
    EXPECT_EQ(Dispatcher(Config::placeholder(), {}).libraryMessage(false, live()), (ServerMessage{ServerMessage::Library{}}));
}

TEST(Dispatcher, Replies) {
    Dispatcher d(full(), launcherApps());
    EXPECT_EQ(d.windowsMessage(false, "com.apple.Safari", live()),
              (ServerMessage{ServerMessage::Windows{"com.apple.Safari", {safariWindow.view()}}}));
    EXPECT_EQ(d.windowsMessage(false, "com.apple.mail", live()),
              (ServerMessage{ServerMessage::Windows{"com.apple.mail", {}}}));
    // Hidden apps and apps that are not running are left out of the Desktops.
    EXPECT_EQ(d.desktopsMessage(false, live()), (ServerMessage{ServerMessage::Desktops{{safariWindow.view()}}}));
    // The focused window is marked in both lists.
    LiveState focused = live();
    for (AppWindow& w : focused.windows) w.active = w.bundleID == "com.apple.Safari";
    const auto marked = [](const ServerMessage& m) { return m.json().find(R"("active":true)") != std::string::npos; };
    EXPECT_FALSE(marked(d.desktopsMessage(false, live())));
    EXPECT_TRUE(marked(d.desktopsMessage(false, focused)));
    EXPECT_TRUE(marked(d.windowsMessage(false, "com.apple.Safari", focused)));
    EXPECT_EQ(d.installedMessage(false, live()),
              (ServerMessage{ServerMessage::Installed{{{"com.apple.Calculator", "Calculator"}}}}));
    SystemView stats{.cpu = 5, .os = "14.5"};
    EXPECT_EQ(d.systemMessage(false, stats), (ServerMessage{ServerMessage::System{stats}}));

    Dispatcher off(Config::placeholder(), launcherApps());
    EXPECT_EQ(off.windowsMessage(false, "com.apple.Safari", live()),
              (ServerMessage{ServerMessage::Windows{"com.apple.Safari", {}}}));
    EXPECT_EQ(off.desktopsMessage(false, live()), (ServerMessage{ServerMessage::Desktops{}}));
    EXPECT_EQ(off.installedMessage(false, live()), (ServerMessage{ServerMessage::Installed{}}));
    EXPECT_EQ(off.systemMessage(false, stats), std::nullopt);
}

// ---- Commands, refusals, the log line

TEST(Command, Summaries) {
    struct Case {
        Command command;
        std::string_view summary;
    } cases[] = {
        {{C::Run{"safari", Action::app("com.apple.Safari")}}, "action safari"},
        {{C::App{AppVerb::windows, "com.apple.Safari"}}, "app windows com.apple.Safari"},
        {{C::App{AppVerb::activate, "com.apple.Notes"}}, "app activate com.apple.Notes"},
        {{C::EdgeProfile{{"Profile 1", "Home", std::nullopt}}}, "edge profile Profile 1"},
        {{C::EditLauncher{LauncherEdit::add("com.apple.Notes")}}, "launcher add com.apple.Notes"},
        {{C::EditLauncher{LauncherEdit::remove("com.apple.Notes")}}, "launcher remove com.apple.Notes"},
        {{C::EditLauncher{LauncherEdit::move("com.apple.Notes", 0)}}, "launcher move com.apple.Notes to 0"},
        {{C::EditLauncher{LauncherEdit::move("com.apple.Notes", 47)}}, "launcher move com.apple.Notes to 47"},
        {{C::EditLauncher{LauncherEdit::list()}}, "launcher list"},
        {{C::Volume{7}}, "volume 7"},
        {{C::OpenRecent{plan}}, "recent open Plan.docx"},
        {{C::Light{deskLight, {.brightness = 40}}}, "light Desk brightness 40"},
        {{C::Light{deskLight, {.on = false, .temperature = 200}}}, "light Desk off temperature 200"},
        {{C::RaiseWindow{safariWindow}}, "window raise com.apple.Safari"},
        {{C::Desktop{DesktopMove::overview}}, "desktop overview"},
        {{C::OpenFolder{{"Utilities", "/Applications/Utilities"}}}, "folder open Utilities"},
        {{C::JoinMeeting{teamsLink}}, "meeting join teams.microsoft.com"},
        {{C::JoinMeeting{"https://user:pw@zoom.example:8443/j/1?x=2"}}, "meeting join zoom.example"},
        {{C::JoinMeeting{"https://Zoom.US/j/1"}}, "meeting join zoom.us"},
        {{C::JoinMeeting{"mailto:ann@example.com"}}, "meeting join "},
        {{C::JoinMeeting{""}}, "meeting join "},
        {{C::Focus{"My Focus"}}, "focus shortcut"},
        {{C::Capture{CaptureKind::tools}}, "capture tools"},
        {{C::Awake{true}}, "keep awake on"},
        {{C::Awake{false}}, "keep awake off"},
        {{C::NewItem{{"com.microsoft.Word", "New document"}}}, "new item com.microsoft.Word"},
        {{C::ListInstalled{}}, "launcher list"},
        {{C::ListDesktops{}}, "desktops list"},
        {{C::ListLibrary{}}, "apps list"},
        {{C::LockMac{}}, "lock the computer"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.command.summary(), c.summary);
}

TEST(Refusals, RawValuesAreTheCaseNames) {
    std::vector<std::string_view> names;
    // Goes through the names in declared order and turns each back into its value, so a refusal
    // added to the list without a matching name is noticed here.
    for (Refusal r : Refusals::allCases()) {
        names.push_back(Refusals::rawValue(r));
        EXPECT_EQ(Refusals::fromRaw(Refusals::rawValue(r)), r);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"locked", "malformed", "unknownAction", "unknownApp",
                                                     "unknownProfile", "unknownFile", "unknownLight",
                                                     "unknownWindow", "notEditable"}));
    // Names are matched with case, and an unknown or empty name gives nullopt.
    EXPECT_EQ(Refusals::fromRaw("unknownapp"), std::nullopt);
    EXPECT_EQ(Refusals::fromRaw("notEditable"), Refusal::notEditable);
    EXPECT_EQ(Refusals::fromRaw(""), std::nullopt);
}

TEST(ActionLog, Line) {
    using Clock = std::chrono::system_clock;
    // One millisecond short of the next second, so rounding instead of dropping the fraction would
    // show as 22:13:21.
    const Clock::time_point date = Clock::time_point(1700000000s) + 999ms;
    struct Case {
        // The four parts are joined by two spaces, so three empty texts leave six spaces after the
        // time. Line feeds in a part become spaces, which keeps an entry on one line, while the
        // carriage return in "ok\r" stays.
        Clock::time_point date;
        std::string_view device, what, outcome, line;
    } cases[] = {
        {date, "local", "lock the computer", "ok", "2023-11-14T22:13:20Z  local  lock the computer  ok"},
        {date, "Ann's phone (0123456789abcdef)", "a\nb", "ok\r", "2023-11-14T22:13:20Z  Ann's phone (0123456789abcdef)  a b  ok\r"},
        {date, "x\ny", "refused", "malformed", "2023-11-14T22:13:20Z  x y  refused  malformed"},
        {date, "this computer", "light Desk off (Lock button)", "failed:\n\nno", "2023-11-14T22:13:20Z  this computer  light Desk off (Lock button)  failed:  no"},
        {date, "", "", "", "2023-11-14T22:13:20Z      "},
        {Clock::time_point(0s), "local", "x", "y", "1970-01-01T00:00:00Z  local  x  y"},
        {Clock::time_point(-1s) + 500ms, "local", "x", "y", "1969-12-31T23:59:59Z  local  x  y"},
        {Clock::time_point(951782400s), "local", "x", "y", "2000-02-29T00:00:00Z  local  x  y"},
    };
    // Times before 1970 must round down: minus half a second is 23:59:59 on the last day of 1969,
    // whereas cutting towards zero would give midnight of 1 January 1970. The value 951782400
    // falls on the leap day of 2000.
    for (const auto& c : cases) EXPECT_EQ(ActionLog::line(c.date, c.device, c.what, c.outcome), c.line);
}

}  // namespace panelwick
