// Recent documents from the cloud-storage folders.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/config/Config.hpp"
#include "core/recent/RecentFiles.hpp"

namespace panelwick {

class RecentWatcher {
public:
    // No files, no settings, no search.
    RecentWatcher() = default;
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
    virtual std::vector<RecentFile> files() const;
    // Opens a file inside the watched folders; "ok", "failed" or "refused: outside OneDrive".
    virtual std::string open(const RecentFile& file);

protected:
    std::optional<Config::Recent> settings_;
};

}  // namespace panelwick
