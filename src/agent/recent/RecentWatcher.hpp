// Recent documents from the OneDrive folders.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/Config.hpp"
#include "core/recent/RecentFiles.hpp"
#include "platform/recent/DocumentSearch.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

class DefaultApps;
class Paths;
class Workspace;

class RecentWatcher {
public:
    static constexpr std::size_t maxResults = 5000;
    static constexpr auto checkInterval = std::chrono::seconds(60);
    static constexpr auto renewal = std::chrono::seconds(21600);

    struct Services {
        Scheduler& scheduler;
        DocumentSearch& search;
        DefaultApps& defaultApps;
        Workspace& workspace;
        const Paths& paths;
    };

    // No files, no settings, no search.
    explicit RecentWatcher(Services services);
    virtual ~RecentWatcher() = default;
    RecentWatcher(const RecentWatcher&) = delete;
    RecentWatcher& operator=(const RecentWatcher&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // Checks every 60 s and starts the search at once.
    virtual void start();
    // None while recent documents are off; a change restarts the search.
    virtual void setSettings(std::optional<Config::Recent> settings);
    const std::optional<Config::Recent>& settings() const { return settings_; }
    virtual std::vector<RecentFile> files() const { return files_; }
    // Opens a file inside the watched folders; "ok", "failed" or "refused: outside OneDrive".
    virtual std::string open(const RecentFile& file);
    const std::vector<std::string>& roots() const { return roots_; }

    // The folders directly in the home folder whose names begin with "OneDrive", which the
    // Linux OneDrive clients sync into, in ascending name order.
    static std::vector<std::string> oneDriveFolders(const std::string& home);

protected:
    // For doubles that answer everything themselves: nothing is asked of the system.
    RecentWatcher() = default;

private:
    void restart();
    void stop();
    void read(std::vector<RecentCandidate> candidates);
    void set(std::vector<RecentFile> files);
    void report(const std::string& text);
    void tick();
    std::optional<std::string> app(const std::string& kind);

    std::optional<Services> services_;
    std::vector<RecentFile> files_;
    std::optional<Config::Recent> settings_;
    std::unique_ptr<DocumentSearch::Running> query_;
    std::vector<std::string> roots_;
    TimerHandle timer_;
    std::optional<Scheduler::MonotonicTime> started_;
    std::string reported_;
    std::map<std::string, std::optional<std::string>> apps_;
};

}  // namespace panelwick
