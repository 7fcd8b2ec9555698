// The running apps for the switcher, with their Dock badges.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/protocol/Protocol.hpp"

namespace panelwick {

class AppWatcher {
public:
    // Idle: no badge list, nothing observed, no timer.
    AppWatcher() = default;
    virtual ~AppWatcher() = default;
    AppWatcher(const AppWatcher&) = delete;
    AppWatcher& operator=(const AppWatcher&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // Observes launches, quits, activation and hiding, and checks the badges every 3 s.
    virtual void start();
    // The apps whose Dock badges are read.
    virtual void setBadgeBundleIDs(std::vector<std::string> ids);
    const std::vector<std::string>& badgeBundleIDs() const { return badgeBundleIDs_; }
    // The running apps of the regular kind, first instance per id, with the last badges read.
    virtual std::vector<AppInfo> snapshot();

protected:
    std::vector<std::string> badgeBundleIDs_;
};

}  // namespace panelwick
