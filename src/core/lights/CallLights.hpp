// The lights switched on for the call under way, so that they go off again after it, and
// only those that stayed on throughout.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace panelwick {

struct CallLights {
    // A light as the follower sees it, or a switch to make: its id and whether it is on.
    using Switch = std::pair<std::string, bool>;

    bool inCall = false;
    std::set<std::string> ours{};  // switched on by us for this call; empty outside a call
    bool operator==(const CallLights&) const = default;

    // One meeting change. At a call's start every light that is off is switched on; during
    // the call a light seen off or missing is forgotten; at its end the remembered lights
    // that are on go off. The switches keep the order of `lights`.
    std::vector<Switch> step(bool nowInCall, const std::vector<Switch>& lights);
};

}  // namespace panelwick
