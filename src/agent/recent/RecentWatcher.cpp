#include "agent/recent/RecentWatcher.hpp"

namespace panelwick {

// No folders are searched yet.
void RecentWatcher::start() {}

void RecentWatcher::setSettings(std::optional<Config::Recent> settings) { settings_ = std::move(settings); }

std::vector<RecentFile> RecentWatcher::files() const { return {}; }

// No folder is watched, so no path lies inside one.
std::string RecentWatcher::open(const RecentFile&) { return "refused: outside OneDrive"; }

}  // namespace panelwick
