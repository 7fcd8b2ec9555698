/*
 * Exercises the status menu as a user meets it: a delegate is started on doubles from a small
 * config, the menu is read through the fake status item, a row is picked, and the effect is looked
 * for in the settings and launcher files, the two logs, the opened paths, the alerts or the
 * dashboard messages. Most of the state is held by the shared fixture, so a test changes a double
 * and then reads the menu again to see the rows follow. Files and config that start-up reads must
 * be in place before the delegate starts. Work such as an update check finishes only when the fake
 * scheduler is run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/Json.hpp"

#include "agent/AppDelegate.hpp"
#include "agent/runtime/MediumDate.hpp"
#include "agent/pairing/NetworkWatcher.hpp"
#include "support/DelegateFixture.hpp"

namespace panelwick {
namespace {

using test::Dashboard;
using test::DelegateFixture;
using test::TempHome;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;
using test::FakeHttpClient;

std::string with(const std::string& extra) { return test::configWith(extra); }

// Builds an update feed for one version. The notes are spliced into the JSON unescaped, so they
// must hold no quote, backslash or raw line break. The size of 10 agrees with the ten-byte body
// the install test serves as the package.
const std::string feedFor(const std::string& version, const std::string& notes = "") {
    return "{\"version\":\"" + version + "\",\"notes\":\"" + notes +
           "\",\"package\":{\"url\":\"https://downloads.test/quillaby/Quillaby-" + version + ".pkg\",\"sha256\":\"" +
           std::string(64, 'a') + "\",\"size\":10}}";
}

// Nothing here keeps a menu between calls: titles() and has() fetch a new one each time, so a
// changed double shows without any event being sent. Both look at top-level rows only; a row
// inside a submenu needs submenuItem.
class Menu : public DelegateFixture {
protected:
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        // Separators keep their place as "---", so an index into the result is also the row's
        // index in the menu.
        for (const auto& item : statusItem.menu()) out.push_back(item.separator ? "---" : item.title);
        return out;
    }
    bool has(const std::string& title) {
        auto all = titles();
        return std::find(all.begin(), all.end(), title) != all.end();
    }
    // Searches one level down and gives the first match, or null. The pointer leads into the
    // vector passed in, so the caller must hold that menu in a variable; with a temporary it would
    // dangle at once.
    const MenuItem* submenuItem(const std::vector<MenuItem>& menu, const std::string& title) {
        for (const auto& item : menu)
            for (const auto& sub : item.submenu)
                if (sub.title == title) return &sub;
        return nullptr;
    }
    // "(none)" tells a file that was never written from one that holds an empty list, "[]".
    std::string settingsFile() { return TempHome::read(home.supportFolder() / "settings.json").value_or("(none)"); }
};

TEST_F(Menu, ThereIsAMenuEvenWhenStartUpStopped) {
    // The bracket is never closed, so the config cannot be parsed and start-up stops there.
    start("server: [\n");
    auto rows = titles();
    ASSERT_FALSE(rows.empty());
    // rfind from position 0 can match only at the very start, so this is a prefix test; the rest
    // of the row, the parser's message, is left open.
    EXPECT_EQ(rows[0].rfind("Config: ", 0), 0u);
    EXPECT_TRUE(has("Devices: no certificate could be made (see the log)"));
    EXPECT_FALSE(has("Pair a device\u2026"));
    EXPECT_TRUE(has("Quit Quillaby"));
}

TEST_F(Menu, TheRowsOfAPlainExecutableAndOfABundle) {
    // Turning updates on in the config is not enough for the row: it stays away until the bundle
    // counts as installed, further down.
    start(with("updates: true"));
    EXPECT_EQ(titles()[0], "Running");
    EXPECT_FALSE(has("Start at login"));
    EXPECT_FALSE(has("Check for Updates\u2026"));
    EXPECT_FALSE(has("List Teams' named buttons to a file (setup aid)"));
    EXPECT_TRUE(has("Devices: no certificate could be made (see the log)"));
    EXPECT_FALSE(has("Paired devices"));

    // Changed after start-up and with no event sent: the rows below appear because the menu is
    // made from the present state when it is read.
    bundle.installed = true;
    loginItem.on = true;
    factory.network->routers = {"aa:bb:cc:dd:ee:ff"};
    factory.network->trustedList = {{"11:22:33:44:55:66", "Home"}, {"22:33:44:55:66:77", "Office"}};
    // A named copy, because the search below needs both iterators from the same vector and then
    // reads the row it found.
    auto menu = statusItem.menu();
    EXPECT_TRUE(has("Check for Updates\u2026"));
    EXPECT_TRUE(has("Trust this network"));
    // The number is the length of the trusted list, here two entries.
    EXPECT_TRUE(has("Forget all trusted networks (2)"));
    auto login = std::find_if(menu.begin(), menu.end(), [](const MenuItem& i) { return i.title == "Start at login"; });
    ASSERT_NE(login, menu.end());
    EXPECT_TRUE(login->checked);
}

TEST_F(Menu, PairedDevicesEachWithTheirOwnRow) {
    using namespace std::chrono;
    // 08:55 UTC on March 1, 2026. The second device is paired a day later, so two devices with the
    // same name still get different titles.
    const Device::Date first{duration_cast<milliseconds>(seconds(1772355300))};
    // Written before start() because the delegate loads the paired devices as it starts.
    TempHome::write(home.supportFolder() / "devices.json",
                    DeviceFile::encode({{"00112233aabbccdd", "Phone", std::string(64, 'a'), first},
                                        {"ffeeddccbbaa9988", "Phone", std::string(64, 'b'), first + days(1)}}));
    start();
    // Also serves as the row counter: while it is empty the first date is expected, afterwards the
    // second. This checks the order of the rows along with their titles.
    std::vector<std::string> ids;
    for (const auto& item : statusItem.menu())
        if (item.action == MenuAction::revoke) {
            // The same medium date as the trusted networks' labels ("Mar 1, 2026").
            const auto paired = ids.empty() ? first : first + days(1);
            EXPECT_EQ(item.title, "Revoke Phone, paired " + mediumDate(time_point_cast<system_clock::duration>(paired)));
            ids.push_back(item.represented.value_or(""));
        }
    EXPECT_THAT(ids, ElementsAre("00112233aabbccdd", "ffeeddccbbaa9988"));
    EXPECT_TRUE(has("Paired devices"));

    // Each row revokes its own device, even with the names alike.
    auto menu = statusItem.menu();
    // Looked up by the device id the row carries, which is what the revocation goes by; the name
    // would fit both rows.
    auto second = std::find_if(menu.begin(), menu.end(),
                               [](const MenuItem& i) { return i.represented == std::optional<std::string>("ffeeddccbbaa9988"); });
    ASSERT_NE(second, menu.end());
    statusItem.choose(*second);
    ASSERT_EQ(delegate->pairing().devices().size(), 1u);
    EXPECT_EQ(delegate->pairing().devices()[0].id, "00112233aabbccdd");
    EXPECT_EQ(actionLog().back(), "this computer  revoke Phone (ffeeddccbbaa9988)  ok");
}

TEST_F(Menu, NetworkRows) {
    start();
    factory.network->routers = {"aa:bb:cc:dd:ee:ff"};
    factory.network->trustedList = {{"11:22:33:44:55:66", "Home"}};
    EXPECT_TRUE(statusItem.pick("Trust this network"));
    EXPECT_TRUE(statusItem.pick("Forget all trusted networks (1)"));
    // Exactly one call each: a row that acted twice would pass a mere check for presence.
    EXPECT_EQ(std::count(events.begin(), events.end(), "network.trust"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "network.forget"), 1);
    auto log = actionLog();
    // Guards the index below: with fewer than two lines the unsigned subtraction would wrap round.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "this computer  trust network  ok");
    EXPECT_EQ(log.back(), "this computer  forget all networks  ok");
}

TEST_F(Menu, ToggleSettingSwitchesAScreenOffAndOn) {
    start(with("media: {player: spotify}\nmeeting: {}"));
    Dashboard dashboard = connect();
    // Counted after connecting, so the messages of the connection itself are not taken for the
    // broadcast.
    const auto before = dashboard.messages().size();
    EXPECT_TRUE(statusItem.pick("Now playing"));
    // The file lists the screens that are switched off, not those that are on.
    EXPECT_EQ(settingsFile(), R"(["musicScreen"])");
    EXPECT_EQ(agentLog().back(), "Settings: Now playing off");
    EXPECT_FALSE(delegate->dispatcher().hasMedia);
    ASSERT_GT(dashboard.messages().size(), before) << "every dashboard hears of it at once";
    EXPECT_EQ(dashboard.last()["type"], "state");
    auto menu = statusItem.menu();
    const MenuItem* item = submenuItem(menu, "Now playing");
    ASSERT_TRUE(item);
    // Still enabled while off, or there would be no way to switch the screen on again.
    EXPECT_TRUE(item->enabled);
    EXPECT_FALSE(item->checked);

    EXPECT_TRUE(statusItem.pick("Now playing"));
    // Switched on again, the screen leaves the list, but the file stays with an empty one.
    EXPECT_EQ(settingsFile(), "[]");
    EXPECT_EQ(agentLog().back(), "Settings: Now playing on");
    EXPECT_TRUE(delegate->dispatcher().hasMedia);

    // The meeting screen off takes the setup aid away but keeps its own switch.
    EXPECT_TRUE(has("List Teams' named buttons to a file (setup aid)"));
    EXPECT_TRUE(statusItem.pick("Meeting"));
    EXPECT_FALSE(has("List Teams' named buttons to a file (setup aid)"));
    menu = statusItem.menu();
    // Looked up again, since assigning a new menu has made the old pointer invalid.
    item = submenuItem(menu, "Meeting");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->enabled);
    EXPECT_FALSE(item->checked);
}

TEST_F(Menu, ToggleSettingIgnoresWhatItCannotDo) {
    struct Case {
        const char* name;
        const char* config;
        std::optional<std::string> represented;
    };
    // Each case gives one reason to ignore the row. The third differs from the real switch only in
    // its capital M, so names are matched with case.
    const Case cases[] = {
        {"fixed by the configuration", "media: {player: spotify}\nsettings_editable: false", "musicScreen"},
        {"not configured", "settings_editable: true", "musicScreen"},
        {"unknown switch", "media: {player: spotify}", "MusicScreen"},
        {"no represented object", "media: {player: spotify}", std::nullopt},
    };
    for (const auto& c : cases) {
        delegate.reset();
        start(with(c.config));
        // Taken after start(), so that the lines start-up logs are not counted.
        const auto logged = agentLog().size();
        // Called directly with a hand-made row marked enabled, so the refusal has to come from
        // toggleSetting itself and not from a greyed-out or absent row.
        delegate->toggleSetting({.title = "Now playing", .action = MenuAction::toggleSetting, .enabled = true,
                                 .represented = c.represented});
        EXPECT_EQ(settingsFile(), "(none)") << c.name;
        EXPECT_EQ(agentLog().size(), logged) << c.name;
        // The switch reads as on even where no player is configured: it records the user's choice,
        // not whether the screen exists.
        EXPECT_TRUE(delegate->settings().isOn(MacSwitch::musicScreen)) << c.name;
    }
}

TEST_F(Menu, OpeningThings) {
    start();
    EXPECT_TRUE(statusItem.pick("Open dashboard on this computer"));
    EXPECT_TRUE(statusItem.pick("Open config file"));
    EXPECT_TRUE(statusItem.pick("Show action log"));  // nothing logged yet: nothing opens
    // The exact list also proves that the third pick opened nothing.
    EXPECT_THAT(workspace.opened, ElementsAre("http://127.0.0.1:18442/", configPath.string()));
    delegate->record("local", "action x", "ok");
    EXPECT_TRUE(statusItem.pick("Show action log"));
    EXPECT_EQ(workspace.opened.back(), (logsFolder() / "actions.log").string());

    // The setup aid's text goes to the logs folder and is opened.
    delegate.reset();
    // The row exists only with a meeting screen, so the delegate is started afresh with one.
    start(with("meeting: {}"));
    EXPECT_TRUE(statusItem.pick("List Teams' named buttons to a file (setup aid)"));
    EXPECT_EQ(TempHome::read(logsFolder() / "teams-buttons.txt"), "Teams is not running.");
    EXPECT_EQ(workspace.opened.back(), (logsFolder() / "teams-buttons.txt").string());
}

TEST_F(Menu, ResetLauncherDropsTheSavedListAndBroadcasts) {
    catalogue.list = {{"org.gnome.Calculator", "Calculator", "/c"}, {"org.gnome.Maps", "Maps", "/m"}};
    TempHome::write(home.supportFolder() / "launcher.json", R"(["org.gnome.Maps"])");
    // The config names the application by its title while the saved file holds an id. The saved
    // list wins at start-up.
    start(with("launcher: [Calculator]\nlauncher_editable: true"));
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Maps"));
    Dashboard dashboard = connect();
    const auto before = dashboard.messages().size();
    EXPECT_TRUE(statusItem.pick("Reset launcher to the config file"));
    // Resetting deletes the saved file instead of writing the config's list into it, so later
    // edits of the config count again.
    EXPECT_FALSE(fs::exists(home.supportFolder() / "launcher.json"));
    // "Calculator" from the config, turned into its id through the catalogue.
    EXPECT_THAT(delegate->dispatcher().launcherBundleIDs, ElementsAre("org.gnome.Calculator"));
    EXPECT_GT(dashboard.messages().size(), before);
}

TEST_F(Menu, StartAtLogin) {
    bundle.installed = true;
    start(std::string(test::bareConfig), {"--config", configPath.string()});
    EXPECT_TRUE(statusItem.pick("Start at login"));
    EXPECT_TRUE(loginItem.on);
    // The same row picked again turns it off: the row flips whatever state the login item is in.
    EXPECT_TRUE(statusItem.pick("Start at login"));
    EXPECT_FALSE(loginItem.on);
    EXPECT_EQ(delegate->statusText(), "Running");

    loginItem.refusal = "Permission denied";
    EXPECT_TRUE(statusItem.pick("Start at login"));
    // A refusal must reach the user and the log alike: the status text, the status item, the agent
    // log and the first menu row all carry the same sentence.
    EXPECT_EQ(delegate->statusText(), "Start at login: Permission denied");
    EXPECT_EQ(statusItem.shown.back(), "Start at login: Permission denied");
    EXPECT_EQ(agentLog().back(), "Start at login: Permission denied");
    EXPECT_EQ(titles()[0], "Start at login: Permission denied");
}

TEST_F(Menu, QuitEndsTheProcessThroughItsOwner) {
    int quits = 0;
    writeConfig(test::bareConfig, 1000);
    // Built by hand instead of through start(), to pass a terminate callback that counts calls and
    // leaves the test process running.
    delegate = std::make_unique<AppDelegate>(
        platform(),
        AppDelegate::Options{.arguments = {{"/usr/bin/panelwick"}}, .workingFolder = cwd.string(), .errorFD = errFD,
                             .terminate = [&] { ++quits; }},
        &factory);
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(statusItem.pick("Quit Quillaby"));
    EXPECT_EQ(quits, 1);
}

TEST_F(Menu, CheckForUpdatesAlerts) {
    bundle.installed = true;
    bundle.versionText = "1.4.0";
    start(std::string(test::bareConfig), {"--config", configPath.string()});

    http.answer = FakeHttpClient::answering(feedFor("1.5.0", "Faster."));
    EXPECT_TRUE(statusItem.pick("Check for Updates\u2026"));
    // The answer is handled on the scheduler, so there is no alert before this runs.
    scheduler.runPending();
    ASSERT_EQ(statusItem.alerts.size(), 1u);
    EXPECT_EQ(statusItem.alerts[0].alert, (Alert{.message = "Quillaby 1.5.0 is available",
                                                 .informative = "You have 1.4.0.\n\nFaster.",
                                                 .buttons = {"Download and Install", "Later"}}));
    // The offer is kept apart from the alert, so the row is there before any button is pressed.
    EXPECT_TRUE(has("Install Quillaby 1.5.0\u2026"));
    statusItem.answer(1);  // Later
    // Still just the feed request: "Later" downloads nothing.
    EXPECT_EQ(http.requests().size(), 1u);

    http.answer = FakeHttpClient::answering(feedFor("1.4.0"));
    statusItem.pick("Check for Updates\u2026");
    scheduler.runPending();
    EXPECT_EQ(statusItem.alerts.back().alert,
              (Alert{.message = "Quillaby is up to date", .informative = "Version 1.4.0 is the latest."}));
    // A newer answer replaces the old one: the feed now names the installed version, so the
    // earlier offer is withdrawn.
    EXPECT_FALSE(has("Install Quillaby 1.5.0\u2026"));

    // With no answer set, the request fails, which is reported differently from being up to date.
    http.answer = nullptr;
    statusItem.pick("Check for Updates\u2026");
    scheduler.runPending();
    EXPECT_EQ(statusItem.alerts.back().alert,
              (Alert{.message = "Could not check for updates",
                     .informative = "The downloads site could not be reached. Check this computer is online and try again."}));
}

TEST_F(Menu, InstallingFromTheAlertAndTheMenu) {
    bundle.installed = true;
    bundle.versionText = "1.4.0";
    start(std::string(test::bareConfig), {"--config", configPath.string()});
    http.answer = FakeHttpClient::answering(feedFor("1.5.0"));
    statusItem.pick("Check for Updates\u2026");
    scheduler.runPending();
    EXPECT_EQ(statusItem.alerts[0].alert.informative, "You have 1.4.0.") << "no notes, no empty line";

    // "Download and Install": the download starts; this build has no package tool, so it
    // fails closed and says so.
    http.answer = FakeHttpClient::answering(std::string(10, 'p'));
    // Buttons are answered by index, 0 being the first. The package body had to be set before
    // this, since pressing the button sends the next request.
    statusItem.answer(0);
    EXPECT_TRUE(delegate->updater().busy());
    EXPECT_TRUE(has("Downloading Quillaby 1.5.0\u2026"));
    statusItem.pick("Downloading Quillaby 1.5.0\u2026");  // does nothing while busy
    // One for the feed and one for the package; the pick while busy added none.
    EXPECT_EQ(http.requests().size(), 2u);
    scheduler.runPending();
    EXPECT_FALSE(delegate->updater().busy());
    EXPECT_EQ(http.requests().back().url, "https://downloads.test/quillaby/Quillaby-1.5.0.pkg");
    EXPECT_EQ(statusItem.alerts.back().alert,
              (Alert{.message = "The update was not installed",
                     .informative =
                         "The download did not pass its checks, so it was thrown away. Nothing was installed."}));
    EXPECT_THAT(workspace.opened, IsEmpty());
    EXPECT_TRUE(has("Install Quillaby 1.5.0\u2026")) << "the offer stays";

    // From the menu row too.
    statusItem.pick("Install Quillaby 1.5.0\u2026");
    scheduler.runPending();
    // One more request, not two: the row downloads from the kept offer without fetching the feed
    // again.
    EXPECT_EQ(http.requests().size(), 3u);
    EXPECT_EQ(statusItem.alerts.back().alert.message, "The update was not installed");
}

TEST_F(Menu, TheAboutPanel) {
    bundle.versionText = "1.4.0";
    bundle.buildText = "77";
    start();
    // Two lines on purpose: the summary goes into the credits as it is, line break included.
    factory.network->summaryText = "eth0: Ethernet\n  router aa:bb";
    accessibility.trusted = false;
    EXPECT_TRUE(statusItem.pick("About Quillaby"));
    ASSERT_EQ(statusItem.abouts.size(), 1u);
    const AboutPanel& panel = statusItem.abouts[0];
    EXPECT_EQ(panel.name, "Quillaby");
    EXPECT_EQ(panel.version, "1.4.0");
    EXPECT_EQ(panel.build, "77");
    EXPECT_EQ(panel.credits,
              "Dashboard for devices: https://" + NetworkWatcher::hostName() + ":18443/\n"
              "Dashboard on this computer: http://127.0.0.1:18442/\n"
              "Networks: eth0: Ethernet\n  router aa:bb\n"
              "Paired devices: none\n"
              "Accessibility: not allowed (Teams buttons, window lists and Desktops need it)\n"
              "Config: " + configPath.string() + "\n"
              "Logs: " + logsFolder().string());
    // On this screen: the page, which reads the panel as it is when it asks.
    ASSERT_FALSE(workspace.opened.empty());
    EXPECT_EQ(workspace.opened.back(), "http://127.0.0.1:18442/about");
    factory.network->summaryText = "wl0: Wi-Fi";
    const auto page = json::parse(delegate->windowPage("about").value_or("{}"));
    ASSERT_TRUE(page);
    EXPECT_EQ((*page)["version"], "1.4.0");
    // The page gives the credits as an array of lines, and index 2 follows the two dashboard
    // addresses. The summary was changed after the panel opened, so the new text shows that the
    // page does not reuse the earlier panel.
    EXPECT_EQ((*page)["credits"][2], "Networks: wl0: Wi-Fi");

    accessibility.trusted = true;
    // Without a version the panel says "dev", and without a build number that field is empty.
    bundle.versionText.reset();
    bundle.buildText.reset();
    // Moves the home folder above the logs folder, so that the start of the logs path can be
    // shortened to ~.
    paths.home_ = (home.root() / "state").string();
    statusItem.pick("About Quillaby");
    const AboutPanel& again = statusItem.abouts.back();
    EXPECT_EQ(again.version, "dev");
    EXPECT_EQ(again.build, "");
    // The line breaks on both sides pin the whole line, so the longer "not allowed" wording cannot
    // match.
    EXPECT_NE(again.credits.find("\nAccessibility: allowed\n"), std::string::npos);
    EXPECT_NE(again.credits.find("\nLogs: ~/QVX-Panelwick"), std::string::npos) << "the home folder as ~";
}

}  // namespace
}  // namespace panelwick
