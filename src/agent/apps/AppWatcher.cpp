#include "agent/apps/AppWatcher.hpp"

#include <algorithm>

#include "core/apps/Badge.hpp"
#include "core/base/Text.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

AppWatcher::AppWatcher(Services services) : services_(std::move(services)) {}

void AppWatcher::start() {
    std::weak_ptr<int> life = life_;
    services_.apps.windowSystem().onChange = [this, life] {
        if (life.expired()) return;
        if (onChange) onChange();
        // Timers that have run are dropped before a new one is added, so the list does not grow
        // with every window change. The second look reports again after a delay, for changes that
        // had not settled at the first.
        std::erase_if(secondLooks_, [](const TimerHandle& t) { return !t.active(); });
        secondLooks_.push_back(services_.scheduler.after(secondLook, [this, life] {
            if (!life.expired() && onChange) onChange();
        }));
    };
    badgeTimer_ = services_.scheduler.every(badgeInterval, [this, life] {
        if (!life.expired()) checkBadges();
    });
    // Without this first check there would be no badges until one whole interval had passed.
    checkBadges();
}

// Takes effect at the next check; one already queued works on its own copy of the candidates.
void AppWatcher::setBadgeBundleIDs(std::vector<std::string> ids) { badgeBundleIDs_ = std::move(ids); }

std::vector<AppInfo> AppWatcher::snapshot() {
    const auto apps = services_.apps.list();
    std::vector<AppInfo> out;
    if (apps.empty()) {
        shown_.clear();
        last_ = out;
        return out;
    }
    const auto active = services_.apps.windowSystem().activeWindow();
    // The apps known by their windows alone, for the badge checks, which do not read windows.
    const auto launched = services_.apps.workspace().lastRunningApplications();
    shown_.clear();
    for (const auto& app : apps) {
        if (std::none_of(launched.begin(), launched.end(), [&](const auto& p) { return p.bundleID == app.bundleID; }))
            shown_.push_back({app.bundleID, app.name});
        const auto listed = app.listed();
        const bool hidden = !listed.empty() &&
                            std::all_of(listed.begin(), listed.end(), [](const DesktopWindow& w) { return w.minimised; });
        auto badge = badges_.find(app.bundleID);
        out.push_back({.bundleID = app.bundleID,
                       .name = app.name.empty() ? app.bundleID : app.name,
                       .frontmost = RunningApps::owns(app, active),
                       .hidden = hidden,
                       .badge = badge == badges_.end() ? std::nullopt : std::optional(badge->second)});
    }
    last_ = out;
    return out;
}

std::vector<AppInfo> AppWatcher::lastSnapshot() {
    if (!last_) return snapshot();
    return *last_;
}

void AppWatcher::checkBadges() {
    if (badgeCheckRunning_) return;
    std::vector<Candidate> candidates;
    std::vector<std::string> started;
    const auto candidate = [&](const std::string& id, const std::string& name) {
        if (std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.bundleID == id; }))
            return;
        const bool byName =
            !name.empty() && std::find(badgeBundleIDs_.begin(), badgeBundleIDs_.end(), id) != badgeBundleIDs_.end();
        candidates.push_back({id, byName ? std::optional(name) : std::nullopt});
    };
    for (const auto& app : services_.apps.listWithoutWindows()) {
        started.push_back(app.bundleID);
        candidate(app.bundleID, app.name);
    }
    // Apps known by their windows alone are as the last snapshot saw them.
    for (const auto& [id, name] : shown_) candidate(id, name);
    // An app that started or quit without a window event is pushed when the check ends.
    if (started != started_) {
        appsChanged_ = checked_;
        started_ = std::move(started);
    }
    checked_ = true;
    // The signals are heard on the main loop; the check works on a copy of what was heard.
    auto heard = services_.badges.badges();
    // Only asking the tool takes time: what was heard, no app at all or no tool to ask is
    // answered here without a turn through the queue.
    if (heard || candidates.empty() || !files::isExecutable(services_.tool)) {
        auto done = collect(candidates, heard, services_.processRunner, services_.tool);
        finish(std::move(done.first), std::move(done.second));
        return;
    }
    badgeCheckRunning_ = true;
    std::weak_ptr<int> life = life_;
    auto& processes = services_.processRunner;
    services_.queue.run(
        [candidates = std::move(candidates), heard = std::move(heard), &processes, tool = services_.tool] {
            return collect(candidates, heard, processes, tool);
        },
        [this, life](std::pair<std::map<std::string, std::string>, std::string> done) {
            if (life.expired()) return;
            finish(std::move(done.first), std::move(done.second));
        });
}

std::pair<std::map<std::string, std::string>, std::string> AppWatcher::collect(
    const std::vector<Candidate>& candidates, const std::optional<std::map<std::string, std::string>>& heard,
    ProcessRunner& processRunner, const std::string& tool) {
    std::map<std::string, std::string> result;
    if (heard) {
        for (const auto& c : candidates) {
            auto it = heard->find(c.bundleID);
            if (it != heard->end()) result[c.bundleID] = it->second;
        }
        return {std::move(result), std::string(fromLauncherEntries)};
    }
    for (const auto& c : candidates) {
        std::vector<std::string> queries{c.bundleID};
        if (c.name) queries.push_back(*c.name);
        for (const auto& query : queries) {
            auto output = lsappinfo(processRunner, tool, {"info", "-only", "StatusLabel", query});
            if (!output) return {std::move(result), std::string(fromNowhere)};
            auto badge = Badge::parse(*output);
            if (!badge) continue;
            result[c.bundleID] = std::move(*badge);
            break;
        }
    }
    // No app to ask about says nothing of the tool; on Linux it is never there.
    return {std::move(result), std::string(candidates.empty() ? fromNowhere : fromTool)};
}

void AppWatcher::finish(std::map<std::string, std::string> result, std::string how) {
    badgeCheckRunning_ = false;
    if (how != badgeSource_) {
        badgeSource_ = how;
        if (note) note("Badges: " + how);
    }
    const bool changed = appsChanged_;
    appsChanged_ = false;
    if (result == badges_ && !changed) return;
    badges_ = std::move(result);
    if (onChange) onChange();
}

std::optional<std::string> AppWatcher::lsappinfo(ProcessRunner& processRunner, const std::string& tool,
                                                 const std::vector<std::string>& arguments) {
    // Where the tool does not exist nothing is started, so no check makes a child process.
    if (!files::isExecutable(tool)) return {};
    auto result = processRunner.run({.program = tool, .arguments = arguments, .timeLimit = std::chrono::seconds(5)});
    return text::repairUTF8(result.output);
}

}  // namespace panelwick
