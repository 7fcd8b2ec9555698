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

std::string WindowControl::raise(const AppWindow& window) {
    const auto element = elements.find(window.id);
    const auto app = running(window.bundleID);
    if (element == elements.end() || !app) return "window gone";
    if (flag(element->second, "AXMinimized")) accessibility_.setFlag(element->second, "AXMinimized", false);
    const bool raised = accessibility_.perform(element->second, "AXRaise");
    accessibility_.setFlag(element->second, "AXMain", true);
    workspace_.activate(*app);
    return raised ? "ok" : "failed";
}

}  // namespace panelwick
