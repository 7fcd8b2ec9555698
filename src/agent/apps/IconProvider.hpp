// App icons for the dashboard: 128 x 128 PNGs by bundle identifier, made once per process.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/apps/Workspace.hpp"

namespace panelwick {

class IconProvider {
public:
    static constexpr int size = 128;

    explicit IconProvider(Workspace& workspace) : workspace_(workspace) {}

    // The app's icon, from its first running instance, else from its installed entry; none
    // when neither gives one. Kept for the rest of the process once made; failures are not
    // kept, so the next request tries again. Main thread only.
    std::optional<std::string> png(const std::string& bundleID);

private:
    Workspace& workspace_;
    std::map<std::string, std::string> cache_;
};

}  // namespace panelwick
