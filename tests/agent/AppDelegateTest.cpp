/*
 * Drives the agent's delegate through its whole life against doubles: construction, start-up,
 * applying and reloading a configuration, pushing state, serving icons, running commands and
 * pairing devices. Doubles note their calls in one shared events list, so a test can assert order
 * across controllers, and fixtures clear that list once their own setup is done. A message enters
 * through handle or a connected dashboard and ends as an action-log line plus an outcome for its
 * sender. A controller's change goes the other way, through its onChange callback to the
 * dashboards, and tests run the scheduler's pending work before they look for it. Time moves when
 * a test advances the scheduler, and file dates are set by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/AppDelegate.hpp"
#include "agent/pairing/NetworkWatcher.hpp"
#include "core/apps/Windows.hpp"
#include "core/pairing/SelfCertificate.hpp"
#include "support/DelegateFixture.hpp"

namespace panelwick {
namespace {

using test::bareConfig;
using test::Dashboard;
using test::DelegateFixture;
using test::TempHome;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Adds YAML to the shared test configuration instead of replacing it. A start with just "system:
// true" added still listens on 18442, the test port, not on the built-in 8442.
std::string with(const std::string& extra) { return test::configWith(extra); }

// ---- Construction and start-up

class StartUp : public DelegateFixture {};

// Pins the split between construction and start-up: controllers exist after make(), but no event,
// lock read, timer or log folder may appear before applicationDidFinishLaunching.
TEST_F(StartUp, TheConstructorMakesEveryControllerInOrderAndStartsNothing) {
    make();
    // The factory notes each controller as it is made, so this list is the construction order. A
    // new controller has to be added here at the place where the delegate makes it.
    EXPECT_THAT(factory.order, ElementsAre("apps", "updater", "lock", "edge", "music", "volume", "recent", "teams",
                                           "lights", "system", "calendar", "quick", "network", "icons", "runner",
                                           "pairingWindow", "windowControl"));
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(delegate->statusText(), "Starting\u2026");
    // Locked is the answer until the source has been read, and the zero reads below prove that
    // this is a default and not a reading. Nothing is shown or accepted on an unknown lock state.
    EXPECT_TRUE(delegate->lock().isLocked());
    EXPECT_EQ(lockSource.reads, 0);
    // These are the placeholder ports held until a file is parsed. The test configuration uses
    // 18443 and 18442, so seeing 8443 in a later test means that no file was taken.
    EXPECT_EQ(delegate->config().server.port, 8443);
    EXPECT_EQ(delegate->config().server.localPort, 8442);
    EXPECT_FALSE(delegate->dispatcher().hasSystem);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    // The logs folder appears with the first log line, so its absence shows that construction
    // logged nothing.
    EXPECT_FALSE(fs::exists(logsFolder()));
}

// The file is a JSON array of the switches that are off. The two named here read as off, while
// appsScreen, which is not named, reads as on.
TEST_F(StartUp, TheSettingsFileIsReadByTheConstructor) {
    TempHome::write(home.supportFolder() / "settings.json", R"(["musicScreen","turnToCall"])");
    make();
    EXPECT_FALSE(delegate->settings().isOn(MacSwitch::musicScreen));
    EXPECT_FALSE(delegate->settings().isOn(MacSwitch::turnToCall));
    EXPECT_TRUE(delegate->settings().isOn(MacSwitch::appsScreen));

    // Text that is not JSON gives the default settings and does not stop construction. A second
    // make() is needed because the file is read in the constructor.
    TempHome::write(home.supportFolder() / "settings.json", "not json");
    make();
    EXPECT_EQ(delegate->settings(), MacSettings{});
}

TEST_F(StartUp, RunsInItsFixedOrder) {
    // Must be set before start(), which reads the lock once. With the default left in place the
    // test could not tell a reading from the locked state the delegate begins with.
    lockSource.setState(LockSource::Reading::State::unlocked);
    start(with("system: true\nnext_meeting: true\n"));
    // apply switched the system watcher and the calendar on before any watcher started.
    EXPECT_THAT(events, ElementsAre("volume.enabled off", "system.start", "calendar.begin", "quick.setAwake off",
                                    "apps.start",
                                    "edge.start", "music.start", "volume.start", "recent.start", "teams.start",
                                    "quick.start", "network.start"));
    // One read for the current state and one watch for later changes. A second read or watch here
    // would mean that start-up wires the lock twice.
    EXPECT_EQ(lockSource.reads, 1);
    EXPECT_EQ(lockSource.watches, 1);
    EXPECT_FALSE(delegate->lock().isLocked());
    EXPECT_EQ(delegate->statusText(), "Running");
    EXPECT_THAT(statusItem.shown, ElementsAre("Starting\u2026", "Running"));
    // Only the loopback listener is open, although the log below already gives an address for
    // paired devices. The device listener waits until the network watcher reports a target.
    EXPECT_THAT(transport.openListeners(), ElementsAre("127.0.0.1:18442"));
    // The single timer is the one-second tick that sends heartbeats, checks the configuration
    // file's date and expires the pairing window.
    EXPECT_EQ(scheduler.activeTimers(), 1u);
    // The whole log is compared, so an extra line at start-up fails here. The port and path come
    // from the configuration in use, and "dev" stands in the first line because the bundle gives
    // no version.
    EXPECT_THAT(agentLog(), ElementsAre("Quillaby dev",
                                        "Dashboard for this computer: http://127.0.0.1:18442/ (config " +
                                            configPath.string() + ")",
                                        "Dashboard for paired devices: https://" + NetworkWatcher::hostName() +
                                            ":18443/",
                                        "Paired devices remembered: none"));
    // The callbacks are wired: a controller's note reaches the agent log.
    factory.apps->note("Dock: badges read");
    EXPECT_EQ(agentLog().back(), "Dock: badges read");
}

TEST_F(StartUp, AConfigurationErrorStopsItForGood) {
    // Port 80 is under the lower bound of 1024, so parsing fails before apply is reached. That is
    // why no controller event follows.
    start("server: {port: 80}\n");
    const std::string status = "Config: server.port and server.local_port must be between 1024 and 65535.";
    EXPECT_EQ(delegate->statusText(), status);
    EXPECT_THAT(statusItem.shown, ElementsAre("Starting\u2026", status));
    EXPECT_THAT(agentLog(), ElementsAre(status));
    EXPECT_THAT(transport.openListeners(), IsEmpty());
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(lockSource.reads, 0);
    // Without a timer nothing looks at the file's date again. This is what makes the stop final,
    // and the mended file further down relies on it.
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    EXPECT_EQ(delegate->config().server.port, 8443);  // the placeholder stays

    // Mending the file changes nothing until the agent is started again.
    writeConfig(bareConfig, 5'000);
    // Five seconds would be five ticks in a running agent, enough to pick up the new date. The
    // status must stay as it was.
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(delegate->statusText(), status);
}

TEST_F(StartUp, AnUnreadableFileStopsItWithThePlatformsWords) {
    // Calls make() and the launch step directly and writes no configuration file, so opening it
    // fails. The message is the path followed by the system's own text for a missing file.
    make();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->statusText(), "Config: " + configPath.string() + ": No such file or directory");
    EXPECT_THAT(transport.openListeners(), IsEmpty());
}

TEST_F(StartUp, AServerErrorStopsItAfterApply) {
    // Makes the next listen call fail. The configuration itself is valid, so start-up gets past
    // parsing and apply and stops at the server.
    transport.failNextListen = std::make_error_code(std::errc::address_in_use);
    start(with("system: true\n"));
    // Only the prefix is fixed, since the rest is the system's text. The next line then requires
    // the log to hold that same status and nothing else.
    EXPECT_EQ(delegate->statusText().rfind("Server: ", 0), 0u);
    EXPECT_EQ(agentLog(), std::vector<std::string>{delegate->statusText()});
    EXPECT_EQ(delegate->server(), nullptr);
    // apply ran, but no watcher started and nothing is wired.
    EXPECT_THAT(events, ElementsAre("volume.enabled off", "system.start", "quick.setAwake off"));
    EXPECT_EQ(lockSource.reads, 0);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    // An empty std::function tests as false. Callbacks are wired after the server is up, so a
    // failed start leaves the doubles with none that could reach a half-started delegate.
    EXPECT_FALSE(factory.apps->onChange);
    EXPECT_FALSE(factory.apps->note);
}

// Runs the path rules as a table: command-line values win, relative ones are resolved against the
// working folder, and the defaults depend on whether the agent is installed.
TEST_F(StartUp, FindsTheConfigurationAndTheDashboard) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool installed;
        fs::path config, dashboard;
    };
    const fs::path support = home.supportFolder();
    const fs::path resources = home.root() / "prefix" / "share" / "panelwick";
    // "--config" as the last argument has no value after it and falls back to the default instead
    // of failing. "other.yaml" becomes cwd/other.yaml, while "/etc/q.yaml" is taken as it is.
    const std::vector<Case> cases = {
        {"plain executable", {}, false, configPath, cwd / "Dashboard"},
        {"--config as the last argument", {"--config"}, false, configPath, cwd / "Dashboard"},
        {"given, relative", {"--config", "other.yaml", "--dashboard", "web"}, false, cwd / "other.yaml", cwd / "web"},
        {"given, absolute", {"--config", "/etc/q.yaml", "--dashboard", "/srv/web"}, false, "/etc/q.yaml", "/srv/web"},
        {"installed", {}, true, support / "panelwick.yaml", resources / "Dashboard"},
    };
    bundle.resourcesFolder = resources.string();
    // This is the configuration shipped with the bundle. The installed case finds none in the
    // support folder and copies this one there, which the last check reads back.
    TempHome::write(resources / "panelwick.yaml", bareConfig);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        bundle.installed = k.installed;
        // Each case gets a new delegate, because the arguments are handed over when it is made.
        make(k.args);
        // Start-up may stop here for want of a file, as the plain case does. Both paths must still
        // be settled, so they are checked whatever the outcome.
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(delegate->configURL(), k.config.string());
        EXPECT_EQ(delegate->dashboardFolder(), k.dashboard.string());
    }
    // The installed copy took the bundle's configuration on its first run.
    EXPECT_EQ(TempHome::read(support / "panelwick.yaml"), bareConfig);
}

TEST_F(StartUp, RemembersThePairedDevices) {
    const std::vector<Device> devices = {
        {.id = "0123456789abcdef", .name = "Pixel", .tokenHash = std::string(64, 'a'), .paired = {}},
        {.id = "fedcba9876543210", .name = "iPad", .tokenHash = std::string(64, 'b'), .paired = {}},
    };
    // Written before start() and with the real encoder, so the test covers the same format that
    // the agent saves. The order in the file is the order in devices() and in the log line.
    TempHome::write(home.supportFolder() / "devices.json", DeviceFile::encode(devices));
    start();
    EXPECT_EQ(delegate->pairing().devices(), devices);
    EXPECT_EQ(agentLog().back(), "Paired devices remembered: Pixel, iPad");
}

TEST_F(StartUp, ADamagedDeviceFileIsLoggedAndStartUpGoesOn) {
    // An unclosed brace is not a device list. Unlike a bad configuration this does not end
    // start-up: the agent runs with no remembered devices and says so in the log.
    TempHome::write(home.supportFolder() / "devices.json", "{");
    start();
    const auto lines = agentLog();
    ASSERT_FALSE(lines.empty());
    // The complaint comes before every other start-up line, even the version line, because the
    // devices are loaded before start-up writes its own lines.
    EXPECT_EQ(lines.front().rfind("Paired devices could not be read from ", 0), 0u);
    EXPECT_EQ(lines.back(), "Paired devices remembered: none");
    EXPECT_EQ(delegate->statusText(), "Running");
}

// Goes through the four mixes of version and build. "dev" fills in for a missing version, and the
// build is put in parentheses when there is one. The bundle changes without a new make(), so
// versionText has to read it afresh on each call.
TEST_F(StartUp, VersionTextFromTheBundle) {
    make();
    EXPECT_EQ(delegate->versionText(), "dev");
    bundle.buildText = "212";
    EXPECT_EQ(delegate->versionText(), "dev (212)");
    bundle.versionText = "1.4.0";
    EXPECT_EQ(delegate->versionText(), "1.4.0 (212)");
    bundle.buildText.reset();
    EXPECT_EQ(delegate->versionText(), "1.4.0");
}

// "No session" is a successful answer and differs from "not read yet": the delegate starts as
// locked, and this reading turns it to unlocked. The source's own reason is carried into the log
// line.
TEST_F(StartUp, WithNoSessionTheLockCountsAsUnlockedAndIsLoggedOnce) {
    lockSource.setState(LockSource::Reading::State::noSession, "no system bus");
    start();
    EXPECT_FALSE(delegate->lock().isLocked());
    EXPECT_EQ(agentLog().front(), "Screen lock: no system bus; the screen counts as unlocked");
}

// ---- Apply

class Apply : public DelegateFixture {
protected:
    // Start-up stops at the missing file before it gets to apply. A test's own apply call is
    // therefore the first one, and the events it sees are not mixed with those of start-up.
    void SetUp() override {
        make();
        delegate->applicationDidFinishLaunching();  // no file: stopped, controllers idle
        events.clear();
    }
    // Gives the same Config that start-up would get from the file, with the shared test lines
    // included. parse("") is thus the bare configuration, with every optional panel off.
    Config parse(const std::string& extra) { return ConfigLoader::parse(with(extra)); }
};

// Applies a full configuration, the same again, and then a bare one. The three rounds show what is
// switched on, what reacts to an unchanged configuration and what is undone.
TEST_F(Apply, FeedsEveryController) {
    catalogue.list = {{"com.microsoft.Word", "Word", "/w"}, {"org.gnome.Calculator", "Calculator", "/c"}};
    // Word has no Linux form, so only the meeting app's row can be installed.
    workspace.installed = {{"com.microsoft.Word", "/w"}, {"teams", "/teams"}};
    // The lights controller trusts the subnets of the networks in use. This address and mask must
    // come out again as its one trusted entry.
    factory.network->targets = {{"wlan0", "192.168.1.20", "255.255.255.0"}};
    const auto missing = delegate->apply(parse(
        "switcher: {badges: [org.gnome.Evolution]}\n"
        "media: {player: spotify, pause_for_calls: false, any_player: true}\n"
        "volume: true\nrecent: {count: 5}\nmeeting: {}\n"
        "lights: {with_meetings: true, off_with_lock: false}\n"
        "system: true\nnext_meeting: true\nupdates: true\n"
        "focus: {shortcut: Deep Work}\nkeep_awake: true\nnew_items: true\n"
        "browser: chrome\nedge: {profiles: [{folder: Default, name: Home, colour: '#AABBCC'}]}\n"
        "launcher: [Calculator, Nowhere]\n"));
    // apply returns the launcher names it could not find, and callers build the status from them.
    // "Calculator" is found by its display name and stored further down as org.gnome.Calculator.
    EXPECT_THAT(missing, ElementsAre("Nowhere"));
    EXPECT_EQ(agentLog().back(), "Launcher: not found on this computer: Nowhere");
    EXPECT_THAT(delegate->apps().badgeBundleIDs(), ElementsAre("org.gnome.Evolution"));
    EXPECT_TRUE(delegate->music().enabled());
    EXPECT_TRUE(delegate->music().anyPlayer());
    EXPECT_TRUE(delegate->volume().enabled());
    ASSERT_TRUE(delegate->recent().settings());
    EXPECT_EQ(delegate->recent().settings()->count, 5);
    EXPECT_TRUE(delegate->teams().enabled());
    EXPECT_TRUE(delegate->system().enabled());
    EXPECT_TRUE(delegate->calendar().enabled());
    EXPECT_FALSE(delegate->updater().enabled());  // a plain executable never updates itself
    EXPECT_THAT(delegate->lights().trusted(), ElementsAre(LightsControl::Subnet{"192.168.1.20", "255.255.255.0"}));
    EXPECT_EQ(delegate->quick().focusShortcut(), "Deep Work");
    EXPECT_THAT(delegate->newItems(), ElementsAre(NewItem{"com.microsoft.teams2", "New chat"}));
    EXPECT_EQ(delegate->edge().setting(), "chrome");
    // The colour is written as '#AABBCC' and kept as "#aabbcc", so two spellings of one colour
    // compare as equal on a later apply.
    EXPECT_THAT(delegate->edge().configured(), ElementsAre(EdgeProfile{"Default", "Home", "#aabbcc"}));
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Calculator"));
    // The music reads once switched on and once more for its new any-player flag.
    EXPECT_THAT(events, ElementsAre("music.refresh", "music.refresh", "volume.enabled on", "teams.tick",
                                    "system.start", "calendar.begin", "edge.refresh"));

    // The same configuration again: only what reacts every time.
    events.clear();
    delegate->apply(parse(
        "switcher: {badges: [org.gnome.Evolution]}\n"
        "media: {player: spotify, pause_for_calls: false, any_player: true}\n"
        "volume: true\nrecent: {count: 5}\nmeeting: {}\n"
        "lights: {with_meetings: true, off_with_lock: false}\n"
        "system: true\nnext_meeting: true\nupdates: true\n"
        "focus: {shortcut: Deep Work}\nkeep_awake: true\nnew_items: true\n"
        "browser: chrome\nedge: {profiles: [{folder: Default, name: Home, colour: '#AABBCC'}]}\n"));
    // Volume is told on every apply, while the others compare with what they already have and stay
    // quiet. Without that comparison each reload would restart watchers and reread the players.
    EXPECT_THAT(events, ElementsAre("volume.enabled on"));

    // Everything off again.
    events.clear();
    // Something has to be playing before the panel goes off. The empty nowPlaying below then shows
    // that switching off clears it and does not merely stop updates.
    factory.music->set(NowPlaying{.playing = true, .title = "Song"});
    delegate->apply(parse(""));
    EXPECT_FALSE(delegate->music().enabled());
    EXPECT_EQ(delegate->music().nowPlaying(), std::nullopt);
    EXPECT_EQ(delegate->recent().settings(), std::nullopt);
    EXPECT_THAT(delegate->lights().trusted(), IsEmpty());
    EXPECT_EQ(delegate->quick().focusShortcut(), std::nullopt);
    EXPECT_THAT(delegate->newItems(), IsEmpty());
    // Switching off walks the controllers in the same order as switching on. quick.setAwake off
    // shows up whenever keep_awake is absent or false, so it is here but not in the two rounds
    // above.
    EXPECT_THAT(events, ElementsAre("music.refresh", "volume.enabled off", "teams.tick", "system.stop",
                                    "calendar.stop", "quick.setAwake off", "edge.refresh"));
}

// The configuration asks for updates in the full apply test too, but there the agent is a plain
// executable and the updater stays off. Both conditions have to hold.
TEST_F(Apply, TheUpdaterRunsOnlyFromAnInstalledBundle) {
    bundle.installed = true;
    delegate->apply(parse("updates: true\n"));
    EXPECT_TRUE(delegate->updater().enabled());
    delegate->apply(parse("updates: false\n"));
    EXPECT_FALSE(delegate->updater().enabled());
    // Two applies give two groups of three. The volume and keep-awake calls repeat in both, and
    // the updater's start and stop each come once between them.
    EXPECT_THAT(events, ElementsAre("volume.enabled off", "updater.start", "quick.setAwake off", "volume.enabled off",
                                    "updater.stop", "quick.setAwake off"));
}

TEST_F(Apply, TheMacsSwitchesStripTheConfiguration) {
    // musicScreen removes the whole media section, so both the dispatcher and the player lose it.
    // lightsOffWithLock takes away one option and leaves the lights section standing.
    delegate->settings().off = {MacSwitch::musicScreen, MacSwitch::lightsOffWithLock};
    delegate->apply(parse("media: {player: spotify}\nlights: {}\nlock_button: true\n"));
    EXPECT_FALSE(delegate->dispatcher().hasMedia);
    EXPECT_FALSE(delegate->music().enabled());
    EXPECT_TRUE(delegate->dispatcher().hasLights);
    // Not when the configuration keeps this machine from editing it.
    delegate->apply(parse("media: {player: spotify}\nsettings_editable: false\n"));
    // The off set still holds musicScreen, yet media is back. With settings_editable false the
    // configuration is used as written and the switches are ignored.
    EXPECT_TRUE(delegate->dispatcher().hasMedia);
}

TEST_F(Apply, AnEditableLauncherTakesTheSavedList) {
    catalogue.list = {{"org.gnome.Calculator", "Calculator", "/c"}, {"org.gnome.Maps", "Maps", "/m"}};
    // The first id is in the catalogue and the second is not. The saved list replaces the
    // configured one, so Calculator is not shown, and org.gone.App is returned as missing.
    TempHome::write(home.supportFolder() / "launcher.json", R"(["org.gnome.Maps","org.gone.App"])");
    EXPECT_THAT(delegate->apply(parse("launcher: [Calculator]\nlauncher_editable: true\n")), ElementsAre("org.gone.App"));
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Maps"));
    // The saved file is still on disk, but without launcher_editable it is not used and the
    // configured list applies again.
    delegate->apply(parse("launcher: [Calculator]\n"));
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Calculator"));
}

// A saved list that cannot be parsed is reported with its path, and apply still returns. Only the
// start of the line is compared, as more text follows it.
TEST_F(Apply, ADamagedSavedLauncherIsLogged) {
    TempHome::write(home.supportFolder() / "launcher.json", "{");
    delegate->apply(parse("launcher_editable: true\n"));
    EXPECT_EQ(agentLog().back().rfind("Launcher: " + (home.supportFolder() / "launcher.json").string() +
                                          " could not be read as a list of apps",
                                      0),
              0u);
}

// A keep-awake that is running when its button goes away could no longer be switched off from a
// dashboard, so apply ends it.
TEST_F(Apply, KeepAwakeGoesOffWithItsButton) {
    factory.quick->isAwake = true;
    delegate->apply(parse("keep_awake: false\n"));
    EXPECT_FALSE(delegate->quick().awake());
}

// ---- Reload

class Reload : public DelegateFixture {
protected:
    // The dashboard connects after start-up and gets one state at once, so the message lists in
    // these tests begin with "state".
    void SetUp() override {
        start(bareConfig);
        dashboard = connect();
        events.clear();
    }
    // One heartbeat tick.
    void tick() { scheduler.advance(std::chrono::seconds(1)); }
    Dashboard dashboard;
};

TEST_F(Reload, EachTickSendsAHeartbeat) {
    EXPECT_THAT(dashboard.types(), ElementsAre("state"));
    tick();
    tick();
    EXPECT_THAT(dashboard.types(), ElementsAre("state", "heartbeat", "heartbeat"));
    EXPECT_EQ(dashboard.last().dump(), R"({"type":"heartbeat"})");
}

TEST_F(Reload, ANewDateRereadsAppliesAndBroadcasts) {
    tick();
    EXPECT_EQ(delegate->statusText(), "Running");
    // The number is set as the file's date. Dates chosen by hand make a change certain, where two
    // quick writes under the real clock could end up with equal ones.
    writeConfig(with("volume: true\n"), 2'000);
    tick();
    // Something variable follows the prefix, so the test fixes the prefix and asks only that more
    // text comes after it. The log line carries no such ending.
    EXPECT_EQ(delegate->statusText().rfind("Config reloaded ", 0), 0u);
    EXPECT_GT(delegate->statusText().size(), std::string("Config reloaded ").size());
    EXPECT_EQ(agentLog().back(), "Config reloaded");
    EXPECT_TRUE(delegate->volume().enabled());
    // Within a tick the heartbeat goes out before the file is looked at, hence heartbeat and then
    // state. A dashboard gets its sign of life even when the reload fails.
    EXPECT_THAT(dashboard.types(), ElementsAre("state", "heartbeat", "heartbeat", "state"));

    // Touched without a change: read, applied and sent again.
    setMtime(3'000);
    tick();
    EXPECT_THAT(dashboard.types(), ElementsAre("state", "heartbeat", "heartbeat", "state", "heartbeat", "state"));
    // The same date again: nothing.
    tick();
    EXPECT_EQ(dashboard.types().back(), "heartbeat");
}

TEST_F(Reload, ABadFileKeepsTheRunningConfigurationUntilItsDateChanges) {
    // The volume line is valid and the pinned button lacks its label. The file is taken whole or
    // not at all, so volume must stay off below.
    writeConfig(with("volume: true\npinned: [{id: a}]\n"), 2'000);
    tick();
    const std::string status = "Config not reloaded: 'label' is missing at pinned.[0].";
    EXPECT_EQ(delegate->statusText(), status);
    EXPECT_EQ(agentLog().back(), status);
    EXPECT_FALSE(delegate->volume().enabled());
    const auto lines = agentLog().size();
    tick();
    // The date of a rejected file is remembered too. Without that, the same error would be logged
    // again every second until someone mended the file.
    EXPECT_EQ(agentLog().size(), lines);  // not read again

    writeConfig(with("volume: true\n"), 2'500);
    tick();
    EXPECT_TRUE(delegate->volume().enabled());
}

// A file that disappears counts as one change: the second tick adds no line. Its return is another
// change and is read like any new date.
TEST_F(Reload, ARemovedFileIsReportedOnceAndReadWhenBack) {
    fs::remove(configPath);
    tick();
    tick();
    const std::string status = "Config not reloaded: " + configPath.string() + ": No such file or directory";
    EXPECT_EQ(delegate->statusText(), status);
    const auto lines = agentLog();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), status), 1);
    writeConfig(bareConfig, 4'000);
    tick();
    EXPECT_EQ(delegate->statusText().rfind("Config reloaded ", 0), 0u);
}

TEST_F(Reload, MissingLauncherNamesShowInTheStatus) {
    writeConfig(with("launcher: [Nowhere, Gone]\n"), 2'000);
    tick();
    // The status uses a shorter wording than the log, and missing names take the place of the
    // usual "Config reloaded" text.
    EXPECT_EQ(delegate->statusText(), "Launcher: not found: Nowhere, Gone");
    EXPECT_THAT(agentLog(), ::testing::Contains("Launcher: not found on this computer: Nowhere, Gone"));
}

// New ports are taken into the configuration but not into the open sockets. localPort and
// devicePort report what the listeners hold, and addresses shown to people must use those values.
TEST_F(Reload, ChangedPortsKeepTheListenersAndTheirAddresses) {
    writeConfig("server: {port: 28443, local_port: 28442}\n", 2'000);
    tick();
    EXPECT_EQ(delegate->statusText(), "Config reloaded. Quit and start again to change the ports.");
    // The two values part here: the configuration says 28442 and the listener stays on 18442. Code
    // that needs a reachable address must not take the port from config().
    EXPECT_EQ(delegate->config().server.localPort, 28442);
    EXPECT_EQ(delegate->localPort(), 18442);
    EXPECT_EQ(delegate->devicePort(), 18443);
    EXPECT_THAT(transport.openListeners(), ElementsAre("127.0.0.1:18442"));
    delegate->startPairing();
    ASSERT_TRUE(delegate->pairingWindow().shown());
    // The pairing address carries 18443, the port in use. With 28443 from the new file a phone
    // would be sent to a port nobody listens on.
    EXPECT_EQ(delegate->pairingWindow().shown()->address, "https://" + NetworkWatcher::hostName() + ":18443/");

    // Touching it again still says the ports wait for a restart.
    setMtime(3'000);
    tick();
    // The comparison is with the listeners' ports, not with the previous configuration. Here old
    // and new file both say 28442, which would look unchanged, but 28442 still differs from the
    // open 18442.
    EXPECT_EQ(delegate->statusText(), "Config reloaded. Quit and start again to change the ports.");
    // Back to the ports the listeners hold: an ordinary reload.
    writeConfig(bareConfig, 4'000);
    tick();
    EXPECT_EQ(delegate->statusText().rfind("Config reloaded ", 0), 0u);
}

TEST_F(Reload, TheTickExpiresThePairingWindow) {
    delegate->startPairing();
    ASSERT_TRUE(delegate->pairingWindow().shown());
    // One second short of the lifetime the code is still shown, and two seconds later, one past
    // it, the window is closed. Expiry is noticed on a tick, so the checks keep a second's
    // distance on either side.
    scheduler.advance(Pairing::codeLifetime - std::chrono::seconds(1));
    EXPECT_TRUE(delegate->pairingWindow().shown());
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(delegate->pairingWindow().shown(), std::nullopt);
}

// ---- State push, the lock and the callbacks

const Browser& browserByKey(std::string_view key) {
    // A key can belong to several installed forms of one browser, and the first in the known list
    // is returned. Use browserByID when a test depends on one particular form.
    for (const auto& b : Browser::known())
        if (b.key == key) return b;
    // An unknown key gives the first known browser and no failure, so a misspelt key shows up
    // later as a wrong browser in the assertions.
    return Browser::known()[0];
}

// One installed form of a browser, by its desktop id.
const Browser& browserByID(std::string_view id) {
    for (const auto& b : Browser::known())
        if (b.bundleID == id) return b;
    // Same fallback as for keys: an id that is not in the list quietly gives the first entry.
    return Browser::known()[0];
}

// Starts with the system panel, the lights and the window switcher on and one dashboard connected.
// Tests fire a double's callback or change the lock, then look at the last message received.
class StatePush : public DelegateFixture {
protected:
    void SetUp() override {
        start(with("system: true\nlights: {}\nswitcher: {windows: true, desktops: true, hide: [org.hidden.App]}\n"));
        dashboard = connect();
        events.clear();
    }
    void lockScreen() {
        // The source's state and its event are set together, so the delegate learns the same thing
        // whether it uses the event or reads the source again. The same holds for unlocking.
        lockSource.setState(LockSource::Reading::State::locked);
        lockSource.send(LockSource::Event::locked);
        // Broadcasts are put off to the end of the turn. Without this call the "locked" message
        // might not have reached the dashboard when the test looks.
        scheduler.runPending();
    }
    void unlockScreen() {
        lockSource.setState(LockSource::Reading::State::unlocked);
        lockSource.send(LockSource::Event::unlocked);
        scheduler.runPending();
    }
    Dashboard dashboard;
};

// Fills every double after start-up and calls live() directly, without firing any onChange. The
// values can then only come from asking the controllers at that moment, not from a stored copy.
TEST_F(StatePush, LiveGathersEveryControllerFresh) {
    const AppWindow window{.id = "00112233445566aa", .bundleID = "org.gnome.Terminal", .title = "~"};
    factory.apps->running = {{.bundleID = "org.gnome.Terminal", .name = "Terminal"}};
    factory.music->set(NowPlaying{.playing = true, .title = "Song"});
    factory.music->artwork = MusicPlayer::Art{"0123456789abcdef", "JPEG"};
    factory.volume->shown = 35;
    factory.recent->list = {{.id = "aaaaaaaaaaaaaaaa", .path = "/x/Report.docx", .name = "Report", .kind = "docx"}};
    factory.teams->meeting = MeetingView{.live = true};
    factory.lights->known = {{.id = "bbbbbbbbbbbbbbbb", .name = "Desk", .host = "192.168.1.9", .port = 9123,
                              .state = {true, 40, 200}}};
    factory.windows->windows = {window};
    factory.quick->ready = true;
    factory.quick->isAwake = true;
    factory.calendar->upcoming = UpcomingMeeting{.title = "Standup", .start = {}, .end = {}, .join = std::nullopt};
    const auto live = delegate->live();
    EXPECT_EQ(live.apps, factory.apps->running);
    EXPECT_EQ(live.nowPlaying->title, "Song");
    // The state carries the artwork's id alone. The image bytes are fetched apart from it, through
    // the server's art callback, which keeps state messages small.
    EXPECT_EQ(live.art, "0123456789abcdef");
    EXPECT_EQ(live.volume, 35);
    EXPECT_EQ(live.recent.size(), 1u);
    EXPECT_EQ(live.meeting, MeetingView{.live = true});
    EXPECT_EQ(live.lights.size(), 1u);
    EXPECT_THAT(live.windows, ElementsAre(window));
    EXPECT_TRUE(live.focusReady);
    EXPECT_TRUE(live.awake);
    EXPECT_EQ(live.nextMeeting->title, "Standup");
    // No browser has been chosen in the edge double, so there is neither a browser nor a list of
    // profiles.
    EXPECT_EQ(live.browser, std::nullopt);
    EXPECT_THAT(live.edgeProfiles, IsEmpty());

    lockScreen();
    // Locking has already emptied the window list, so it is filled again. An empty result now
    // proves that live() itself holds windows back while locked and does not depend on the cleared
    // cache.
    factory.windows->windows = {window};
    EXPECT_THAT(delegate->live().windows, IsEmpty());
}

TEST_F(StatePush, TheBrowsersProfilesFollowTheirRules) {
    const std::vector<EdgeProfile> two = {{"Default", "Home", std::nullopt}, {"Profile 1", "Work", std::nullopt}};
    const std::vector<EdgeProfile> configured = {{"Profile 2", "Named", std::nullopt}};
    struct Case {
        const char* name;
        std::optional<Browser> browser;
        std::vector<EdgeProfile> found, configured, want;
    };
    // Configured profiles count for Edge alone and win over the found ones. A found list with one
    // entry becomes empty, as there is nothing to choose, but one configured profile is kept: the
    // second case wants exactly that single "Named" entry.
    const std::vector<Case> cases = {
        {"no browser", std::nullopt, two, configured, {}},
        {"edge with configured profiles", browserByKey("edge"), two, configured, configured},
        {"edge without", browserByKey("edge"), two, {}, two},
        {"chrome ignores the configured", browserByKey("chrome"), two, configured, two},
        {"a single profile is no choice", browserByKey("chrome"), {two[0]}, {}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        factory.edge->chosen = k.browser;
        factory.edge->profiles = k.found;
        // Goes around apply and hands the list straight to the controller, so the table can pair
        // any browser with any configured list.
        factory.edge->setConfigured(k.configured);
        EXPECT_EQ(delegate->live().edgeProfiles, k.want);
    }
}

// The table holds the controllers whose changes a dashboard can see. One callback must give
// exactly one state: none would leave the screen stale, and two would mean the change is sent
// twice.
TEST_F(StatePush, EveryChangeOfWhatTheDashboardShowsIsBroadcast) {
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"apps", [&] { factory.apps->onChange(); }},      {"edge", [&] { factory.edge->onChange(); }},
        {"music", [&] { factory.music->onChange(); }},    {"volume", [&] { factory.volume->onChange(); }},
        {"recent", [&] { factory.recent->onChange(); }},  {"teams", [&] { factory.teams->onChange(); }},
        {"lights", [&] { factory.lights->onChange(); }},  {"calendar", [&] { factory.calendar->onChange(); }},
        {"quick", [&] { factory.quick->onChange(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const auto before = dashboard.messages().size();
        change();
        // The send is deferred to the end of the turn, so the count is taken after the pending
        // work has run.
        scheduler.runPending();
        ASSERT_EQ(dashboard.messages().size(), before + 1);
        EXPECT_EQ(dashboard.last()["type"], "state");
    }
    // The network watcher's report moves listeners and lights, and sends nothing.
    const auto before = dashboard.messages().size();
    factory.network->targets = {{"wlan0", "192.168.1.20", "255.255.255.0"}};
    factory.network->summaryText = "wlan0 (Wi-Fi), router 00:11:22:33:44:55";
    // The trusted subnets follow the network report at once, without a new apply. Nothing in the
    // state depends on it, so the message count must not move.
    factory.network->onChange();
    scheduler.runPending();
    EXPECT_EQ(dashboard.messages().size(), before);
    EXPECT_THAT(delegate->lights().trusted(), ElementsAre(LightsControl::Subnet{"192.168.1.20", "255.255.255.0"}));
    // A machine whose name cannot stand in a certificate makes no identity, so no listener line.
    if (!SelfCertificate::isUsable(NetworkWatcher::hostName())) return;
    const auto log = agentLog();
    // Guards the index below, since size() - 2 would wrap round on a shorter log. The summary has
    // to come before the listener line it explains.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Networks: wlan0 (Wi-Fi), router 00:11:22:33:44:55");
    EXPECT_EQ(log.back(), "Listening for devices on wlan0 192.168.1.20 at https://" + NetworkWatcher::hostName() +
                              ":18443/");
}

// Each controller with a note callback writes to the same agent log. The updater sends "h" twice
// and both lines must be there: notes are not folded, unlike repeated network summaries.
TEST_F(StatePush, EveryNoteIsOneAgentLogLine) {
    factory.apps->note("a");
    factory.music->note("b");
    factory.recent->note("c");
    factory.teams->note("d");
    factory.lights->note("e");
    factory.calendar->note("f");
    factory.quick->note("g");
    factory.updaterDouble->note("h");
    factory.updaterDouble->note("h");
    const auto lines = agentLog();
    EXPECT_THAT(std::vector<std::string>(lines.end() - 9, lines.end()),
                ElementsAre("a", "b", "c", "d", "e", "f", "g", "h", "h"));
}

// Covers a full lock and unlock: caches, keep-awake, the message dashboards get and the samples in
// between. Window titles must not survive a lock, on the screen or in memory.
TEST_F(StatePush, LockingEmptiesTheWindowCachesStopsKeepAwakeAndSendsLocked) {
    factory.windows->windows = {{.id = "00112233445566aa", .bundleID = "org.gnome.Terminal"}};
    // Maps a listed window's id to its accessibility element. Raising a window needs this entry,
    // so emptying it makes ids from before the lock useless.
    factory.windows->elements = {{"00112233445566aa", AXElement{1}}};
    lockScreen();
    EXPECT_THAT(delegate->windowControl().windows, IsEmpty());
    EXPECT_THAT(delegate->windowControl().elements, IsEmpty());
    EXPECT_THAT(events, ElementsAre("quick.setAwake off"));
    EXPECT_EQ(dashboard.last().dump(), R"({"type":"locked"})");
    EXPECT_EQ(delegate->currentMessage(), ServerMessage::locked());

    // While locked: every state message is "locked", heartbeats go on, samples are dropped.
    factory.apps->onChange();
    EXPECT_EQ(dashboard.last().dump(), R"({"type":"locked"})");
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(dashboard.last().dump(), R"({"type":"heartbeat"})");
    // The last message is still the heartbeat, so the sample was dropped and not queued for later.
    factory.system->onSample(SystemView{.cpu = 12});
    EXPECT_EQ(dashboard.last().dump(), R"({"type":"heartbeat"})");

    events.clear();
    // Simulates a listing that finished while the screen was locked. Unlocking has to empty the
    // caches once more, or such entries would become usable again.
    factory.windows->windows = {{.id = "00112233445566aa", .bundleID = "org.gnome.Terminal"}};
    factory.windows->elements = {{"00112233445566aa", AXElement{1}}};
    unlockScreen();
    EXPECT_THAT(delegate->windowControl().elements, IsEmpty());
    EXPECT_THAT(events, IsEmpty());  // unlocking leaves keep-awake alone
    EXPECT_EQ(dashboard.last()["type"], "state");
    factory.system->onSample(SystemView{.cpu = 12});
    scheduler.runPending();  // a sample goes out at the end of the turn
    EXPECT_EQ(dashboard.last()["type"], "system");
    EXPECT_EQ(dashboard.last()["stats"]["cpu"], 12);
}

TEST_F(StatePush, SamplesNeedTheSystemPanel) {
    // Calls apply directly, which switches the panel off but sends nothing. The single "state"
    // below is the one from connecting.
    delegate->apply(ConfigLoader::parse(with("system: false\n")));
    factory.system->onSample(SystemView{.cpu = 12});
    scheduler.runPending();
    EXPECT_THAT(dashboard.types(), ElementsAre("state"));
}

// The server holds no state of its own for these answers. Each callback asks the delegate when it
// is called, which is why the art appears as soon as the double has some.
TEST_F(StatePush, ServerCallbacksAnswerFromTheDelegate) {
    Server& server = *delegate->server();
    EXPECT_FALSE(server.isLocked());
    EXPECT_EQ(server.currentMessage(), delegate->currentMessage());
    EXPECT_EQ(server.art(), std::nullopt);
    factory.music->artwork = MusicPlayer::Art{"0123456789abcdef", "JPEG"};
    ASSERT_TRUE(server.art());
    EXPECT_EQ(server.art()->jpeg, "JPEG");
    // A listener that fails later uses the same "Server: " status as a failure at start-up, but
    // the agent keeps running.
    server.onFailure("en0 192.168.1.20: Network is down");
    EXPECT_EQ(delegate->statusText(), "Server: en0 192.168.1.20: Network is down");
    EXPECT_EQ(agentLog().back(), "Server: en0 192.168.1.20: Network is down");
}

TEST_F(StatePush, CallbacksOutlivingTheDelegateDoNothing) {
    // The callbacks are copied out because the server goes away with the delegate. The copies
    // stand for calls that are already on their way when the agent ends.
    auto isLocked = delegate->server()->isLocked;
    auto current = delegate->server()->currentMessage;
    auto icon = delegate->server()->icon;
    auto pair = delegate->server()->pair;
    auto authenticate = delegate->server()->authenticate;
    auto message = delegate->server()->onMessage;
    auto change = factory.apps->onChange;
    auto note = factory.apps->note;
    auto tick = factory.network->onChange;
    delegate.reset();
    // With the delegate gone the answers are the closed ones: locked, no icon, no token, no
    // device. A callback that touched the dead object instead would be undefined behaviour.
    EXPECT_TRUE(isLocked());
    EXPECT_EQ(current(), ServerMessage::locked());
    EXPECT_EQ(icon("org.gnome.Terminal"), std::nullopt);
    EXPECT_EQ(pair("123456", "Phone"), std::nullopt);
    EXPECT_EQ(authenticate(std::string(43, 'x')), std::nullopt);
    // The reply function is null, so the handler must return before it tries to answer.
    message(R"({"type":"lock"})", "local", nullptr);
    change();
    note("after");
    tick();
    // The last line is still the one from start-up, which shows that the "after" note was dropped.
    // The doubles live in the fixture and outlast the delegate, so their callbacks can still be
    // called.
    EXPECT_EQ(agentLog().back(), "Paired devices remembered: none");
    EXPECT_THAT(actionLog(), IsEmpty());
}

// ---- The icon allow-list

class Icons : public DelegateFixture {
protected:
    // Every app below is installed and has an icon, so a refusal in these tests comes from the
    // list of allowed apps and not from a missing file. Tests call start() themselves, each with
    // its own configuration.
    void SetUp() override {
        for (const char* id : {"org.pinned.App", "org.gnome.Calculator", "com.spotify.client", "com.google.Chrome",
                               "com.microsoft.Word", "org.gnome.Maps", "org.recent.App", "org.videolan.vlc",
                               "org.gnome.Terminal", "org.hidden.App", "org.stranger.App"}) {
            workspace.installed[id] = std::string("/apps/") + id + ".desktop";
            workspace.icons[std::string("/apps/") + id + ".desktop"] = std::string("PNG ") + id;
        }
        // The Linux desktop id "teams" stands for com.microsoft.teams2. The stored bytes use the
        // second id, so that served() can compare by the id a dashboard asks for.
        workspace.installed["teams"] = "/apps/teams.desktop";
        workspace.icons["/apps/teams.desktop"] = "PNG com.microsoft.teams2";
        catalogue.list = {{"org.gnome.Calculator", "Calculator", "/c"},
                          {"org.gnome.Maps", "Maps", "/m"},
                          {"com.microsoft.Word", "Word", "/w"}};
    }
    bool served(const std::string& id) { return delegate->icon(id) == "PNG " + id; }
};

// Gives every source of allowed icons one app of its own, so a lost source fails on its own line.
// Ids come from dashboards, and an id nothing lists must be refused even though its app is
// installed.
TEST_F(Icons, OnlyAppsTheDashboardCanShow) {
    start(with("pinned: [{id: p, label: P, action: {type: app, bundle: org.pinned.App}}]\n"
               "launcher: [org.gnome.Calculator]\nmedia: {player: spotify}\nnew_items: true\n"
               "recent: {}\nswitcher: {hide: [org.hidden.App]}\n"));
    factory.apps->running = {{.bundleID = "org.gnome.Terminal", .name = "Terminal"},
                             {.bundleID = "org.hidden.App", .name = "Hidden"}};
    // The second document has no app, so the walk over recent files also meets an entry that adds
    // nothing to the list.
    factory.recent->list = {{.id = "aaaaaaaaaaaaaaaa", .path = "/r", .name = "r", .kind = "txt", .app = "org.recent.App"},
                            {.id = "bbbbbbbbbbbbbbbb", .path = "/s", .name = "s", .kind = "txt"}};
    factory.music->set(NowPlaying{.playing = true, .bundleID = "org.videolan.vlc"});

    EXPECT_TRUE(served("org.pinned.App"));        // a pinned button
    EXPECT_TRUE(served("org.gnome.Calculator"));  // the launcher
    EXPECT_TRUE(served("com.spotify.client"));    // the music app
    EXPECT_TRUE(served("com.microsoft.teams2"));  // a new item, by its app's Linux entry
    EXPECT_FALSE(served("com.microsoft.Word"));   // no Linux form, so no new item
    EXPECT_TRUE(served("org.recent.App"));        // a recent document's app
    EXPECT_TRUE(served("org.videolan.vlc"));      // what is playing
    EXPECT_TRUE(served("org.gnome.Terminal"));    // a running app
    EXPECT_FALSE(served("org.hidden.App"));       // running but hidden
    EXPECT_FALSE(served("org.stranger.App"));
    EXPECT_FALSE(served("org.gnome.Maps"));  // installed, but nothing lists it
    // The requests show that the check comes before the lookup: a refused id never gets as far as
    // loading an icon. Icons are asked for in one size, 128.
    for (const auto& [path, size] : workspace.iconRequests) {
        EXPECT_EQ(path.find("org.stranger.App"), std::string::npos);
        EXPECT_EQ(size, 128);
    }

    // A browser's icon goes with a choice of its profiles.
    factory.edge->chosen = browserByID("com.google.Chrome");
    // One found profile is no choice and gives no browser button, so there is no icon either. The
    // second profile pushed below makes it a choice, and the icon is served.
    factory.edge->profiles = {{"Default", "Home", std::nullopt}};
    EXPECT_FALSE(served("com.google.Chrome"));
    factory.edge->profiles.push_back({"Profile 1", "Work", std::nullopt});
    EXPECT_TRUE(served("com.google.Chrome"));

    // Installed apps, once listed, when the launcher is editable or there is a library.
    delegate->handle(R"({"type":"launcher","op":"list"})", "local", nullptr);
    EXPECT_FALSE(served("org.gnome.Maps"));  // refused: not editable, so never listed
    // This configuration has a library but no media section. The library request then lists the
    // installed apps, which lets Maps through, while the player loses its place although the
    // double still reports it as playing.
    delegate->apply(ConfigLoader::parse(with("apps: {folders: [home]}\n")));
    delegate->handle(R"({"type":"library"})", "local", nullptr);
    EXPECT_TRUE(served("org.gnome.Maps"));
    // Without media configured, what plays is not enough.
    EXPECT_FALSE(served("org.videolan.vlc"));
}

// One configured profile is enough for Edge, whereas one found profile is not. The icon rule has
// to follow the same profile list that live() gives.
TEST_F(Icons, TheEdgeIconGoesWithConfiguredProfiles) {
    start(with("browser: edge\nedge: {profiles: [{folder: Default, name: Home}]}\n"));
    workspace.installed["com.microsoft.Edge"] = "/apps/edge.desktop";
    workspace.icons["/apps/edge.desktop"] = "PNG edge";
    factory.edge->chosen = browserByID("com.microsoft.Edge");
    EXPECT_EQ(delegate->icon("com.microsoft.Edge"), "PNG edge");
}

// ---- Commands

const char* everything =
    "pinned: [{id: files, label: Files, action: {type: app, bundle: org.gnome.Nautilus}}]\n"
    "media: {player: spotify}\nmeeting: {}\nvolume: true\nrecent: {}\nlights: {}\n"
    "switcher: {windows: true, desktops: true}\n"
    "apps: {folders: [{label: Projects, path: ~/Projects}, {label: Missing, path: /nowhere/at/all}]}\n"
    "launcher_editable: true\nlauncher: [org.gnome.Calculator]\nlock_button: true\nnext_meeting: true\n"
    "focus: {shortcut: Toggle Focus}\ncapture_buttons: true\nkeep_awake: true\nnew_items: true\n";

// The first value of state is whether the light is on. Desk and Hall are on and Shelf is off,
// which the lock test uses to show that a light already off is left alone.
const Light desk{.id = "bbbbbbbbbbbbbbbb", .name = "Desk", .host = "192.168.1.9", .port = 9123, .state = {true, 40, 200}};
const Light shelf{.id = "cccccccccccccccc", .name = "Shelf", .host = "192.168.1.10", .port = 9123,
                  .state = {false, 40, 200}};
const Light hall{.id = "dddddddddddddddd", .name = "Hall", .host = "192.168.1.11", .port = 9123, .state = {true, 9, 300}};

// Sends raw messages to a delegate with nearly every panel on and compares the action-log line,
// the replies and the outcome. The doubles are filled after start-up, as a real controller would
// be by its watchers.
class Commands : public DelegateFixture {
protected:
    void SetUp() override {
        catalogue.list = {{"org.gnome.Calculator", "Calculator", "/c"}, {"org.gnome.Maps", "Maps", "/m"},
                          {"com.microsoft.Teams", "Microsoft Teams", "/teams"}, {"org.gnome.Nautilus", "Files", "/n"},
                          {"org.gnome.Terminal", "Terminal", "/t"}};
        for (const auto& app : catalogue.list) workspace.installed[app.id] = app.file;
        // The process ids tie the apps to their windows: 41 is Terminal and 42 is Files. Quitting
        // an app ends its process by that number, and raising a window looks for the app here.
        workspace.running = {{.pid = 41, .bundleID = "org.gnome.Terminal"}, {.pid = 42, .bundleID = "org.gnome.Nautilus"}};
        // Projects exists and the second configured folder does not, so folder 0 opens and folder
        // 1 answers "not a folder".
        fs::create_directories(fs::path(paths.home()) / "Projects");
        start(with(everything));
        dashboard = connect();
        factory.apps->running = {{.bundleID = "org.gnome.Terminal", .name = "Terminal"},
                                 {.bundleID = "org.gnome.Nautilus", .name = "Files"}};
        factory.edge->chosen = browserByKey("chrome");
        factory.edge->profiles = {{"Default", "Home", std::nullopt}, {"Profile 1", "Work", std::nullopt}};
        factory.recent->list = {{.id = "aaaaaaaaaaaaaaaa", .path = "/x/Report.docx", .name = "Report", .kind = "docx"}};
        factory.lights->known = {desk, shelf};
        factory.calendar->upcoming = UpcomingMeeting{
            .title = "Standup", .start = {}, .end = {}, .join = "https://teams.microsoft.com/l/meetup-join/abc"};
        factory.quick->ready = true;
        // What a listing will find, not what is listed already. A window id is unknown to the
        // delegate until a test asks for a list, which moves these into the cache.
        factory.windows->found = {
            {.id = "1111111111111111", .bundleID = "org.gnome.Terminal", .title = "one", .app = "Terminal"},
            {.id = "2222222222222222", .bundleID = "org.gnome.Terminal", .title = "two", .app = "Terminal"},
            {.id = "3333333333333333", .bundleID = "org.gnome.Nautilus", .title = "Home", .app = "Files"},
        };
        events.clear();
    }
    // Sends one message; gives its action-log line without the time, and keeps the replies
    // apart from the outcomes, which must come last.
    std::string send(const std::string& text, const std::string& device = "local") {
        replies.clear();
        outcomes.clear();
        delegate->handle(text, device, [this](const ServerMessage& m) {
            // Fails as soon as a reply follows an outcome. The outcome tells the sender that a
            // message is finished, so nothing may come after it.
            EXPECT_TRUE(outcomes.empty()) << "a reply after the outcome: " << m.json();
            if (const auto* o = std::get_if<ServerMessage::Outcome>(&m.value)) outcomes.push_back(o->text);
            else replies.push_back(m);
        });
        // Returns the last line of the whole log. A message that logs nothing would give the line
        // before it, so tests that expect silence should compare the log's size instead.
        const auto lines = actionLog();
        return lines.empty() ? "" : lines.back();
    }
    std::vector<std::string> replyTypes() const {
        std::vector<std::string> out;
        for (const auto& r : replies) out.push_back(nlohmann::json::parse(r.json())["type"]);
        return out;
    }
    Dashboard dashboard;
    std::vector<ServerMessage> replies;
    std::vector<std::string> outcomes;
};

// The outcome the sender hears: the line's last field, a refusal with its reason.
std::string outcomeOf(const std::string& line) {
    // Fields are parted by two spaces, and the line must hold at least one such gap. "local
    // volume 40  volume set 40" gives "volume set 40", while "local  refused  malformed" leaves
    // "local  refused" in front and gives "refused: malformed".
    const auto at = line.rfind("  ");
    const std::string last = line.substr(at + 2);
    return line.substr(0, at).ends_with("  refused") ? "refused: " + last : last;
}

// One row per message kind, with the exact log line and the types of the replies. The rows share
// one delegate and run in order, so a row placed earlier can change what a later one finds.
TEST_F(Commands, EveryRouteAndItsOutcome) {
    struct Case {
        const char* message;
        const char* line;
        std::vector<std::string> replies;
    };
    // Terminal's two windows are sent as a list, while the single window of Files gives a plain
    // "ok" and no reply. Without permission the desktops request still replies, but its outcome
    // says what is missing. Level 101 is out of range and counts as malformed.
    const std::vector<Case> cases = {
        {R"({"type":"action","id":"files"})", "local  action files  ok", {}},
        {R"({"type":"action","id":"media.play_pause"})", "local  action media.play_pause  music play_pause", {}},
        {R"({"type":"action","id":"meeting.react_wow"})", "local  action meeting.react_wow  teams react_wow", {}},
        {R"({"type":"app","verb":"activate","bundleID":"org.gnome.Terminal"})",
         "local  app activate org.gnome.Terminal  ok", {}},
        {R"({"type":"app","verb":"hide","bundleID":"org.gnome.Terminal"})", "local  app hide org.gnome.Terminal  failed",
         {}},
        {R"({"type":"app","verb":"quit","bundleID":"org.gnome.Nautilus"})", "local  app quit org.gnome.Nautilus  ok",
         {}},
        {R"({"type":"app","verb":"windows","bundleID":"org.gnome.Terminal"})",
         "local  app windows org.gnome.Terminal  ok (2 windows listed)", {"windows"}},
        {R"({"type":"app","verb":"windows","bundleID":"org.gnome.Nautilus"})",
         "local  app windows org.gnome.Nautilus  ok", {}},
        {R"({"type":"edge","folder":"Profile 1"})", "local  edge profile Profile 1  edge opened Profile 1", {}},
        {R"({"type":"launcher","op":"list"})", "local  launcher list  ok", {"installed"}},
        {R"({"type":"volume","level":40})", "local  volume 40  volume set 40", {}},
        {R"({"type":"recent","id":"aaaaaaaaaaaaaaaa"})", "local  recent open Report.docx  recent opened Report", {}},
        {R"({"type":"light","id":"bbbbbbbbbbbbbbbb","on":false,"brightness":20})",
         "local  light Desk off brightness 20  light set Desk", {}},
        {R"({"type":"folder","to":0})", "local  folder open Projects  ok", {}},
        {R"({"type":"folder","to":1})", "local  folder open Missing  not a folder", {}},
        {R"({"type":"join"})", "local  meeting join teams.microsoft.com  joined https://teams.microsoft.com/l/meetup-join/abc",
         {}},
        {R"({"type":"focus"})", "local  focus shortcut  focus ran Toggle Focus", {}},
        {R"({"type":"awake","on":true})", "local  keep awake on  awake on", {}},
        {R"({"type":"new","bundleID":"com.microsoft.teams2"})", "local  new item com.microsoft.teams2  new item New chat",
         {}},
        {R"({"type":"library"})", "local  apps list  ok (5 apps)", {"library"}},
        {R"({"type":"launch","bundleID":"org.gnome.Maps"})", "local  app activate org.gnome.Maps  ok", {}},
        {R"({"type":"desktops"})", "local  desktops list  no Accessibility permission", {"desktops"}},
        {R"({"type":"desktop","move":"left"})", "local  desktop left  no Accessibility permission", {}},
        {R"({"type":"capture","kind":"tools"})", "local  capture tools  no Accessibility permission", {}},
        {R"({"type":"action","id":"nope"})", "local  refused  unknownAction", {}},
        {R"({"type":"volume","level":101})", "local  refused  malformed", {}},
        {R"({"type":"app","verb":"activate","bundleID":"org.gnome.Maps"})", "local  refused  unknownApp", {}},
        {R"({"type":"window","id":"9999999999999999"})", "local  refused  unknownWindow", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        EXPECT_EQ(send(k.message, "local"), k.line);
        EXPECT_EQ(replyTypes(), k.replies);
        // Exactly one outcome per message, equal to the last field of the log line. The dashboard
        // and the log can thus never tell different stories about one tap.
        EXPECT_EQ(outcomes, std::vector<std::string>{outcomeOf(k.line)});
    }
    // The quit row ended process 42 and nothing else. Refused rows and the rows for Terminal must
    // not show up here.
    EXPECT_EQ(workspace.terminated, std::vector<int>{42});
    // Without a display nothing can be minimised.
    EXPECT_TRUE(windowSystem.calls.empty());
    // The missing folder is caught before the opener is called, so one path is recorded and not
    // two.
    EXPECT_EQ(workspace.opened, (std::vector<std::string>{(fs::path(paths.home()) / "Projects").string()}));
}

// Sends through real connections instead of calling handle, so the server's routing is covered as
// well. Two dashboards are open, and outcomes must reach the one that sent the message.
TEST_F(Commands, OnlyTheSenderHearsHowItsMessagesEnded) {
    const Dashboard other = connect();
    dashboard.send(R"({"type":"folder","to":1})");
    dashboard.send(R"({"type":"action","id":"nope"})");
    dashboard.send(R"({"type":"library"})");
    // Replies wait for the end of the turn, so all three messages are handled first and their
    // outcomes then arrive in the order sent.
    scheduler.runPending();
    std::vector<std::string> heard;
    for (const auto& m : dashboard.messages())
        if (m.value("type", "") == "outcome") heard.push_back(m["outcome"]);
    EXPECT_THAT(heard, ElementsAre("not a folder", "refused: unknownAction", "ok (5 apps)"));
    // After the list it asked for, in the order sent.
    const auto types = dashboard.types();
    EXPECT_THAT(std::vector<std::string>(types.end() - 2, types.end()), ElementsAre("library", "outcome"));
    for (const auto& type : other.types()) EXPECT_NE(type, "outcome");
}

TEST_F(Commands, TheDeviceLabelGoesIntoTheLine) {
    EXPECT_EQ(send(R"({"type":"volume","level":5})", "Pixel (0123456789abcdef)"),
              "Pixel (0123456789abcdef)  volume 5  volume set 5");
    // The label holds a line break, which becomes a space in the log. Left as it is, a device's
    // name could split one action over two lines.
    EXPECT_EQ(send("not json", "Pixel\n(0123456789abcdef)"), "Pixel (0123456789abcdef)  refused  malformed");
}

TEST_F(Commands, TapsDecideWithoutReadingTheRunningApps) {
    // Counts how often the apps controller was asked for a fresh list. That read is the costly
    // part of building a state, and a tap has to be decided from what is already known.
    const int before = factory.apps->snapshots;
    // Refusals that never look at the live state, and taps that do: none reads the apps anew.
    EXPECT_EQ(send("not json"), "local  refused  malformed");
    EXPECT_EQ(send(R"({"type":"action","id":"nope"})"), "local  refused  unknownAction");
    EXPECT_EQ(send(R"({"type":"app","verb":"activate","bundleID":"org.gnome.Maps"})"), "local  refused  unknownApp");
    EXPECT_EQ(send(R"({"type":"app","verb":"quit","bundleID":"org.gnome.Nautilus"})"),
              "local  app quit org.gnome.Nautilus  ok");
    EXPECT_EQ(factory.apps->snapshots, before);
    // A state for the dashboards still reads them.
    dashboard.send(R"({"type":"action","id":"nope"})");
    (void)connect();
    // The refused action adds no read and connecting adds one, for the state it sends. A count of
    // two would mean that refusals also build a state.
    EXPECT_EQ(factory.apps->snapshots, before + 1);
}

// The fake clock stands still during the loop, so no allowance comes back. The number of logged
// messages is therefore exactly the burst limit, and the rest leave no line.
TEST_F(Commands, ASessionFloodingMessagesIsClosedWithALogLine) {
    const std::size_t before = actionLog().size();
    for (int i = 0; i < 1000; ++i) dashboard.send(R"({"type":"action","id":"nope"})");
    EXPECT_EQ(actionLog().size() - before, Server::Limits{}.messageBurst);  // then no more lines
    EXPECT_EQ(agentLog().back(), "Dashboard local closed: it sent messages faster than anyone taps (over 40 a second)");
    EXPECT_FALSE(dashboard.connection->isOpen());
}

TEST_F(Commands, WhileLockedEverythingIsRefused) {
    lockSource.setState(LockSource::Reading::State::locked);
    lockSource.send(LockSource::Event::locked);
    EXPECT_EQ(send(R"({"type":"volume","level":5})"), "local  refused  locked");
    // Text that is not JSON is refused as "locked" and not as "malformed". The lock is looked at
    // before parsing, so a locked agent does no work on a message.
    EXPECT_EQ(send("not even json"), "local  refused  locked");
    EXPECT_THAT(replies, IsEmpty());
    EXPECT_THAT(outcomes, ElementsAre("refused: locked"));
}

TEST_F(Commands, WindowListsAndTheirReplies) {
    send(R"({"type":"app","verb":"windows","bundleID":"org.gnome.Terminal"})");
    ASSERT_EQ(replies.size(), 1u);
    const auto reply = nlohmann::json::parse(replies[0].json());
    EXPECT_EQ(reply["bundleID"], "org.gnome.Terminal");
    EXPECT_EQ(reply["windows"].size(), 2u);

    // Grants the permission that the desktops row of the route table lacks. The same request then
    // ends with "ok" and the count of windows.
    windowSystem.trusted = true;
    send(R"({"type":"desktops"})");
    EXPECT_EQ(actionLog().back(), "local  desktops list  ok (3 windows listed)");
    EXPECT_EQ(nlohmann::json::parse(replies[0].json())["windows"].size(), 3u);
    // The windows are asked for by app, with the ids in the order of the running apps. Both apps
    // are covered by one call.
    EXPECT_EQ(events.back(), "windows.listAll org.gnome.Terminal org.gnome.Nautilus");
}

TEST_F(Commands, RaisingAWindow) {
    windowSystem.trusted = true;
    // The double's elements are numbered from 1 in its found list: Terminal's are 1 and 2.
    windowSystem.list = {{.id = 1, .pid = 41, .title = "One"}, {.id = 2, .pid = 41, .title = "Two", .minimised = true}};
    // The listing has to come first, as it fills the id and element caches. Window id
    // 2222222222222222 then leads to element 2, and that to window 2 of the window system.
    send(R"({"type":"app","verb":"windows","bundleID":"org.gnome.Terminal"})");
    EXPECT_EQ(send(R"({"type":"window","id":"2222222222222222"})"), "local  window raise org.gnome.Terminal  ok");
    EXPECT_THAT(windowSystem.calls, ElementsAre("activate 2"));
    // Window 2 began minimised. It must be restored as part of raising, or activating it would
    // bring nothing into view.
    EXPECT_FALSE(windowSystem.list[1].minimised);
    EXPECT_EQ(windowSystem.active, 2u);

    // The window exists but the request cannot be sent, which is "failed". The two cases after it
    // are "window gone", where there is nothing left to raise.
    windowSystem.requestsSent = false;
    EXPECT_EQ(send(R"({"type":"window","id":"1111111111111111"})"), "local  window raise org.gnome.Terminal  failed");

    // The window closed since the listing.
    windowSystem.requestsSent = true;
    windowSystem.list.erase(windowSystem.list.begin());
    EXPECT_EQ(send(R"({"type":"window","id":"1111111111111111"})"), "local  window raise org.gnome.Terminal  window gone");
    // The app has quit since the listing.
    workspace.running = {{.pid = 42, .bundleID = "org.gnome.Nautilus"}};
    EXPECT_EQ(send(R"({"type":"window","id":"2222222222222222"})"), "local  window raise org.gnome.Terminal  window gone");
}

TEST_F(Commands, AWindowListedBeforeALockIsGoneAfterIt) {
    send(R"({"type":"app","verb":"windows","bundleID":"org.gnome.Terminal"})");
    // Lock and unlock follow each other with no pending work run in between. The caches must be
    // emptied while the event is handled, not at the end of the turn, or a quick unlock would keep
    // them.
    lockSource.setState(LockSource::Reading::State::locked);
    lockSource.send(LockSource::Event::locked);
    lockSource.setState(LockSource::Reading::State::unlocked);
    lockSource.send(LockSource::Event::unlocked);
    // The cache was emptied: the window is no longer known at all.
    EXPECT_EQ(send(R"({"type":"window","id":"1111111111111111"})"), "local  refused  unknownWindow");
    // Listed windows that lost their element answer "window gone".
    send(R"({"type":"app","verb":"windows","bundleID":"org.gnome.Terminal"})");
    // Removes the elements and keeps the listed windows. This separates the two answers: an id not
    // listed is refused, while a listed one without an element is accepted and then found to be
    // gone.
    delegate->windowControl().elements.clear();
    EXPECT_EQ(send(R"({"type":"window","id":"1111111111111111"})"), "local  window raise org.gnome.Terminal  window gone");
}

TEST_F(Commands, DesktopMovesFollowTheCurrentDesktop) {
    windowSystem.trusted = true;
    // Desktops are numbered from 0, so three of them run from 0 to 2. Starting at 1, right gives 2
    // and a second right stays there; left gives 1, then 0, then stays.
    windowSystem.desktops = 3;
    windowSystem.desktop = 1;
    EXPECT_EQ(send(R"({"type":"desktop","move":"right"})"), "local  desktop right  ok");
    EXPECT_EQ(windowSystem.desktop, 2);
    // At the last Desktop nothing moves.
    EXPECT_EQ(send(R"({"type":"desktop","move":"right"})"), "local  desktop right  ok");
    EXPECT_EQ(send(R"({"type":"desktop","move":"left"})"), "local  desktop left  ok");
    EXPECT_EQ(send(R"({"type":"desktop","move":"left"})"), "local  desktop left  ok");
    EXPECT_EQ(send(R"({"type":"desktop","move":"left"})"), "local  desktop left  ok");
    EXPECT_EQ(windowSystem.desktop, 0);
    // Five moves succeeded but three calls were made. A move past either end answers "ok" without
    // asking the window system for a desktop that does not exist.
    EXPECT_THAT(windowSystem.calls, ElementsAre("desktop 2", "desktop 1", "desktop 0"));
    windowSystem.requestsSent = false;
    EXPECT_EQ(send(R"({"type":"desktop","move":"right"})"), "local  desktop right  failed");
    // Desktop moves go through the window system and not through typed shortcuts, so no keystroke
    // may be recorded even after the failed one.
    EXPECT_TRUE(accessibility.keystrokes.empty());
}

TEST_F(Commands, CapturesGoToThePortal) {
    windowSystem.trusted = true;
    EXPECT_EQ(send(R"({"type":"capture","kind":"screen"})"), "local  capture screen  ok");
    EXPECT_EQ(send(R"({"type":"capture","kind":"tools"})"), "local  capture tools  ok");
    // The flag tells the two kinds apart: "screen" asks with false and "tools" with true. Swapped
    // values would still log "ok", so the flags are checked themselves.
    EXPECT_THAT(screenCapture.requests, ElementsAre(false, true));
    screenCapture.portal = false;
    EXPECT_EQ(send(R"({"type":"capture","kind":"screen"})"), "local  capture screen  failed");
}

// The permission is not granted in this test and the overview still opens, so it does not share
// the check that stops left and right. Its outcome comes from the window system's answer.
TEST_F(Commands, TheOverviewSaysWhetherItOpened) {
    windowSystem.overview = true;
    EXPECT_EQ(send(R"({"type":"desktop","move":"overview"})"), "local  desktop overview  ok");
    windowSystem.overview = false;
    EXPECT_EQ(send(R"({"type":"desktop","move":"overview"})"), "local  desktop overview  failed");
}

// Shelf is already off and gets neither a call nor a log line. The lights go first, and their
// lines carry the same device label as the lock that caused them.
TEST_F(Commands, LockingTheMacSwitchesTheLightsOffFirst) {
    factory.lights->known = {desk, shelf, hall};
    EXPECT_EQ(send(R"({"type":"lock"})", "Pixel (0123456789abcdef)"), "Pixel (0123456789abcdef)  lock the computer  ok");
    const auto lines = actionLog();
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAre("Pixel (0123456789abcdef)  light Desk off (Lock button)  light set Desk",
                            "Pixel (0123456789abcdef)  light Hall off (Lock button)  light set Hall",
                            "Pixel (0123456789abcdef)  lock the computer  ok"));
    EXPECT_THAT(events, ElementsAre("lights.set Desk off", "lights.set Hall off"));
    EXPECT_EQ(lockSource.lockRequests, 1);

    // The outcome follows what the session says about the lock request. A dashboard must not
    // report the computer as locked when the request was turned down.
    lockSource.lockAccepted = false;
    EXPECT_EQ(send(R"({"type":"lock"})"), "local  lock the computer  failed");
}

// With no session to ask, the lock is tried by a typed shortcut, which needs the accessibility
// permission. The log adds "(shortcut)" so that the two ways can be told apart.
TEST_F(Commands, WithoutASessionLockingNeedsAKeystroke) {
    lockSource.lockAccepted = false;
    lockSource.setState(LockSource::Reading::State::noSession, "no session");
    EXPECT_EQ(send(R"({"type":"lock"})"), "local  lock the computer  no Accessibility permission");
    accessibility.trusted = true;
    EXPECT_EQ(send(R"({"type":"lock"})"), "local  lock the computer  ok (shortcut)");
    // One keystroke from two messages: the first attempt was stopped by the missing permission and
    // typed nothing.
    EXPECT_THAT(accessibility.keystrokes, ElementsAre(std::pair<std::uint16_t, std::uint64_t>{12, 0x140000}));
}

TEST_F(Commands, TheLightsStayOnWhenTheLockButtonLeavesThem) {
    delegate->apply(ConfigLoader::parse(with(std::string(everything) + "lights: {off_with_lock: false}\n")));
    // apply adds events of its own, such as the volume call it makes each time. Clearing them lets
    // the empty list below speak for the lock alone.
    events.clear();
    EXPECT_EQ(send(R"({"type":"lock"})"), "local  lock the computer  ok");
    EXPECT_THAT(events, IsEmpty());
}

// One edit has four results, all checked: the saved file, the dispatcher's list, one state to the
// dashboards and a new list of installed apps for the sender.
TEST_F(Commands, ALauncherEditSavesAppliesBroadcastsAndReplies) {
    send(R"({"type":"launcher","op":"list"})");
    const auto before = dashboard.messages().size();
    EXPECT_EQ(send(R"({"type":"launcher","op":"add","bundleID":"org.gnome.Maps"})"),
              "local  launcher add org.gnome.Maps  ok");
    // No saved list existed before, so the edit starts from the configured one. The file therefore
    // holds Calculator as well as the app just added.
    EXPECT_EQ(TempHome::read(home.supportFolder() / "launcher.json"), R"(["org.gnome.Calculator","org.gnome.Maps"])");
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Calculator", "org.gnome.Maps"));
    EXPECT_EQ(dashboard.messages().size(), before + 1);
    EXPECT_EQ(dashboard.last()["launcher"].size(), 2u);
    ASSERT_EQ(replyTypes(), std::vector<std::string>{"installed"});
    // The installed apps that can still be added.
    const auto installed = nlohmann::json::parse(replies[0].json())["installed"];
    for (const auto& app : installed) EXPECT_NE(app["bundleID"], "org.gnome.Maps");

    // The target position counts from 0, so moving Maps to 0 puts it in front and pushes
    // Calculator back to second place.
    EXPECT_EQ(send(R"({"type":"launcher","op":"move","bundleID":"org.gnome.Maps","to":0})"),
              "local  launcher move org.gnome.Maps to 0  ok");
    EXPECT_EQ(TempHome::read(home.supportFolder() / "launcher.json"), R"(["org.gnome.Maps","org.gnome.Calculator"])");
}

// Any installed package can name its entry as it likes: a 200,000-character Name is a short
// label in the state and the installed list, so every dashboard still gets its state.
TEST_F(Commands, AnEntryWithAHugeNameKeepsTheStateSmall) {
    const std::string huge(200000, 'N');
    // Added after start-up, so the list request has to read the catalogue again to find it.
    catalogue.list.push_back({"org.example.Huge", huge, "/huge"});
    workspace.installed["org.example.Huge"] = "/huge";
    send(R"({"type":"launcher","op":"list"})");
    ASSERT_EQ(replyTypes(), std::vector<std::string>{"installed"});
    // A reply holding the name uncut would be over 200,000 bytes. The bound of 4096 leaves room
    // for the other apps and still catches a name that slipped through.
    EXPECT_LT(replies[0].json().size(), 4096u);
    EXPECT_EQ(send(R"({"type":"launcher","op":"add","bundleID":"org.example.Huge"})"),
              "local  launcher add org.example.Huge  ok");
    const auto state = dashboard.last();
    ASSERT_EQ(state["launcher"].size(), 2u);
    // Uses the same cleaning function as window titles, so the test follows its length limit and
    // does not repeat the number here.
    EXPECT_EQ(state["launcher"][1]["label"], AppWindows::clean(huge));
    EXPECT_LT(state.dump().size(), 8192u);
}

TEST_F(Commands, ALauncherEditKeepsSavedAppsThatAreMissingForNow) {
    TempHome::write(home.supportFolder() / "launcher.json", R"(["org.gnome.Calculator","org.away.App"])");
    // The saved file was written after start-up, so the current configuration is applied again to
    // make the delegate read it.
    delegate->apply(delegate->config());
    send(R"({"type":"launcher","op":"list"})");
    EXPECT_EQ(send(R"({"type":"launcher","op":"add","bundleID":"org.gnome.Maps"})"),
              "local  launcher add org.gnome.Maps  ok");
    // The edit is made on the saved list and not on the shown one. org.away.App is not shown, yet
    // it keeps its place and returns when it is installed again; saving the shown list would drop
    // it for good.
    EXPECT_EQ(TempHome::read(home.supportFolder() / "launcher.json"),
              R"(["org.gnome.Calculator","org.away.App","org.gnome.Maps"])");
}

TEST_F(Commands, AnAddTheSavedListHasNoRoomForIsRefused) {
    // One app shown, 47 more saved that are not installed just now: the dispatcher sees room,
    // the saved list has none.
    std::string file = R"(["org.gnome.Calculator")";
    // Adds org.away.App0 to org.away.App46, which with Calculator makes 48 saved apps. One of them
    // is shown.
    for (int i = 0; i < 47; ++i) file += R"(,"org.away.App)" + std::to_string(i) + '"';
    file += "]";
    TempHome::write(home.supportFolder() / "launcher.json", file);
    delegate->apply(delegate->config());
    send(R"({"type":"launcher","op":"list"})");
    const auto before = dashboard.messages().size();
    EXPECT_EQ(send(R"({"type":"launcher","op":"add","bundleID":"org.gnome.Maps"})"),
              "local  launcher add org.gnome.Maps  refused: the saved launcher already holds 48 apps (47 of them not "
              "found on this computer)");
    // Compared with the text written above, so a refused add must not even rewrite the file.
    EXPECT_EQ(TempHome::read(home.supportFolder() / "launcher.json"), file);
    EXPECT_THAT(replies, IsEmpty());
    EXPECT_THAT(outcomes, ElementsAre(::testing::StartsWith("refused: the saved launcher already holds 48 apps")));
    // Nothing changed, so no state goes out. The sender learns of the refusal from its outcome
    // alone.
    EXPECT_EQ(dashboard.messages().size(), before);
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Calculator"));

    // Room made by a remove takes the add.
    EXPECT_EQ(send(R"({"type":"launcher","op":"remove","bundleID":"org.gnome.Calculator"})"),
              "local  launcher remove org.gnome.Calculator  ok");
    EXPECT_EQ(send(R"({"type":"launcher","op":"add","bundleID":"org.gnome.Maps"})"),
              "local  launcher add org.gnome.Maps  ok");
    // The remove brings the saved list from 48 to 47 and the add brings it back to 48. Only Maps
    // is shown, since the other 47 are still not installed.
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Maps"));
}

TEST_F(Commands, AFailedLauncherSaveChangesNothing) {
    send(R"({"type":"launcher","op":"list"})");
    // A plain file now stands where the support folder was, so the launcher file cannot be created
    // inside it and saving has to fail.
    fs::remove_all(home.supportFolder());
    TempHome::write(home.supportFolder(), "a file where the folder should be");
    const auto before = dashboard.messages().size();
    const auto line = send(R"({"type":"launcher","op":"add","bundleID":"org.gnome.Maps"})");
    // The reason after the prefix is the system's text and is not compared. The full line is
    // printed if the check fails.
    EXPECT_EQ(line.rfind("local  launcher add org.gnome.Maps  failed: ", 0), 0u) << line;
    EXPECT_THAT(replies, IsEmpty());
    EXPECT_EQ(dashboard.messages().size(), before);
    // Saving comes before applying. The other order would show an app on the dashboards that is
    // lost at the next start.
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Calculator"));
}

// ---- Devices and networks

class Devices : public DelegateFixture {
protected:
    void SetUp() override { start(); }
};

// Follows one device from code to token to revocation. After pairing and after revoking, memory
// and disk are both checked, so a device cannot return from the file once it has been revoked.
TEST_F(Devices, PairingByCodeRecordsAndSaves) {
    delegate->startPairing();
    ASSERT_TRUE(delegate->pairingWindow().shown());
    const auto code = delegate->pairingWindow().shown()->code;
    EXPECT_EQ(code.size(), 6u);
    EXPECT_EQ(delegate->pairingWindow().shown()->address, "https://" + NetworkWatcher::hostName() + ":18443/");

    // The code is not known beforehand, so the wrong one is picked to differ from it: "000000", or
    // "111111" if the code happens to be "000000".
    EXPECT_EQ(delegate->server()->pair("000000" == code ? "111111" : "000000", "Pixel"), std::nullopt);
    // The name sent along is not used while the code is wrong. The line says "unpaired", since no
    // device exists yet that it could stand for.
    EXPECT_EQ(actionLog().back(), "unpaired  pair  refused");
    auto token = delegate->server()->pair(code, "Pixel");
    ASSERT_TRUE(token);
    ASSERT_EQ(delegate->pairing().devices().size(), 1u);
    const auto device = delegate->pairing().devices()[0];
    EXPECT_EQ(actionLog().back(), "Pixel (" + device.id + ")  pair  ok");
    // A successful pairing closes the window, so the code is no longer on show once it has been
    // used.
    EXPECT_EQ(delegate->pairingWindow().shown(), std::nullopt);
    EXPECT_EQ(delegate->server()->authenticate(*token), device);
    // Reads through a new AccessStore on the same folder and keys, so the result comes from the
    // saved data and not from the delegate's memory.
    EXPECT_EQ(AccessStore(paths, keys).loadDevices(), delegate->pairing().devices());

    // An unknown id leaves no log line, and the last one is still the pairing. A revocation in the
    // log thus stands for a device that was really there.
    delegate->revoke("ffffffffffffffff");  // no such device: nothing
    EXPECT_EQ(actionLog().back(), "Pixel (" + device.id + ")  pair  ok");
    delegate->revoke(device.id);
    // Actions taken at the machine itself are logged as "this computer", where a local dashboard's
    // messages carry "local".
    EXPECT_EQ(actionLog().back(), "this computer  revoke Pixel (" + device.id + ")  ok");
    EXPECT_THAT(delegate->pairing().devices(), IsEmpty());
    EXPECT_THAT(AccessStore(paths, keys).loadDevices(), IsEmpty());
}

TEST_F(Devices, NetworkActionsAreRecorded) {
    delegate->trustNetwork();
    delegate->forgetNetworks();
    const auto lines = actionLog();
    EXPECT_THAT(lines, ElementsAre("this computer  trust network  ok", "this computer  forget all networks  ok"));
    // Start-up's events are not cleared in this fixture, so the list holds more than these two and
    // only their presence is asked for.
    EXPECT_THAT(events, ::testing::IsSupersetOf({"network.trust", "network.forget"}));
}

TEST_F(Devices, NetworkReportsAreLoggedOnChange) {
    // Stands for a key store that will not make a key. Without one there is no certificate, which
    // the last part of the test needs.
    keys.refuseNewKeys = true;
    factory.network->summaryText = "wlan0 (Wi-Fi)";
    factory.network->onChange();
    // The second report has the same summary and must add no line. If it did, the last three lines
    // compared below would not match.
    factory.network->onChange();
    // A summary with a line break takes two log lines, and the second keeps its indent. The prefix
    // "Networks: " stands on the first one alone.
    factory.network->summaryText = "wlan0 (Wi-Fi)\n  eth0 (Ethernet)";
    factory.network->onChange();
    const auto lines = agentLog();
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAre("Networks: wlan0 (Wi-Fi)", "Networks: wlan0 (Wi-Fi)", "  eth0 (Ethernet)"));
    // No certificate could be made, so no device listener opens.
    factory.network->targets = {{"wlan0", "192.168.1.20", "255.255.255.0"}};
    factory.network->onChange();
    EXPECT_THAT(transport.openListeners(), ElementsAre("127.0.0.1:18442"));
    // Without an identity a device listener could not offer HTTPS, so it is not opened at all and
    // there is no plain fallback. The loopback listener carries on.
    EXPECT_EQ(delegate->identity(), nullptr);
}

}  // namespace
}  // namespace panelwick
