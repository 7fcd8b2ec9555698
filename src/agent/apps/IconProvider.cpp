#include "agent/apps/IconProvider.hpp"

namespace panelwick {

std::optional<std::string> IconProvider::png(const std::string& bundleID) {
    if (auto it = cache_.find(bundleID); it != cache_.end()) return it->second;
    std::optional<std::string> bytes;
    // The first instance the last listing found, terminating or not; an icon request never
    // lists the processes.
    for (const auto& app : workspace_.lastRunningApplications()) {
        if (app.bundleID != bundleID) continue;
        bytes = workspace_.icon(app.applicationPath, size);
        break;
    }
    if (!bytes) {
        auto path = workspace_.applicationPath(bundleID);
        if (!path) return std::nullopt;
        bytes = workspace_.icon(*path, size);
        if (!bytes) return std::nullopt;
    }
    cache_.emplace(bundleID, *bytes);
    return bytes;
}

}  // namespace panelwick
