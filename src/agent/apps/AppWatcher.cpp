#include "agent/apps/AppWatcher.hpp"

namespace panelwick {

// Nothing to observe until running apps can be listed.
void AppWatcher::start() {}

void AppWatcher::setBadgeBundleIDs(std::vector<std::string> ids) { badgeBundleIDs_ = std::move(ids); }

std::vector<AppInfo> AppWatcher::snapshot() { return {}; }

}  // namespace panelwick
