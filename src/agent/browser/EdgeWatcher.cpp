/*
 * Keeps track of which browser is in use and which profiles it has, and brings up a window for a
 * given profile. A refresh chooses the browser, finds its Local State file and parses it again
 * only when the browser or the file's modification time changed; onChange fires when the result
 * differs. Opening works on the browser the last refresh left: it first looks for a window whose
 * title names the profile, and otherwise launches the browser with that profile's folder.
 */
#include "agent/browser/EdgeWatcher.hpp"

#include <cerrno>

#include "agent/apps/RunningApps.hpp"
#include "core/base/Text.hpp"
#include "platform/apps/AppCatalogue.hpp"
#include "platform/apps/DefaultApps.hpp"
#include "platform/runtime/Paths.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "platform/apps/Workspace.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

namespace {

constexpr std::size_t titleEnd = 48;

// The last `n` characters of a title, the whole title when it is shorter.
std::string lastCharacters(std::string_view title, std::size_t n) {
    // Repairing comes first so that the count and the cut work on valid text. With a limit of 48,
    // a title of 60 characters loses its first 12: the byte length of that prefix is where the
    // kept part starts.
    const std::string valid = text::repairUTF8(title);
    const std::size_t count = text::characterCount(valid);
    if (count <= n) return valid;
    return valid.substr(text::prefix(valid, count - n).size());
}

}  // namespace

EdgeWatcher::EdgeWatcher(Services services) : services_(services) {}

void EdgeWatcher::start() {
    refresh();
    timer_ = services_->scheduler.every(refreshInterval, [this] { refresh(); });
}

void EdgeWatcher::setSetting(std::string setting) {
    if (setting == setting_) return;
    setting_ = std::move(setting);
    // The remembered choice carries the old setting, so this refresh chooses afresh.
    refresh();
}

void EdgeWatcher::setConfigured(std::vector<EdgeProfile> profiles) {
    if (profiles == configured_) return;
    configured_ = std::move(profiles);
    if (onChange) onChange();
}

std::optional<Browser> EdgeWatcher::chosen() {
    // The app GIO opens https addresses with is the default browser, whatever the address.
    const auto defaultID = services_->defaultApps.forScheme("https");
    // Which browsers are installed changes only with the catalogue.
    const auto version = services_->catalogue ? services_->catalogue->version() : 0;
    // A version of 0, as when there is no catalogue, is neither matched here nor stored below, so
    // each call then chooses again.
    if (version != 0 && choice_ && choice_->version == version && choice_->defaultID == defaultID &&
        choice_->setting == setting_)
        return choice_->browser;
    auto& workspace = services_->workspace;
    auto browser = Browser::choose(setting_, defaultID,
                                   [&](const std::string& id) { return workspace.applicationPath(id).has_value(); });
    if (version != 0) choice_ = Choice{.version = version, .defaultID = defaultID, .setting = setting_, .browser = browser};
    return browser;
}

std::string EdgeWatcher::localState(const Browser& browser) const {
    const auto& paths = services_->paths;
    const std::string base =
        browser.flatpak ? paths.home() + "/.var/app/" + browser.bundleID + "/config" : paths.configHome();
    return base + "/" + browser.dataFolder + "/Local State";
}

void EdgeWatcher::refresh() {
    // Objects made with the protected default constructor have no services, so there is nothing to
    // ask.
    if (!services_) return;
    auto next = chosen();
    const bool same = next == browser_;
    browser_ = std::move(next);
    if (!browser_) {
        found_.clear();
        modified_.reset();
        if (!same && onChange) onChange();
        return;
    }
    const std::string path = localState(*browser_);
    const auto date = files::modifiedTime(path);
    // An equal time alone is not enough: after a change of browser the path can be another file's,
    // which must be read even when the times match.
    if (same && date == modified_) return;
    // Stored before the read, so a file that is too large is noted once per modification and not
    // at every 5-second refresh.
    modified_ = date;

    std::vector<EdgeProfile> profiles;
    // Another app's file: its size is checked before anything is parsed.
    auto bytes = files::readFile(path, {.limit = maxLocalState, .regularOnly = true});
    if (bytes.ok()) {
        profiles = EdgeProfiles::parse(bytes.data);
    } else if (bytes.error == EFBIG && note) {
        // The limit of 4 << 20 is 4194304 bytes; shifting it back by 20 prints 4.
        note("Browser: " + browser_->name + "'s Local State is larger than " + std::to_string(maxLocalState >> 20) +
             " MB, so no profiles are read from it");
    }
    // A file that could not be read gives an empty list here, so profiles found earlier are
    // dropped.
    if (same && profiles == found_) return;
    found_ = std::move(profiles);
    if (onChange) onChange();
}

EdgeWatcher::Raise EdgeWatcher::raiseWindow(const EdgeProfile& profile) {
    if (!browser_) return NotRunning{};
    auto& workspace = services_->workspace;
    WindowSystem* windows = services_->windows;
    // The browser as a dock sees it, however it was started: every window of its processes.
    std::optional<RunningApp> app;
    // Without a window system or a catalogue, only the last process listing can tell whether the
    // browser runs, and the app built from it has no windows.
    if (windows && services_->catalogue) {
        app = RunningApps(workspace, *windows, *services_->catalogue).running(browser_->bundleID);
    } else {
        for (auto& running : workspace.lastRunningApplications())
            if (running.bundleID == browser_->bundleID && !running.terminated) {
                // The initialisers run in the order written, so the id is copied before the entry
                // is moved from.
                app = RunningApp{.bundleID = running.bundleID, .instances = {std::move(running)}};
                break;
            }
    }
    if (!app) return NotRunning{};
    if (!windows || !windows->isTrusted()) {
        // Linux shows no permission prompt; the flag still keeps this path's once-per-run rule.
        askedForPermission_ = true;
        return NoPermission{};
    }
    std::size_t count = 0;
    std::vector<std::string> ends;
    for (const auto& window : app->listed()) {
        ++count;
        if (EdgeProfiles::windowTitle(window.title, profile.name)) {
            (void)windows->activate(window.id);
            if (!app->instances.empty()) (void)workspace.activate(app->instances.front());
            return Raised{};
        }
        ends.push_back(lastCharacters(window.title, titleEnd));
    }
    std::string report = "Browser: no window named '" + profile.name + "'. Window titles end:\n";
    for (std::size_t i = 0; i < ends.size(); ++i) report += (i ? "\n  \u2026" : "  \u2026") + ends[i];
    report += "\n";
    files::writeAll(services_->errorFD, report);
    return NoMatch{count};
}

std::string EdgeWatcher::open(const EdgeProfile& profile) {
    if (!services_ || !browser_) return "no browser";
    const Raise raised = raiseWindow(profile);
    if (std::holds_alternative<Raised>(raised)) return "ok (raised window)";
    std::string reason;
    if (std::holds_alternative<NotRunning>(raised)) reason = browser_->name + " was not running";
    else if (std::holds_alternative<NoPermission>(raised)) reason = "no Accessibility permission";
    else reason = "none of " + std::to_string(std::get<NoMatch>(raised).windows) + " windows named the profile";

    // The folder goes onto a command line: only a real profile folder's name passes.
    if (!EdgeProfiles::isValidFolder(profile.folder)) return "failed: not a profile folder";
    // The browser was chosen at the last refresh and may have been removed since, so its entry is
    // looked up again.
    const auto entry = services_->workspace.applicationPath(browser_->bundleID);
    if (!entry) return "failed: " + browser_->name + " is no longer installed";
    if (auto error = services_->workspace.launchCommand(*entry, {"--profile-directory=" + profile.folder}))
        return "failed: " + *error;
    return "ok (new window: " + reason + ")";
}

}  // namespace panelwick
