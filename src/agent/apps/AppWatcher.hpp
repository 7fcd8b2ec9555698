// The running apps for the switcher, with their Dock badges.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/apps/RunningApps.hpp"
#include "core/protocol/Protocol.hpp"
#include "platform/apps/LauncherBadges.hpp"
#include "platform/runtime/ProcessRunner.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "platform/runtime/WorkerPool.hpp"

namespace panelwick {

class AppWatcher {
public:
    static constexpr std::chrono::seconds badgeInterval{3};
    static constexpr std::chrono::milliseconds secondLook{300};
    // What "Badges: " is followed by in the note, by where the badges came from.
    static constexpr std::string_view fromLauncherEntries = "read from the session bus's launcher entries";
    static constexpr std::string_view fromTool =
        "read from lsappinfo (the launcher entries could not be read: there is no session bus)";
    // Linux has no lsappinfo: without the bus there is nothing to read badges from.
    static constexpr std::string_view fromNowhere =
        "none (the launcher entries on the session bus could not be read: there is no session bus)";

    struct Services {
        Scheduler& scheduler;
        WorkQueue& queue;  // the shared utility queue
        RunningApps apps;
        LauncherBadges& badges;
        ProcessRunner& processRunner;
        std::string tool = "/usr/bin/lsappinfo";
    };

    // No badge list, no badges, nothing observed, no timer.
    explicit AppWatcher(Services services);
    virtual ~AppWatcher() = default;
    AppWatcher(const AppWatcher&) = delete;
    AppWatcher& operator=(const AppWatcher&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // Observes window changes (launches, quits, activation, hiding: two onChange calls,
    // 0.3 s apart, for each), checks the badges every 3 s and once at once; a check that
    // finds an app started or quit calls onChange. Called once.
    virtual void start();
    // The apps whose badges are also looked up by name; taken at the next check.
    virtual void setBadgeBundleIDs(std::vector<std::string> ids);
    const std::vector<std::string>& badgeBundleIDs() const { return badgeBundleIDs_; }
    // The running apps of the regular kind, first instance per id, with the last badges read.
    virtual std::vector<AppInfo> snapshot();
    // What the last snapshot gave, without reading the running apps again (taken once when
    // there was none yet).
    virtual std::vector<AppInfo> lastSnapshot();

    const std::map<std::string, std::string>& badges() const { return badges_; }
    bool badgeCheckRunning() const { return badgeCheckRunning_; }
    const std::string& badgeSource() const { return badgeSource_; }

    // One badge check; skipped while one runs.
    void checkBadges();

protected:
    struct Candidate {
        std::string bundleID;
        std::optional<std::string> name;
    };
    void finish(std::map<std::string, std::string> result, std::string how);
    // The tool's output; none when it is not there.
    static std::optional<std::string> lsappinfo(ProcessRunner& processRunner, const std::string& tool,
                                                const std::vector<std::string>& arguments);
    static std::pair<std::map<std::string, std::string>, std::string> collect(
        const std::vector<Candidate>& candidates, const std::optional<std::map<std::string, std::string>>& heard,
        ProcessRunner& processRunner, const std::string& tool);

    Services services_;
    std::vector<std::string> badgeBundleIDs_;
    std::map<std::string, std::string> badges_;
    std::optional<std::vector<AppInfo>> last_;
    TimerHandle badgeTimer_;
    std::vector<TimerHandle> secondLooks_;
    bool badgeCheckRunning_ = false;
    std::string badgeSource_;
    std::vector<std::pair<std::string, std::string>> shown_;  // the last snapshot's apps: id, name
    std::vector<std::string> started_;  // the apps the last check's processes showed
    bool checked_ = false;
    bool appsChanged_ = false;  // since the last check's end
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace panelwick
