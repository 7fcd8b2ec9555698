// The application delegate's status menu, its actions, the update alerts and the About
// panel.
#include <chrono>
#include <ctime>
#include <filesystem>

#include "agent/AppDelegate.hpp"
#include "agent/runtime/Version.hpp"
#include "platform/windows/Accessibility.hpp"
#include "platform/runtime/Bundle.hpp"
#include "platform/common/Files.hpp"
#include "platform/runtime/LoginItem.hpp"
#include "platform/runtime/Paths.hpp"
#include "agent/runtime/MediumDate.hpp"
#include "core/menu/ScreenWindows.hpp"
#include "platform/pairing/QRCode.hpp"
#include "platform/menu/StatusItem.hpp"
#include "platform/apps/Workspace.hpp"

namespace panelwick {

// Hands the status item two callbacks: one builds the menu each time it is called, the other runs
// the chosen item. Both hold this as a plain pointer, so each checks the weak life first; once the
// delegate is gone the menu is empty and a choice does nothing.
void AppDelegate::installMenu() {
    std::weak_ptr<Life> life = life_;
    platform_.statusItem.setMenu(
        [this, life] { return life.expired() ? std::vector<MenuItem>{} : menuNeedsUpdate(); },
        [this, life](const MenuItem& item) {
            if (!life.expired()) perform(item);
        });
}

std::vector<MenuItem> AppDelegate::menuNeedsUpdate() { return StatusMenu::build(menuState(), config_, settings_); }

// Gathers a fresh snapshot from the controllers on each call and keeps nothing between calls.
// windowPage() uses it too, for the devices line of the pairing page.
MenuState AppDelegate::menuState() {
    MenuState state;
    state.statusText = statusText_;
    state.installed = platform_.bundle.isInstalled();
    // The login item is asked only when the app is installed; otherwise the entry reads as off.
    state.loginItemEnabled = state.installed && platform_.loginItem.enabled();
    state.identity = identity_ != nullptr;
    // server_ may be null, so it is tested first. A server without device listeners also counts as
    // not listening.
    state.listening = server_ && !server_->deviceListenerKeys().empty();
    state.hostName = NetworkWatcher::hostName();
    // The port the device listeners hold, which a reload does not move.
    state.devicePort = devicePort();
    state.untrustedRouters = network_->untrustedRouters().size();
    state.onNetwork = !network_->links().empty();
    state.trustedNetworks = network_->trusted().size();
    for (const auto& device : pairing_.devices())
        state.devices.push_back({device.id, device.name, mediumDate(std::chrono::time_point_cast<std::chrono::system_clock::duration>(device.paired))});
    if (const auto& offer = updater_->offer()) state.offeredVersion = offer->version;
    state.updaterBusy = updater_->busy();
    state.hasMeeting = dispatcher_.hasMeeting;
    return state;
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new MenuAction without a case here.
void AppDelegate::perform(const MenuItem& item) {
    switch (item.action) {
        case MenuAction::none: return;
        case MenuAction::openDashboard: return openDashboard();
        case MenuAction::startPairing: return startPairing();
        case MenuAction::trustNetwork: return trustNetwork();
        case MenuAction::forgetNetworks: return forgetNetworks();
        case MenuAction::revoke:
            // The represented text is the device id that revoke() looks up; an item without one is
            // ignored.
            if (item.represented) revoke(*item.represented);
            return;
        case MenuAction::showLog: return showLog();
        case MenuAction::openConfig: return openConfig();
        case MenuAction::toggleLoginItem: return toggleLoginItem();
        case MenuAction::resetLauncher: return resetLauncher();
        case MenuAction::listTeamsButtons: return listTeamsButtons();
        case MenuAction::installUpdate: return installUpdate();
        case MenuAction::checkForUpdates: return checkForUpdates();
        case MenuAction::showAbout: return showAbout();
        case MenuAction::terminate:
            if (options_.terminate) options_.terminate();
            return;
        case MenuAction::toggleSetting: return toggleSetting(item);
    }
}

// Flips one setting, saves it, then makes it take effect and tells the dashboards. The represented
// text names the switch in its raw form.
void AppDelegate::toggleSetting(const MenuItem& item) {
    if (!config_.settingsEditable || !item.represented) return;
    const auto which = MacSwitches::fromRaw(*item.represented);
    // A menu built before a config change can still send a switch that is no longer offered, so
    // the present config is asked again here.
    if (!which || !MacSwitches::offered(*which, config_)) return;
    settings_.toggle(*which);
    settingsStore_.save(settings_);
    log("Settings: " + std::string(MacSwitches::title(*which)) + (settings_.isOn(*which) ? " on" : " off"));
    // The config itself is unchanged; it is applied again because the settings have changed. The
    // broadcast comes after it, so dashboards get the state that results.
    apply(config_);
    broadcastState();
}

void AppDelegate::openDashboard() { platform_.workspace.open("http://127.0.0.1:" + std::to_string(localPort()) + "/"); }

void AppDelegate::resetLauncher() {
    launcherStore_.reset();
    apply(config_);
    broadcastState();
}

void AppDelegate::openConfig() {
    if (configURL_) platform_.workspace.open(*configURL_);
}

// enable() and disable() return a reason only on failure. Success is silent; a failure becomes the
// status text and is logged in the same words.
void AppDelegate::toggleLoginItem() {
    LoginItem& item = platform_.loginItem;
    const auto reason = item.enabled() ? item.disable() : item.enable();
    if (!reason) return;
    setStatus("Start at login: " + *reason);
    log(statusText_);
}

// The listing arrives through a callback, possibly after the delegate has gone, so life is checked
// before any member is used. The folder is made before the file is written, with access for the
// owner alone on both.
void AppDelegate::listTeamsButtons() {
    std::weak_ptr<Life> life = life_;
    teams_->listButtons([this, life](std::string text) {
        if (life.expired()) return;
        const std::string folder = platform_.paths.logsFolder();
        const std::string file = folder + "/teams-buttons.txt";
        files::makeFolders(folder, 0700);
        (void)files::writeAtomically(file, text, 0600);
        // Opened even when writing failed: an earlier listing, or nothing, shows.
        platform_.workspace.open(file);
    });
}

void AppDelegate::showLog() {
    const std::string file = platform_.paths.logsFolder() + "/actions.log";
    if (!files::status(file).exists()) return;  // nothing logged yet: nothing to show
    platform_.workspace.open(file);
}

// The outcome is one of three: a newer version, a failure, or neither, which means up to date.
// Each leads to exactly one alert; the newer case returns early because its alert has buttons and
// a handler of its own.
void AppDelegate::checkForUpdates() {
    std::weak_ptr<Life> life = life_;
    updater_->check([this, life](Updater::Outcome outcome) {
        if (life.expired()) return;
        const auto current = updater_->current();
        Alert alert;
        if (const auto* newer = std::get_if<Updater::Outcome::Newer>(&outcome.value)) {
            alert.message = std::string(productName) + " " + newer->offer.version + " is available";
            alert.informative = "You have " + current.value_or("an unknown version") + ".";
            if (!newer->offer.notes.empty()) alert.informative += "\n\n" + newer->offer.notes;
            alert.buttons = {"Download and Install", "Later"};
            platform_.statusItem.alert(alert, [this, life](std::optional<std::size_t> button) {
                // The alert may be answered much later, hence the second life check. Button 0 is
                // "Download and Install"; an empty optional never equals 0, so an alert closed
                // without a choice installs nothing.
                if (!life.expired() && button == 0u) installUpdate();
            });
            return;
        }
        if (const auto* failed = std::get_if<Updater::Outcome::Failed>(&outcome.value)) {
            alert.message = "Could not check for updates";
            alert.informative = failed->text;
        } else {
            alert.message = std::string(productName) + " is up to date";
            alert.informative = "Version " + current.value_or("") + " is the latest.";
        }
        platform_.statusItem.alert(alert, [](std::optional<std::size_t>) {});
    });
}

void AppDelegate::installUpdate() {
    const auto& offer = updater_->offer();
    // Reached from both the menu and the update alert, so the offer is read again here: with none
    // held, or with the updater already busy, the call does nothing.
    if (!offer || updater_->busy()) return;
    std::weak_ptr<Life> life = life_;
    updater_->install(*offer, [this, life](std::optional<std::string> reason) {
        // A reason comes only with a failure, so an install that ends without one shows no alert.
        if (!reason || life.expired()) return;
        platform_.statusItem.alert({.message = "The update was not installed", .informative = *reason},
                                   [](std::optional<std::size_t>) {});
    });
}

// Builds the plain text used as the About panel's credits, one fact to a line. It is put together
// on each call, so addresses, networks and devices are those of the moment.
std::string AppDelegate::aboutReport() {
    std::vector<std::string> names;
    for (const auto& device : pairing_.devices()) names.push_back(device.name);
    std::string devices;
    for (const auto& name : names) devices += (devices.empty() ? "" : ", ") + name;
    // The real logs folder, with the home folder written as "~".
    std::string logs = platform_.paths.logsFolder();
    const std::string home = platform_.paths.home();
    // The slash added to home keeps a sibling folder from matching: with home "/home/me",
    // "/home/me/logs" becomes "~/logs" while "/home/me2/logs" stays whole. The cut is made at
    // home's own length, so the slash after "~" is kept. An empty home is skipped, as "/" would
    // match every absolute path.
    if (!home.empty() && logs.starts_with(home + "/")) logs = "~" + logs.substr(home.size());

    return "Dashboard for devices: https://" + NetworkWatcher::hostName() + ":" + std::to_string(devicePort()) + "/\n" +
           "Dashboard on this computer: http://127.0.0.1:" + std::to_string(localPort()) + "/\n" +
           "Networks: " + network_->summary() + "\n" +
           "Paired devices: " + (devices.empty() ? std::string("none") : devices) + "\n" +
           (platform_.accessibility.isTrusted()
                ? std::string("Accessibility: allowed")
                : std::string("Accessibility: not allowed (Teams buttons, window lists and Desktops need it)")) +
           "\n" + "Config: " + configURL_.value_or("") + "\n" + "Logs: " + logs;
}

AboutPanel AppDelegate::aboutPanel() {
    return {.name = productName,
            .version = platform_.bundle.version().value_or("dev"),
            .build = platform_.bundle.build().value_or(""),
            .credits = aboutReport()};
}

// Shows the same details twice: in the status item's panel and as a page in the browser.
void AppDelegate::showAbout() {
    platform_.statusItem.showAbout(aboutPanel());
    showWindowPage("about");
}

void AppDelegate::showWindowPage(const std::string& name) {
    // No desktop to show it on: the opener fails and nothing more happens.
    platform_.workspace.open("http://127.0.0.1:" + std::to_string(localPort()) + "/" + name);
}

// Gives the page for a name, or null for an unknown name. The pairing page exists only while its
// window is shown and the code still runs, so an old tab that asks again after expiry or a
// finished pairing gets nothing.
std::optional<std::string> AppDelegate::windowPage(const std::string& name) {
    if (name == "about") return ScreenWindows::about(aboutPanel());
    if (name != "pairing") return std::nullopt;
    // Read once, so the expiry test and the countdown below use the same moment. The countdown is
    // cut to whole seconds: 90.7 s left shows as 90.
    const auto now = platform_.scheduler.monotonic();
    const auto& shown = pairingWindow_->shown();
    if (!shown || !pairing_.isPairing(now)) return std::nullopt;
    PairingPage page{.code = PairingWindow::codeLabel(shown->code),
                     .instructions = PairingWindow::instructions(shown->address),
                     .secondsLeft = std::chrono::duration_cast<std::chrono::seconds>(pairingBegan_ + Pairing::codeLifetime - now).count(),
                     .devicesLine = StatusMenu::devicesLine(menuState())};
    // If no square can be made from the link, the page goes out without one and still carries the
    // code and the instructions.
    if (const auto code = makeQRCode(shown->link)) {
        page.qrSize = code->size;
        // One character per module, "1" for dark: dark, light, dark gives "101". The page needs
        // qrSize to know where each row ends.
        for (bool dark : code->dark) page.qrModules += dark ? '1' : '0';
    }
    return ScreenWindows::pairing(page);
}

}  // namespace panelwick
