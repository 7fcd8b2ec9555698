// The browser whose profiles the dashboard offers, and those profiles.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "core/browser/EdgeProfiles.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

class AppCatalogue;
class DefaultApps;
class Paths;
class WindowSystem;
class Workspace;

class EdgeWatcher {
public:
    // A "Local State" file larger than this is not read.
    static constexpr std::size_t maxLocalState = 4 << 20;
    static constexpr auto refreshInterval = std::chrono::seconds(5);

    struct Services {
        Scheduler& scheduler;
        Workspace& workspace;
        DefaultApps& defaultApps;
        const Paths& paths;
        WindowSystem* windows = nullptr;  // none: no window can be read or raised
        AppCatalogue* catalogue = nullptr;  // the workspace's; none: the browser is chosen afresh each time
        int errorFD = 2;                  // where unmatched window titles are written
    };

    // Setting "auto", no browser, no profiles, no timer.
    explicit EdgeWatcher(Services services);
    virtual ~EdgeWatcher() = default;
    EdgeWatcher(const EdgeWatcher&) = delete;
    EdgeWatcher& operator=(const EdgeWatcher&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // Refreshes at once and then every 5 s.
    virtual void start();
    // The configuration's browser setting; a different one refreshes at once.
    virtual void setSetting(std::string setting);
    const std::string& setting() const { return setting_; }
    // Chooses the browser and re-reads its profiles when the browser or the file's
    // modification time changed; onChange when the browser or the profiles changed.
    virtual void refresh();
    // The configured profiles; a different list calls onChange.
    virtual void setConfigured(std::vector<EdgeProfile> profiles);
    const std::vector<EdgeProfile>& configured() const { return configured_; }
    virtual std::optional<Browser> browser() const { return browser_; }
    virtual std::vector<EdgeProfile> found() const { return found_; }
    // Raises a window of the profile or opens a new one; the outcome text.
    virtual std::string open(const EdgeProfile& profile);
    bool askedForPermission() const { return askedForPermission_; }

protected:
    // For doubles that answer everything themselves: nothing is asked of the system.
    EdgeWatcher() = default;

private:
    struct Raised {};
    struct NotRunning {};
    struct NoPermission {};
    struct NoMatch {
        std::size_t windows = 0;
    };
    using Raise = std::variant<Raised, NotRunning, NoPermission, NoMatch>;

    std::optional<Browser> chosen();
    std::string localState(const Browser& browser) const;
    Raise raiseWindow(const EdgeProfile& profile);

    std::optional<Services> services_;
    std::string setting_ = std::string(Browser::autoSetting);
    std::optional<Browser> browser_;
    std::vector<EdgeProfile> configured_;
    std::vector<EdgeProfile> found_;
    std::optional<std::chrono::nanoseconds> modified_;
    TimerHandle timer_;
    bool askedForPermission_ = false;
    // The last choice, good while the catalogue, the default browser and the setting are
    // the same.
    struct Choice {
        std::uint64_t version = 0;
        std::optional<std::string> defaultID;
        std::string setting;
        std::optional<Browser> browser;
    };
    std::optional<Choice> choice_;
};

}  // namespace panelwick
