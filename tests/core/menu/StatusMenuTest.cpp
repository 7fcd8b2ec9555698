/*
 * Checks the status menu as plain data: StatusMenu::build turns a MenuState, the configuration and
 * the settings of this computer into a list of rows, with no window system involved. Rows are
 * compared as short texts made by describe, so one expected list covers title, action, key, state
 * and order. Most tests start from running() and fullConfig() and change a few fields, so a
 * failure points at the field that decides the row. The settings submenu is built by its own
 * function and hangs below the Settings row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/menu/StatusMenu.hpp"

namespace panelwick {
namespace {

using A = MenuAction;

// Rows as one line each: the title (or "---"), then [action key enabled checked represented].
std::string describe(const MenuItem& item) {
    // A separator has nothing else worth comparing, so the other fields are skipped.
    if (item.separator) return "---";
    std::string out = item.title;
    // The action is printed as its enum number. Expected rows get theirs through at(), which uses
    // the same cast, so reordering the enum does not break these tests.
    if (item.action != A::none) out += " @" + std::to_string(static_cast<int>(item.action));
    if (!item.key.empty()) out += " ^" + item.key;
    // "(off)" means the row cannot be chosen. It says nothing about a switch, whose state is the
    // "(x)" after it.
    if (!item.enabled) out += " (off)";
    if (item.checked) out += " (x)";
    if (item.represented) out += " =" + *item.represented;
    if (!item.submenu.empty()) out += " >";
    return out;
}
// Submenus are only marked with ">" and not descended into; they need a describe call of their
// own.
std::vector<std::string> describe(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(describe(i));
    return out;
}
std::string at(A a) { return " @" + std::to_string(static_cast<int>(a)); }

// Has all the optional sections that offer menu rows or switches. Tests remove one with reset() to
// see what depends on it.
Config fullConfig() {
    Config c;
    c.media = Config::Media{.player = "spotify", .pauseForCalls = true, .anyPlayer = true};
    c.recent = Config::Recent{};
    c.meeting = Config::Meeting{};
    c.lights = Config::Lights{};
    return c;
}

// A healthy base state: certificate present, listener up, on a network. Devices, update offer and
// router counts are left at their defaults, so tests add what they need.
MenuState running() {
    return MenuState{.statusText = "Running", .identity = true, .listening = true, .hostName = "box.local",
                     .devicePort = 8443, .onNetwork = true};
}

// With the default state there is no certificate, so the devices line says so and there is no
// pairing row. What is left is the set of rows that depends on no condition.
TEST(StatusMenu, TheSmallestMenu) {
    MenuState state;
    state.statusText = "Starting\u2026";
    EXPECT_EQ(describe(StatusMenu::build(state, Config{}, MacSettings{})),
                (std::vector<std::string>{"Starting\u2026 (off)", "---", "Open dashboard on this computer" + at(A::openDashboard) + " ^d",
                            "---", "Devices: no certificate could be made (see the log) (off)", "---",
                            "Show action log" + at(A::showLog) + " ^l", "Open config file" + at(A::openConfig),
                            "Reset launcher to the config file" + at(A::resetLauncher), "Settings >", "---",
                            "About Quillaby" + at(A::showAbout), "Quit Quillaby" + at(A::terminate) + " ^q"}));
}

// Sets every condition that adds a row, to pin the order of the complete menu.
TEST(StatusMenu, EveryRowOfAFullMenu) {
    MenuState state = running();
    state.installed = true;
    state.loginItemEnabled = true;
    state.untrustedRouters = 1;
    state.trustedNetworks = 2;
    // Both devices have the same name on purpose. The title shows only name and date, so the row
    // must carry the id for the right device to be revoked.
    state.devices = {{"00112233aabbccdd", "Phone", "21 Dec 2026"}, {"ffeeddcc00112233", "Phone", "22 Dec 2026"}};
    state.offeredVersion = "1.5.0";
    state.hasMeeting = true;
    auto items = StatusMenu::build(state, fullConfig(), MacSettings{});
    EXPECT_EQ(describe(items),
                (std::vector<std::string>{"Running (off)", "---", "Open dashboard on this computer" + at(A::openDashboard) + " ^d", "---",
                            "Devices: https://box.local:8443/ (off)", "Pair a device\u2026" + at(A::startPairing) + " ^p",
                            "Trust this network" + at(A::trustNetwork),
                            "Forget all trusted networks (2)" + at(A::forgetNetworks), "---", "Paired devices (off)",
                            // Two devices of one name are told apart by their ids.
                            "Revoke Phone, paired 21 Dec 2026" + at(A::revoke) + " =00112233aabbccdd",
                            "Revoke Phone, paired 22 Dec 2026" + at(A::revoke) + " =ffeeddcc00112233", "---",
                            "Show action log" + at(A::showLog) + " ^l", "Open config file" + at(A::openConfig),
                            "Start at login" + at(A::toggleLoginItem) + " (x)",
                            "Reset launcher to the config file" + at(A::resetLauncher), "Settings >",
                            "List Teams' named buttons to a file (setup aid)" + at(A::listTeamsButtons), "---",
                            "Install Quillaby 1.5.0\u2026" + at(A::installUpdate),
                            "Check for Updates\u2026" + at(A::checkForUpdates), "About Quillaby" + at(A::showAbout),
                            "Quit Quillaby" + at(A::terminate) + " ^q"}));
    // 23 kinds of row, separators counted one by one, and the second device adds one more revoke
    // row.
    EXPECT_EQ(items.size(), 24u) << "all 23 rows, with one revoke row per device";
}

TEST(StatusMenu, RowsThatComeAndGo) {
    struct Case {
        const char* name;
        std::function<void(MenuState&)> change;
        const char* row;
        bool present;
    };
    // Each change is applied to a state in which all these rows are present, so a missing row can
    // only come from that one change. A busy updater does not remove the install row but gives it
    // the downloading wording, which is why two cases cover it.
    const Case cases[] = {
        {"plain executable: no login item", [](MenuState& s) { s.installed = false; }, "Start at login", false},
        {"plain executable: no update check", [](MenuState& s) { s.installed = false; }, "Check for Updates\u2026", false},
        {"installed: login item", [](MenuState& s) { s.installed = true; }, "Start at login", true},
        {"no identity, no pairing", [](MenuState& s) { s.identity = false; }, "Pair a device\u2026", false},
        {"no listener, no pairing", [](MenuState& s) { s.listening = false; }, "Pair a device\u2026", false},
        {"trusted router", [](MenuState& s) { s.untrustedRouters = 0; }, "Trust this network", false},
        {"no meeting section", [](MenuState& s) { s.hasMeeting = false; },
         "List Teams' named buttons to a file (setup aid)", false},
        {"no offer", [](MenuState& s) { s.offeredVersion.reset(); }, "Install Quillaby 1.5.0\u2026", false},
        {"updater busy", [](MenuState& s) { s.updaterBusy = true; }, "Downloading Quillaby 1.5.0\u2026", true},
        {"updater busy: no install wording", [](MenuState& s) { s.updaterBusy = true; }, "Install Quillaby 1.5.0\u2026",
         false},
        {"no trusted networks", [](MenuState& s) { s.trustedNetworks = 0; }, "Forget all trusted networks (1)", false},
        {"no devices: no heading", [](MenuState& s) { s.devices.clear(); }, "Paired devices", false},
    };
    for (const auto& c : cases) {
        MenuState state = running();
        state.installed = true;
        state.untrustedRouters = 2;
        state.trustedNetworks = 1;
        state.devices = {{"00112233aabbccdd", "Tablet", "1 Jan 2026"}};
        state.offeredVersion = "1.5.0";
        state.hasMeeting = true;
        c.change(state);
        const auto items = StatusMenu::build(state, fullConfig(), MacSettings{});
        const MenuItem* found = nullptr;
        // Titles are compared whole, so counts and versions in them must match too: "(1)" comes
        // from the one trusted network set above.
        for (const auto& item : items)
            if (item.title == c.row) found = &item;
        EXPECT_EQ(found != nullptr, c.present) << c.name;
        // Every row with an action can be chosen, the busy install row too.
        if (found) {
            EXPECT_TRUE(found->enabled) << c.name;
        }
    }
    // Without devices the separator before them goes too.
    MenuState state = running();
    // One device adds three rows, from 14 to 17: the heading, the revoke row and a separator.
    EXPECT_EQ(StatusMenu::build(state, Config{}, MacSettings{}).size(), 14u);
    state.devices = {{"00112233aabbccdd", "Tablet", "1 Jan 2026"}};
    EXPECT_EQ(StatusMenu::build(state, Config{}, MacSettings{}).size(), 17u);
}

TEST(StatusMenu, DevicesLineTakesTheFirstThatApplies) {
    struct Case {
        bool identity, listening;
        std::size_t untrusted;
        bool onNetwork;
        const char* line;
    };
    // The checks run in this order: no certificate, listening, untrusted router, no network. The
    // last text is left for a network whose router is unknown. Each case also sets values that a
    // later check would react to: the second is listening and shows the address despite an
    // untrusted router, and the third names the untrusted network although onNetwork is false.
    const Case cases[] = {
        {false, true, 1, true, "Devices: no certificate could be made (see the log)"},
        {true, true, 1, false, "Devices: https://box.local:8443/"},
        {true, false, 1, false, "Devices: this network is not trusted"},
        {true, false, 0, false, "Devices: not on a Wi-Fi or Ethernet network"},
        {true, false, 0, true, "Devices: this network's router is not known yet"},
    };
    for (const auto& c : cases) {
        MenuState state = running();
        state.identity = c.identity;
        state.listening = c.listening;
        state.untrustedRouters = c.untrusted;
        state.onNetwork = c.onNetwork;
        EXPECT_EQ(StatusMenu::devicesLine(state), c.line);
        const auto items = StatusMenu::build(state, Config{}, MacSettings{});
        // Index 4 holds because the status text, a separator, the dashboard row and another
        // separator come before it in any state used here.
        EXPECT_EQ(items[4].title, c.line);
        EXPECT_FALSE(items[4].enabled);
    }
}

TEST(StatusMenu, SettingsSubmenu) {
    // The represented text is the name of the switch to flip; one toggle action serves all of
    // them, so this text alone tells them apart. Headings are disabled rows without an action.
    const std::vector<std::string> editable = {
        "Screens (off)",
        "Meeting" + at(A::toggleSetting) + " (x) =meetingScreen",
        "Now playing" + at(A::toggleSetting) + " =musicScreen",  // switched off on this machine
        "Recent documents" + at(A::toggleSetting) + " (x) =recentScreen",
        "Apps" + at(A::toggleSetting) + " (x) =appsScreen",
        "This computer" + at(A::toggleSetting) + " (x) =systemScreen",
        "---",
        "By itself (off)",
        "Lights come on for calls" + at(A::toggleSetting) + " (x) =lightsWithMeetings",
        "Lock button turns the lights off" + at(A::toggleSetting) + " (x) =lightsOffWithLock",
        "Music pauses for calls" + at(A::toggleSetting) + " (x) =pauseForCalls",
        "Quillaby turns to the meeting in a call" + at(A::toggleSetting) + " (x) =turnToCall",
    };
    MacSettings musicOff;
    // The settings list what is switched off, so an empty set means that all offered switches are
    // on.
    musicOff.off = {MacSwitch::musicScreen};
    EXPECT_EQ(describe(StatusMenu::settingsMenu(fullConfig(), musicOff)), editable);

    // Fixed by the configuration: every offered switch shown on and disabled, the others off.
    Config fixed = fullConfig();
    // With a fixed configuration the local choice is ignored: Now playing is checked here although
    // musicOff switches it off.
    fixed.settingsEditable = false;
    // Without its section the Recent documents row stays in the list but unchecked, so absence
    // shows as off and not as a missing row.
    fixed.recent.reset();
    EXPECT_EQ(describe(StatusMenu::settingsMenu(fixed, musicOff)),
                (std::vector<std::string>{"Fixed by the config file (off)", "---", "Screens (off)",
                            "Meeting" + at(A::toggleSetting) + " (off) (x) =meetingScreen",
                            "Now playing" + at(A::toggleSetting) + " (off) (x) =musicScreen",
                            "Recent documents" + at(A::toggleSetting) + " (off) =recentScreen",
                            "Apps" + at(A::toggleSetting) + " (off) (x) =appsScreen",
                            "This computer" + at(A::toggleSetting) + " (off) (x) =systemScreen", "---", "By itself (off)",
                            "Lights come on for calls" + at(A::toggleSetting) + " (off) (x) =lightsWithMeetings",
                            "Lock button turns the lights off" + at(A::toggleSetting) + " (off) (x) =lightsOffWithLock",
                            "Music pauses for calls" + at(A::toggleSetting) + " (off) (x) =pauseForCalls",
                            "Quillaby turns to the meeting in a call" + at(A::toggleSetting) + " (off) (x) =turnToCall"}));

    // No meeting section: the meeting switches are there, disabled and unchecked.
    Config noMeeting = fullConfig();
    // Two of the rows looked at belong to lights and music, yet they act on calls and so depend on
    // the meeting section as well.
    noMeeting.meeting.reset();
    for (const auto& item : StatusMenu::settingsMenu(noMeeting, MacSettings{})) {
        if (item.title == "Meeting" || item.title == "Lights come on for calls" || item.title == "Music pauses for calls" ||
            item.title == "Quillaby turns to the meeting in a call") {
            EXPECT_FALSE(item.enabled) << item.title;
            EXPECT_FALSE(item.checked) << item.title;
        }
    }

    // The menu's own Settings row carries the submenu and is enabled.
    auto items = StatusMenu::build(running(), fullConfig(), musicOff);
    auto settings = std::find_if(items.begin(), items.end(), [](const MenuItem& i) { return i.title == "Settings"; });
    ASSERT_NE(settings, items.end());
    EXPECT_TRUE(settings->enabled);
    // The row only opens its submenu, so it has no action, and it has to be enabled or the
    // switches below could not be reached.
    EXPECT_EQ(settings->action, A::none);
    EXPECT_EQ(describe(settings->submenu), editable);
}

}  // namespace
}  // namespace panelwick
