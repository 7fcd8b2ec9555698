/*
 * Chooses which running instances to list and tells whether a window belongs to an app; both are
 * plain functions of their arguments.
 */
#include "core/apps/RunningAppRules.hpp"

#include <set>

#include "core/base/Text.hpp"

namespace panelwick {

std::vector<std::size_t> RunningAppRules::filter(const std::vector<AppCandidate>& candidates) {
    std::vector<std::size_t> kept;
    // The views point into the strings of candidates, which stay unchanged during the loop.
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& app = candidates[i];
        // This test comes before the insert, so that a terminated instance does not use up the id
        // of a later one that qualifies.
        if (!app.regular || app.terminated || app.bundleID.empty()) continue;
        if (!seen.insert(app.bundleID).second) continue;
        kept.push_back(i);
    }
    return kept;
}

bool RunningAppRules::classNames(std::string_view windowClass, std::string_view windowInstance,
                             std::string_view startupWMClass, std::string_view desktopID) {
    // A StartupWMClass decides alone: when it does not match, the desktop id is not tried.
    if (!startupWMClass.empty()) return windowClass == startupWMClass || windowInstance == startupWMClass;
    if (desktopID.empty()) return false;
    const std::string id = text::toLowerASCII(desktopID);
    return (!windowClass.empty() && text::toLowerASCII(windowClass) == id) ||
           (!windowInstance.empty() && text::toLowerASCII(windowInstance) == id);
}

}  // namespace panelwick
