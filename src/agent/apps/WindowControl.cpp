#include "agent/apps/WindowControl.hpp"

namespace panelwick {

// Windows are read over accessibility; without it there is nothing to list.
std::vector<AppWindow> WindowControl::list(const std::string&) {
    windows.clear();
    elements.clear();
    return windows;
}

std::vector<AppWindow> WindowControl::listAll(const std::vector<AppInfo>&) {
    windows.clear();
    elements.clear();
    return windows;
}

std::optional<RunningApplication> WindowControl::running(const std::string& bundleID) {
    for (auto& app : workspace_.runningApplications())
        if (app.bundleID == bundleID && !app.terminated) return app;
    return std::nullopt;
}

bool WindowControl::flag(const AXElement& element, const std::string& attribute) {
    return accessibility_.flag(element, attribute).value_or(false);
}

}  // namespace panelwick
