// The browser whose profiles the dashboard offers, and those profiles.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/browser/EdgeProfiles.hpp"

namespace panelwick {

class EdgeWatcher {
public:
    // Setting "auto", no browser, no profiles, no timer.
    EdgeWatcher() = default;
    virtual ~EdgeWatcher() = default;
    EdgeWatcher(const EdgeWatcher&) = delete;
    EdgeWatcher& operator=(const EdgeWatcher&) = delete;

    std::function<void()> onChange;

    // Refreshes at once and then every 5 s.
    virtual void start();
    // The configuration's browser setting; the caller refreshes when it changes.
    virtual void setSetting(std::string setting);
    const std::string& setting() const { return setting_; }
    // Chooses the browser and re-reads its profiles; onChange when either changed.
    virtual void refresh();
    // The configured profiles; a different list calls onChange.
    virtual void setConfigured(std::vector<EdgeProfile> profiles);
    const std::vector<EdgeProfile>& configured() const { return configured_; }
    virtual std::optional<Browser> browser() const;
    virtual std::vector<EdgeProfile> found() const;
    // Raises a window of the profile or opens a new one; the outcome text.
    virtual std::string open(const EdgeProfile& profile);

protected:
    std::string setting_ = std::string(Browser::autoSetting);
    std::vector<EdgeProfile> configured_;
};

}  // namespace panelwick
