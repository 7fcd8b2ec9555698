// The lights switched on for the call under way, so that they go off again after it.
#pragma once

#include <string>
#include <vector>

namespace panelwick {

struct CallLights {
    bool inCall = false;
    std::vector<std::string> lightIDs{};  // switched on by us for this call
    bool operator==(const CallLights&) const = default;
};

}  // namespace panelwick
