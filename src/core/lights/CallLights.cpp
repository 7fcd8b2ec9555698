/*
 * Compares the previous call state with the new one and returns the switches to make at a call's
 * start or end.
 */
#include "core/lights/CallLights.hpp"

namespace panelwick {

std::vector<CallLights::Switch> CallLights::step(bool nowInCall, const std::vector<Switch>& lights) {
    std::vector<Switch> switches;
    if (!inCall && nowInCall) {
        for (const auto& [id, on] : lights) {
            if (on) continue;
            ours.insert(id);
            switches.emplace_back(id, true);
        }
    } else if (inCall && nowInCall) {
        // A light seen off once is out of the set for the rest of the call, even if it comes on
        // again.
        std::set<std::string> still;
        for (const auto& [id, on] : lights)
            if (on && ours.contains(id)) still.insert(id);
        ours = std::move(still);
    } else if (inCall && !nowInCall) {
        for (const auto& [id, on] : lights)
            if (on && ours.contains(id)) switches.emplace_back(id, false);
        ours.clear();
    }
    inCall = nowInCall;
    return switches;
}

}  // namespace panelwick
