// A resolved launcher entry or an installed app.
#pragma once

#include <string>

namespace panelwick {

struct LauncherApp {
    std::string bundleID;
    std::string label;
    bool operator==(const LauncherApp&) const = default;
};

}  // namespace panelwick
