// A resolved launcher entry or an installed app.
#pragma once

#include <string>
#include <vector>

namespace panelwick {

struct LauncherApp {
    std::string bundleID;
    std::string label;
    bool operator==(const LauncherApp&) const = default;
};

// Orders apps by label as a reader expects: letter case plays no part, and a letter
// with an accent sorts beside the plain one. The sort is stable, so apps with equal
// labels keep their order.
void sortByLabel(std::vector<LauncherApp>&);

}  // namespace panelwick
