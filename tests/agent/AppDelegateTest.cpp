#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/AppDelegate.hpp"
#include "agent/NetworkWatcher.hpp"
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

std::string with(const std::string& extra) { return test::configWith(extra); }

// ---- Construction and start-up

class StartUp : public DelegateFixture {};

TEST_F(StartUp, TheConstructorMakesEveryControllerInOrderAndStartsNothing) {
    make();
    EXPECT_THAT(factory.order, ElementsAre("apps", "updater", "lock", "edge", "music", "volume", "recent", "teams",
                                           "lights", "system", "calendar", "quick", "network", "icons", "runner",
                                           "pairingWindow", "windowControl"));
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(delegate->statusText(), "Starting\u2026");
    EXPECT_TRUE(delegate->lock().isLocked());
    EXPECT_EQ(lockSource.reads, 0);
    EXPECT_EQ(delegate->config().server.port, 8443);
    EXPECT_EQ(delegate->config().server.localPort, 8442);
    EXPECT_FALSE(delegate->dispatcher().hasSystem);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    EXPECT_FALSE(fs::exists(logsFolder()));
}

TEST_F(StartUp, TheSettingsFileIsReadByTheConstructor) {
    TempHome::write(home.supportFolder() / "settings.json", R"(["musicScreen","turnToCall"])");
    make();
    EXPECT_FALSE(delegate->settings().isOn(MacSwitch::musicScreen));
    EXPECT_FALSE(delegate->settings().isOn(MacSwitch::turnToCall));
    EXPECT_TRUE(delegate->settings().isOn(MacSwitch::appsScreen));

    TempHome::write(home.supportFolder() / "settings.json", "not json");
    make();
    EXPECT_EQ(delegate->settings(), MacSettings{});
}

TEST_F(StartUp, RunsInItsFixedOrder) {
    lockSource.setState(LockSource::Reading::State::unlocked);
    start(with("system: true\nnext_meeting: true\n"));
    // apply switched the system watcher and the calendar on before any watcher started.
    EXPECT_THAT(events, ElementsAre("volume.enabled off", "system.start", "calendar.begin", "quick.setAwake off",
                                    "apps.start",
                                    "edge.start", "music.start", "volume.start", "recent.start", "teams.start",
                                    "quick.start", "network.start"));
    EXPECT_EQ(lockSource.reads, 1);
    EXPECT_EQ(lockSource.watches, 1);
    EXPECT_FALSE(delegate->lock().isLocked());
    EXPECT_EQ(delegate->statusText(), "Running");
    EXPECT_THAT(statusItem.shown, ElementsAre("Starting\u2026", "Running"));
    EXPECT_THAT(transport.openListeners(), ElementsAre("127.0.0.1:18442"));
    EXPECT_EQ(scheduler.activeTimers(), 1u);
    EXPECT_THAT(agentLog(), ElementsAre("Quillaby dev",
                                        "Dashboard for this Mac: http://127.0.0.1:18442/ (config " +
                                            configPath.string() + ")",
                                        "Dashboard for paired devices: https://" + NetworkWatcher::hostName() +
                                            ":18443/",
                                        "Paired devices remembered: none"));
    // The callbacks are wired: a controller's note reaches the agent log.
    factory.apps->note("Dock: badges read");
    EXPECT_EQ(agentLog().back(), "Dock: badges read");
}

TEST_F(StartUp, AConfigurationErrorStopsItForGood) {
    start("server: {port: 80}\n");
    const std::string status = "Config: server.port and server.local_port must be between 1024 and 65535.";
    EXPECT_EQ(delegate->statusText(), status);
    EXPECT_THAT(statusItem.shown, ElementsAre("Starting\u2026", status));
    EXPECT_THAT(agentLog(), ElementsAre(status));
    EXPECT_THAT(transport.openListeners(), IsEmpty());
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(lockSource.reads, 0);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    EXPECT_EQ(delegate->config().server.port, 8443);  // the placeholder stays

    // Mending the file changes nothing until the agent is started again.
    writeConfig(bareConfig, 5'000);
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(delegate->statusText(), status);
}

TEST_F(StartUp, AnUnreadableFileStopsItWithThePlatformsWords) {
    make();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->statusText(), "Config: " + configPath.string() + ": No such file or directory");
    EXPECT_THAT(transport.openListeners(), IsEmpty());
}

TEST_F(StartUp, AServerErrorStopsItAfterApply) {
    transport.failNextListen = std::make_error_code(std::errc::address_in_use);
    start(with("system: true\n"));
    EXPECT_EQ(delegate->statusText().rfind("Server: ", 0), 0u);
    EXPECT_EQ(agentLog(), std::vector<std::string>{delegate->statusText()});
    EXPECT_EQ(delegate->server(), nullptr);
    // apply ran, but no watcher started and nothing is wired.
    EXPECT_THAT(events, ElementsAre("volume.enabled off", "system.start", "quick.setAwake off"));
    EXPECT_EQ(lockSource.reads, 0);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    EXPECT_FALSE(factory.apps->onChange);
    EXPECT_FALSE(factory.apps->note);
}

TEST_F(StartUp, FindsTheConfigurationAndTheDashboard) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool installed;
        fs::path config, dashboard;
    };
    const fs::path support = home.supportFolder();
    const fs::path resources = home.root() / "prefix" / "share" / "panelwick";
    const std::vector<Case> cases = {
        {"plain executable", {}, false, configPath, cwd / "Dashboard"},
        {"--config as the last argument", {"--config"}, false, configPath, cwd / "Dashboard"},
        {"given, relative", {"--config", "other.yaml", "--dashboard", "web"}, false, cwd / "other.yaml", cwd / "web"},
        {"given, absolute", {"--config", "/etc/q.yaml", "--dashboard", "/srv/web"}, false, "/etc/q.yaml", "/srv/web"},
        {"installed", {}, true, support / "panelwick.yaml", resources / "Dashboard"},
    };
    bundle.resourcesFolder = resources.string();
    TempHome::write(resources / "panelwick.yaml", bareConfig);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        bundle.installed = k.installed;
        make(k.args);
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
    TempHome::write(home.supportFolder() / "devices.json", DeviceFile::encode(devices));
    start();
    EXPECT_EQ(delegate->pairing().devices(), devices);
    EXPECT_EQ(agentLog().back(), "Paired devices remembered: Pixel, iPad");
}

TEST_F(StartUp, ADamagedDeviceFileIsLoggedAndStartUpGoesOn) {
    TempHome::write(home.supportFolder() / "devices.json", "{");
    start();
    const auto lines = agentLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("Paired devices could not be read from ", 0), 0u);
    EXPECT_EQ(lines.back(), "Paired devices remembered: none");
    EXPECT_EQ(delegate->statusText(), "Running");
}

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

TEST_F(StartUp, WithNoSessionTheLockCountsAsUnlockedAndIsLoggedOnce) {
    lockSource.setState(LockSource::Reading::State::noSession, "no system bus");
    start();
    EXPECT_FALSE(delegate->lock().isLocked());
    EXPECT_EQ(agentLog().front(), "Screen lock: no system bus; the screen counts as unlocked");
}

// ---- Apply

class Apply : public DelegateFixture {
protected:
    void SetUp() override {
        make();
        delegate->applicationDidFinishLaunching();  // no file: stopped, controllers idle
        events.clear();
    }
    Config parse(const std::string& extra) { return ConfigLoader::parse(with(extra)); }
};

TEST_F(Apply, FeedsEveryController) {
    catalogue.list = {{"com.microsoft.Word", "Word", "/w"}, {"org.gnome.Calculator", "Calculator", "/c"}};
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
    EXPECT_THAT(missing, ElementsAre("Nowhere"));
    EXPECT_EQ(agentLog().back(), "Launcher: not found on this Mac: Nowhere");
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
    EXPECT_THAT(delegate->newItems(), ElementsAre(NewItem{"com.microsoft.Word", "New document"}));
    EXPECT_EQ(delegate->edge().setting(), "chrome");
    EXPECT_THAT(delegate->edge().configured(), ElementsAre(EdgeProfile{"Default", "Home", "#aabbcc"}));
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Calculator"));
    EXPECT_THAT(events, ElementsAre("music.refresh", "volume.enabled on", "teams.tick", "system.start",
                                    "calendar.begin", "edge.refresh"));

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
    EXPECT_THAT(events, ElementsAre("volume.enabled on"));

    // Everything off again.
    events.clear();
    factory.music->set(NowPlaying{.playing = true, .title = "Song"});
    delegate->apply(parse(""));
    EXPECT_FALSE(delegate->music().enabled());
    EXPECT_EQ(delegate->music().nowPlaying(), std::nullopt);
    EXPECT_EQ(delegate->recent().settings(), std::nullopt);
    EXPECT_THAT(delegate->lights().trusted(), IsEmpty());
    EXPECT_EQ(delegate->quick().focusShortcut(), std::nullopt);
    EXPECT_THAT(delegate->newItems(), IsEmpty());
    EXPECT_THAT(events, ElementsAre("music.refresh", "volume.enabled off", "teams.tick", "system.stop",
                                    "calendar.stop", "quick.setAwake off", "edge.refresh"));
}

TEST_F(Apply, TheUpdaterRunsOnlyFromAnInstalledBundle) {
    bundle.installed = true;
    delegate->apply(parse("updates: true\n"));
    EXPECT_TRUE(delegate->updater().enabled());
    delegate->apply(parse("updates: false\n"));
    EXPECT_FALSE(delegate->updater().enabled());
    EXPECT_THAT(events, ElementsAre("volume.enabled off", "updater.start", "quick.setAwake off", "volume.enabled off",
                                    "updater.stop", "quick.setAwake off"));
}

TEST_F(Apply, TheMacsSwitchesStripTheConfiguration) {
    delegate->settings().off = {MacSwitch::musicScreen, MacSwitch::lightsOffWithLock};
    delegate->apply(parse("media: {player: spotify}\nlights: {}\nlock_button: true\n"));
    EXPECT_FALSE(delegate->dispatcher().hasMedia);
    EXPECT_FALSE(delegate->music().enabled());
    EXPECT_TRUE(delegate->dispatcher().hasLights);
    // Not when the configuration keeps this machine from editing it.
    delegate->apply(parse("media: {player: spotify}\nsettings_editable: false\n"));
    EXPECT_TRUE(delegate->dispatcher().hasMedia);
}

TEST_F(Apply, AnEditableLauncherTakesTheSavedList) {
    catalogue.list = {{"org.gnome.Calculator", "Calculator", "/c"}, {"org.gnome.Maps", "Maps", "/m"}};
    TempHome::write(home.supportFolder() / "launcher.json", R"(["org.gnome.Maps","org.gone.App"])");
    EXPECT_THAT(delegate->apply(parse("launcher: [Calculator]\nlauncher_editable: true\n")), ElementsAre("org.gone.App"));
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Maps"));
    delegate->apply(parse("launcher: [Calculator]\n"));
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Calculator"));
}

TEST_F(Apply, ADamagedSavedLauncherIsLogged) {
    TempHome::write(home.supportFolder() / "launcher.json", "{");
    delegate->apply(parse("launcher_editable: true\n"));
    EXPECT_EQ(agentLog().back().rfind("Launcher: " + (home.supportFolder() / "launcher.json").string() +
                                          " could not be read as a list of apps",
                                      0),
              0u);
}

TEST_F(Apply, KeepAwakeGoesOffWithItsButton) {
    factory.quick->isAwake = true;
    delegate->apply(parse("keep_awake: false\n"));
    EXPECT_FALSE(delegate->quick().awake());
}

// ---- Reload

class Reload : public DelegateFixture {
protected:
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
    writeConfig(with("volume: true\n"), 2'000);
    tick();
    EXPECT_EQ(delegate->statusText().rfind("Config reloaded ", 0), 0u);
    EXPECT_GT(delegate->statusText().size(), std::string("Config reloaded ").size());
    EXPECT_EQ(agentLog().back(), "Config reloaded");
    EXPECT_TRUE(delegate->volume().enabled());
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
    writeConfig(with("volume: true\npinned: [{id: a}]\n"), 2'000);
    tick();
    const std::string status = "Config not reloaded: 'label' is missing at pinned.[0].";
    EXPECT_EQ(delegate->statusText(), status);
    EXPECT_EQ(agentLog().back(), status);
    EXPECT_FALSE(delegate->volume().enabled());
    const auto lines = agentLog().size();
    tick();
    EXPECT_EQ(agentLog().size(), lines);  // not read again

    writeConfig(with("volume: true\n"), 2'500);
    tick();
    EXPECT_TRUE(delegate->volume().enabled());
}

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
    EXPECT_EQ(delegate->statusText(), "Launcher: not found: Nowhere, Gone");
    EXPECT_THAT(agentLog(), ::testing::Contains("Launcher: not found on this Mac: Nowhere, Gone"));
}

TEST_F(Reload, ChangedPortsKeepTheListenersAndTheirAddresses) {
    writeConfig("server: {port: 28443, local_port: 28442}\n", 2'000);
    tick();
    EXPECT_EQ(delegate->statusText(), "Config reloaded. Quit and start again to change the ports.");
    EXPECT_EQ(delegate->config().server.localPort, 28442);
    EXPECT_EQ(delegate->localPort(), 18442);
    EXPECT_EQ(delegate->devicePort(), 18443);
    EXPECT_THAT(transport.openListeners(), ElementsAre("127.0.0.1:18442"));
    delegate->startPairing();
    ASSERT_TRUE(delegate->pairingWindow().shown());
    EXPECT_EQ(delegate->pairingWindow().shown()->address, "https://" + NetworkWatcher::hostName() + ":18443/");

    // Touching it again still says the ports wait for a restart.
    setMtime(3'000);
    tick();
    EXPECT_EQ(delegate->statusText(), "Config reloaded. Quit and start again to change the ports.");
    // Back to the ports the listeners hold: an ordinary reload.
    writeConfig(bareConfig, 4'000);
    tick();
    EXPECT_EQ(delegate->statusText().rfind("Config reloaded ", 0), 0u);
}

TEST_F(Reload, TheTickExpiresThePairingWindow) {
    delegate->startPairing();
    ASSERT_TRUE(delegate->pairingWindow().shown());
    scheduler.advance(Pairing::codeLifetime - std::chrono::seconds(1));
    EXPECT_TRUE(delegate->pairingWindow().shown());
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(delegate->pairingWindow().shown(), std::nullopt);
}

}  // namespace
}  // namespace panelwick
