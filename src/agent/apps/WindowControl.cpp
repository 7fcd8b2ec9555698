/*
 * Lists the windows of running apps and later raises one of them by its id. Each listing clears
 * and refills two shared members: the windows handed out and the map from window id to element.
 * Raising looks the id up in that map, so a window from an older listing may no longer be found.
 * It also reads the app's windows anew, because they may have closed in between.
 */
#include "agent/apps/WindowControl.hpp"

#include <algorithm>

namespace panelwick {

namespace {
std::vector<WindowItem> items(const std::vector<WindowControl::Record>& records) {
    std::vector<WindowItem> out;
    out.reserve(records.size());
    for (const auto& r : records) out.push_back(r.item);
    return out;
}
}  // namespace

std::optional<RunningApp> WindowControl::running(const std::string& bundleID) { return apps_.running(bundleID); }

std::vector<WindowControl::Record> WindowControl::describe(const std::string& bundleID) {
    if (!apps_.windowSystem().isTrusted()) return {};
    auto app = running(bundleID);
    return app ? records(*app, apps_.windowSystem().activeWindow()) : std::vector<Record>{};
}

// Without an active window the comparison with each id is false, so no record is marked active.
std::vector<WindowControl::Record> WindowControl::records(const RunningApp& app, std::optional<std::uint64_t> active) {
    std::vector<Record> out;
    for (const auto& w : app.listed())
        out.push_back({.element = AXElement{w.id},
                       .item = {.title = w.title,
                                .minimised = w.minimised,
                                .fullScreen = w.fullScreen,
                                .active = active == w.id}});
    return out;
}

std::vector<AppWindow> WindowControl::list(const std::string& bundleID) {
    windows.clear();
    // remember only adds entries, so without this the elements of an earlier listing would stay in
    // the map.
    elements.clear();
    const auto records = describe(bundleID);
    windows = AppWindows::list(bundleID, "", items(records));
    remember(bundleID, records, windows);
    return windows;
}

std::vector<AppWindow> WindowControl::listAll(const std::vector<AppInfo>& apps) {
    windows.clear();
    elements.clear();
    // One look at the windows for all the apps.
    std::vector<RunningApp> running;
    std::optional<std::uint64_t> active;
    if (apps_.windowSystem().isTrusted()) {
        running = apps_.list(RunningApps::Processes::kept);
        active = apps_.windowSystem().activeWindow();
    }
    std::vector<std::vector<Record>> described;
    std::vector<AppWindowGroup> groups;
    for (const auto& app : apps) {
        auto it = std::find_if(running.begin(), running.end(), [&](const RunningApp& r) { return r.bundleID == app.bundleID; });
        // An app that is not running still gets an empty entry, which keeps described[i] in step
        // with apps[i] for the loop that remembers the elements.
        described.push_back(it == running.end() ? std::vector<Record>{} : records(*it, active));
        groups.push_back({.bundleID = app.bundleID, .name = app.name, .windows = items(described.back())});
    }
    windows = AppWindows::all(groups);
    for (std::size_t i = 0; i < apps.size(); ++i) remember(apps[i].bundleID, described[i], windows);
    return windows;
}

void WindowControl::remember(const std::string& bundleID, const std::vector<Record>& records,
                             const std::vector<AppWindow>& listed) {
    std::map<std::string, std::int64_t> seen;
    for (const auto& record : records) {
        const auto title = AppWindows::clean(record.item.title);
        if (title.empty()) continue;
        // Windows with equal titles are told apart by a count from 0 in record order: two called
        // Inbox get ids made with 0 and 1. The count rises even for a window the listing left out,
        // so later duplicates keep their own number.
        const auto id = AppWindows::id(bundleID, title, seen[title]++);
        if (std::any_of(listed.begin(), listed.end(), [&](const AppWindow& w) { return w.id == id; }))
            elements[id] = record.element;
    }
}

std::string WindowControl::raise(const AppWindow& window) {
    const auto element = elements.find(window.id);
    const auto app = running(window.bundleID);
    if (element == elements.end() || !app) return "window gone";
    // The listed window must still be there, and still the app's own.
    if (!RunningApps::owns(*app, element->second.handle)) return "window gone";
    // Activation restores a minimised window, shows its Desktop and brings the app forward.
    return apps_.windowSystem().activate(element->second.handle) ? "ok" : "failed";
}

}  // namespace panelwick
