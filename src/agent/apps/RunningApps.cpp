/*
 * Builds the list of running apps by joining three sources: processes, desktop windows and the
 * catalogue of installed apps. Processes are gathered first, then each window goes to the app
 * owning its process, or else to the installed app it can be matched with. The joined apps come
 * out oldest first. The other methods work on such an app: they pick the window to bring forward,
 * minimise its windows or end its processes.
 */
#include "agent/apps/RunningApps.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/apps/RunningAppRules.hpp"
#include "core/apps/Windows.hpp"

namespace panelwick {

std::vector<DesktopWindow> RunningApp::listed() const {
    std::vector<DesktopWindow> out;
    for (const auto& w : windows)
        if (w.kind == DesktopWindow::Kind::normal) out.push_back(w);
    return out;
}

namespace {

// The apps as they are gathered: each id once, each process in one app.
class Gathering {
public:
    explicit Gathering(std::vector<CatalogueApp> entries) : entries_(std::move(entries)) {
        // emplace keeps the first entry when an id occurs twice, so the earlier catalogue entry
        // wins.
        for (std::size_t i = 0; i < entries_.size(); ++i) entryByID_.emplace(entries_[i].id, i);
    }

    // The app of that id, made on first use; named by its entry when it is installed.
    RunningApp& app(const std::string& id, const std::string& applicationPath) {
        if (auto it = appByID_.find(id); it != appByID_.end()) return apps_[it->second];
        // The size before the append is the new app's position. Positions are stored because apps_
        // may move its elements as it grows; for the same reason a reference returned here holds
        // only until the next app is made.
        appByID_.emplace(id, apps_.size());
        auto& made = apps_.emplace_back(RunningApp{.bundleID = id, .applicationPath = applicationPath});
        if (auto entry = entryByID_.find(id); entry != entryByID_.end())
            made.name = AppWindows::clean(entries_[entry->second].name);
        return made;
    }

    void add(RunningApp& app, RunningApplication instance) {
        // The app must have come from app(), since at() throws for an id that was never
        // registered.
        processes_.emplace(instance.pid, appByID_.at(app.bundleID));
        app.instances.push_back(std::move(instance));
    }

    RunningApp* ownerOf(int pid) {
        // A pid of zero or less names no process, so such a window is left to be matched by its
        // entry.
        auto it = pid > 0 ? processes_.find(pid) : processes_.end();
        return it == processes_.end() ? nullptr : &apps_[it->second];
    }

    // The installed app the window system names for the window, else the one its class
    // names; none when neither is installed.
    const CatalogueApp* named(const DesktopWindow& window) {
        if (!window.desktopID.empty())
            if (auto it = entryByID_.find(window.desktopID); it != entryByID_.end()) return &entries_[it->second];
        // Filled on the first window that needs it, in the order of entries_, so the index the
        // rules return fits both lists.
        if (matching_.empty())
            for (const auto& e : entries_)
                matching_.push_back({.id = e.id, .startupWMClass = e.startupWMClass, .command = e.command});
        auto i = RunningAppRules::windowEntry(window.appClass, window.instance, matching_);
        return i ? &entries_[*i] : nullptr;
    }

    // Oldest first: by the start of each app's first process; apps known by their windows
    // alone come last.
    std::vector<RunningApp> done() && {
        for (auto& app : apps_)
            std::stable_sort(app.instances.begin(), app.instances.end(), [](const auto& a, const auto& b) {
                return a.started != b.started ? a.started < b.started : a.pid < b.pid;
            });
        const auto key = [](const RunningApp& app) {
            // The leading true sorts after every false. Apps whose first processes started at 50
            // and 20, plus one with windows only, come out as 20, 50, windows only.
            if (app.instances.empty()) return std::tuple{true, std::uint64_t{0}, 0};
            return std::tuple{false, app.instances.front().started, app.instances.front().pid};
        };
        std::stable_sort(apps_.begin(), apps_.end(),
                         [&](const RunningApp& a, const RunningApp& b) { return key(a) < key(b); });
        return std::move(apps_);
    }

private:
    std::vector<CatalogueApp> entries_;
    std::map<std::string, std::size_t> entryByID_;
    std::vector<WindowMatchEntry> matching_;
    std::vector<RunningApp> apps_;
    std::map<std::string, std::size_t> appByID_;
    std::map<int, std::size_t> processes_;  // pid -> its app
};

}  // namespace

std::vector<RunningApp> RunningApps::all(Processes processes, bool withWindows) const {
    auto instances =
        processes == Processes::listed ? workspace_->runningApplications() : workspace_->lastRunningApplications();
    auto windows = withWindows ? windows_->windows() : std::vector<DesktopWindow>{};
    // With nothing running the catalogue is not read at all.
    if (instances.empty() && windows.empty()) return {};
    Gathering gathering(catalogue_->apps());
    for (auto& instance : instances) {
        // The first listing of a pid keeps it; a later one with the same pid is dropped, so no
        // process counts for two apps.
        if (instance.terminated || instance.bundleID.empty() || gathering.ownerOf(instance.pid)) continue;
        auto& app = gathering.app(instance.bundleID, instance.applicationPath);
        gathering.add(app, std::move(instance));
    }
    for (auto& window : windows) {
        RunningApp* owner = gathering.ownerOf(window.pid);
        if (!owner) {
            const auto* entry = gathering.named(window);
            // A window that leads to no installed app is left out of the list.
            if (!entry) continue;
            owner = &gathering.app(entry->id, entry->file);
            // The window's process is the app's too, however it was started.
            if (auto process = workspace_->process(window.pid); process && !process->terminated) {
                // The process takes on the id and path of the app its window led to. Once added,
                // it owns its pid, so further windows of that process find the app directly, and
                // quit() reaches it.
                process->bundleID = owner->bundleID;
                process->applicationPath = owner->applicationPath;
                gathering.add(*owner, std::move(*process));
            }
        }
        owner->windows.push_back(std::move(window));
    }
    return std::move(gathering).done();
}

std::optional<RunningApp> RunningApps::running(const std::string& bundleID, Processes processes) const {
    for (auto& app : all(processes, true))
        if (app.bundleID == bundleID) return std::move(app);
    return std::nullopt;
}

std::optional<DesktopWindow> RunningApps::front(const RunningApp& app) {
    const auto windows = app.listed();
    if (windows.empty()) return std::nullopt;
    // Searches from the back for the last window that is not minimised. With A open and B and C
    // minimised after it, A is chosen; with all three minimised, C is.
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
    // minimise() stands before "&& all" so that one failure does not keep the remaining windows
    // from being tried. With no window left to minimise the result is true.
    for (const auto& w : app.listed())
        if (!w.minimised) all = windows_->minimise(w.id) && all;
    return all;
}

bool RunningApps::quit(const RunningApp& app) const {
    bool any = false;
    // terminate() comes first in the expression, so every instance is asked even after one
    // succeeded. One success is enough for true; an app without instances gives false.
    for (const auto& instance : app.instances) any = workspace_->terminate(instance) || any;
    return any;
}

bool RunningApps::owns(const RunningApp& app, std::optional<std::uint64_t> window) {
    if (!window) return false;
    return std::any_of(app.windows.begin(), app.windows.end(), [&](const DesktopWindow& w) { return w.id == *window; });
}

}  // namespace panelwick
