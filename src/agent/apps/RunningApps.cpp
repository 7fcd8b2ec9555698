/*
 * Joins three sources into one list of apps: the workspace's running instances, the catalogue's
 * entries for names and window classes, and the window system's windows. all() builds the join;
 * list() and listWithoutWindows() filter it, and running() searches it for one live id. front(),
 * activate() and hide() work on an app taken from such a list, with its windows as they were when
 * it was read.
 */
#include "agent/apps/RunningApps.hpp"

#include <algorithm>
#include <map>

#include "core/apps/RunningAppRules.hpp"
#include "core/apps/Windows.hpp"

namespace panelwick {

std::vector<DesktopWindow> RunningApp::listed() const {
    std::vector<DesktopWindow> out;
    for (const auto& w : windows)
        if (w.kind == DesktopWindow::Kind::normal) out.push_back(w);
    return out;
}

std::vector<RunningApp> RunningApps::all(bool withWindows) const {
    std::vector<RunningApp> apps;
    auto instances = workspace_->runningApplications();
    if (instances.empty()) return apps;
    std::map<std::string, CatalogueApp> entries;
    // emplace keeps the first entry when an id occurs twice.
    for (auto& entry : catalogue_->apps()) entries.emplace(entry.id, std::move(entry));
    for (auto& instance : instances) {
        RunningApp app{.instance = std::move(instance)};
        auto entry = entries.find(app.instance.bundleID);
        if (entry != entries.end()) app.name = AppWindows::clean(entry->second.name);
        apps.push_back(std::move(app));
    }
    if (!withWindows) return apps;
    for (auto& window : windows_->windows()) {
        // apps has its final size by now, so a pointer into it stays valid.
        RunningApp* owner = nullptr;
        for (auto& app : apps) {
            // The process id decides first. A window with a pid of 0 or less matches no process
            // here and goes on to the class lookup.
            if (!app.instance.terminated && window.pid > 0 && app.instance.pid == window.pid) {
                owner = &app;
                break;
            }
        }
        // The first live instance in workspace order whose app fits the window's class takes it. A
        // window that fits none is left out of the result.
        if (!owner) {
            for (auto& app : apps) {
                if (app.instance.terminated) continue;
                auto entry = entries.find(app.instance.bundleID);
                const std::string startupClass = entry == entries.end() ? std::string() : entry->second.startupWMClass;
                if (RunningAppRules::classNames(window.appClass, window.instance, startupClass, app.instance.bundleID)) {
                    owner = &app;
                    break;
                }
            }
        }
        if (owner) owner->windows.push_back(std::move(window));
    }
    return apps;
}

std::vector<RunningApp> RunningApps::list() const { return filtered(all()); }

std::vector<RunningApp> RunningApps::listWithoutWindows() const { return filtered(all(false)); }

std::vector<RunningApp> RunningApps::filtered(std::vector<RunningApp> apps) {
    std::vector<AppCandidate> candidates;
    candidates.reserve(apps.size());
    // Candidates are pushed in the order of apps, so an index given back by the rules stands for
    // the same app in both lists.
    for (const auto& app : apps)
        candidates.push_back({.bundleID = app.instance.bundleID, .regular = true, .terminated = app.instance.terminated});
    std::vector<RunningApp> out;
    for (auto i : RunningAppRules::filter(candidates)) out.push_back(std::move(apps[i]));
    return out;
}

std::optional<RunningApp> RunningApps::running(const std::string& bundleID) const {
    for (auto& app : all())
        if (app.instance.bundleID == bundleID && !app.instance.terminated) return std::move(app);
    return std::nullopt;
}

std::optional<DesktopWindow> RunningApps::front(const RunningApp& app) {
    const auto windows = app.listed();
    if (windows.empty()) return std::nullopt;
    // Searched from the back: of windows A, B and C with C minimised, B is chosen; with all three
    // minimised, C.
    auto shown = std::find_if(windows.rbegin(), windows.rend(), [](const DesktopWindow& w) { return !w.minimised; });
    return shown != windows.rend() ? *shown : windows.back();
}

bool RunningApps::activate(const RunningApp& app) const {
    auto window = front(app);
    return window && windows_->activate(window->id);
}

bool RunningApps::hide(const RunningApp& app) const {
    if (!windows_->isTrusted()) return false;
    bool all = true;
    // The request stands left of && so that every window is still asked after one has failed; the
    // other way round, the first failure would end the requests.
    for (const auto& w : app.listed())
        if (!w.minimised) all = windows_->minimise(w.id) && all;
    return all;
}

bool RunningApps::owns(const RunningApp& app, std::optional<std::uint64_t> window) {
    if (!window) return false;
    return std::any_of(app.windows.begin(), app.windows.end(), [&](const DesktopWindow& w) { return w.id == *window; });
}

}  // namespace panelwick
