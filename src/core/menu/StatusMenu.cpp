/*
 * Builds the status menu as plain values from a state snapshot, the parsed configuration and this
 * machine's switches, with no side effects. The main list takes one line on the device listeners
 * from devicesLine and nests the rows of settingsMenu under Settings. A chosen row is known by its
 * action; where one action serves several rows, the represented string tells them apart. Headings
 * and status lines are disabled rows without an action, so they can be read but not chosen.
 */
#include "core/menu/StatusMenu.hpp"

namespace panelwick {

namespace StatusMenu {

namespace {

MenuItem row(std::string title, MenuAction action, std::string key = {}) {
    return {.title = std::move(title), .action = action, .key = std::move(key), .enabled = true};
}

MenuItem label(std::string title) { return {.title = std::move(title)}; }

}  // namespace

std::string devicesLine(const MenuState& state) {
    // The order matters because several conditions can hold at once. With an untrusted router and
    // a listener on another link, the address is shown; with no identity, nothing below is
    // considered.
    if (!state.identity) return "Devices: no certificate could be made (see the log)";
    if (state.listening) return "Devices: https://" + state.hostName + ":" + std::to_string(state.devicePort) + "/";
    if (state.untrustedRouters > 0) return "Devices: this network is not trusted";
    if (!state.onNetwork) return "Devices: not on a Wi-Fi or Ethernet network";
    // Left for the case where a link was found but there is neither a listener nor an untrusted
    // router to report.
    return "Devices: this network's router is not known yet";
}

std::vector<MenuItem> settingsMenu(const Config& config, const MacSettings& settings) {
    std::vector<MenuItem> items;
    if (!config.settingsEditable) {
        items.push_back(label("Fixed by the config file"));
        items.push_back(MenuItem::line());
    }
    items.push_back(label("Screens"));
    bool behaviours = false;
    for (MacSwitch s : MacSwitches::allCases()) {
        // The second heading goes in once, before the first switch that is not a screen. This
        // relies on allCases giving the screens first: a screen listed later would land under "By
        // itself".
        if (!MacSwitches::isScreen(s) && !behaviours) {
            behaviours = true;
            items.push_back(MenuItem::line());
            items.push_back(label("By itself"));
        }
        MenuItem item{.title = std::string(MacSwitches::title(s)),
                      .action = MenuAction::toggleSetting,
                      .represented = std::string(MacSwitches::rawValue(s))};
        // Being offered is tested before being editable, so a switch the configuration does not
        // offer is unchecked even when the settings are fixed. An offered switch under fixed
        // settings is checked whatever settings.isOn would say.
        if (!MacSwitches::offered(s, config)) {
            item.enabled = false;
            item.checked = false;
        } else if (!config.settingsEditable) {
            item.enabled = false;
            item.checked = true;
        } else {
            item.enabled = true;
            item.checked = settings.isOn(s);
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<MenuItem> build(const MenuState& state, const Config& config, const MacSettings& settings) {
    std::vector<MenuItem> items;
    items.push_back(label(state.statusText));
    items.push_back(MenuItem::line());
    items.push_back(row("Open dashboard on this computer", MenuAction::openDashboard, "d"));
    items.push_back(MenuItem::line());
    items.push_back(label(devicesLine(state)));
    // These are the conditions under which devicesLine shows the address, so pairing is offered
    // just when that address is on the menu.
    if (state.identity && state.listening) items.push_back(row("Pair a device\u2026", MenuAction::startPairing, "p"));
    if (state.untrustedRouters > 0) items.push_back(row("Trust this network", MenuAction::trustNetwork));
    if (state.trustedNetworks > 0)
        items.push_back(row("Forget all trusted networks (" + std::to_string(state.trustedNetworks) + ")",
                            MenuAction::forgetNetworks));
    if (!state.devices.empty()) {
        items.push_back(MenuItem::line());
        items.push_back(label("Paired devices"));
        for (const auto& device : state.devices) {
            MenuItem revoke = row("Revoke " + device.name + ", paired " + device.paired, MenuAction::revoke);
            // The title is only for reading; the id keeps two devices with the same name and date
            // apart.
            revoke.represented = device.id;
            items.push_back(std::move(revoke));
        }
    }
    items.push_back(MenuItem::line());
    items.push_back(row("Show action log", MenuAction::showLog, "l"));
    items.push_back(row("Open config file", MenuAction::openConfig));
    if (state.installed) {
        MenuItem login = row("Start at login", MenuAction::toggleLoginItem);
        login.checked = state.loginItemEnabled;
        items.push_back(std::move(login));
    }
    items.push_back(row("Reset launcher to the config file", MenuAction::resetLauncher));
    // The action stays none: the terminal menu accepts this row for its non-empty submenu and
    // opens that instead of passing the row on.
    MenuItem settingsRow{.title = "Settings", .enabled = true, .submenu = settingsMenu(config, settings)};
    items.push_back(std::move(settingsRow));
    if (state.hasMeeting)
        items.push_back(row("List Teams' named buttons to a file (setup aid)", MenuAction::listTeamsButtons));
    items.push_back(MenuItem::line());
    if (state.offeredVersion) {
        // A busy updater changes only the verb; the row keeps its action and stays enabled.
        const std::string verb = state.updaterBusy ? "Downloading Quillaby " : "Install Quillaby ";
        items.push_back(row(verb + *state.offeredVersion + "\u2026", MenuAction::installUpdate));
    }
    if (state.installed) items.push_back(row("Check for Updates\u2026", MenuAction::checkForUpdates));
    items.push_back(row("About Quillaby", MenuAction::showAbout));
    items.push_back(row("Quit Quillaby", MenuAction::terminate, "q"));
    return items;
}

}  // namespace StatusMenu

}  // namespace panelwick
