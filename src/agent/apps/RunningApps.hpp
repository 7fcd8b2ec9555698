// The running apps as a dock shows them: the processes a desktop entry launched, each with
// the windows that belong to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/apps/AppCatalogue.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "platform/apps/Workspace.hpp"

namespace panelwick {

struct RunningApp {
    RunningApplication instance{};
    std::string name{};                  // the entry's name, cleaned; empty when it has none
    std::vector<DesktopWindow> windows{};  // every window it owns, in the window system's order

    // Its windows that lists show: no floating panels or dialogs.
    std::vector<DesktopWindow> listed() const;
};

// Holds only references, so each controller keeps its own copy. Main thread only.
class RunningApps {
public:
    RunningApps(Workspace& workspace, WindowSystem& windows, AppCatalogue& catalogue)
        : workspace_(&workspace), windows_(&windows), catalogue_(&catalogue) {}

    // The switcher's apps in the workspace's order: the first live instance of each app.
    // A window belongs to the instance whose process made it, else to the first instance of
    // the app its class names.
    std::vector<RunningApp> list() const;
    // The same apps with no windows, without asking the window system: for what needs only
    // which apps run (the badge check).
    std::vector<RunningApp> listWithoutWindows() const;
    // The first instance of that id that has not terminated, with its windows.
    std::optional<RunningApp> running(const std::string& bundleID) const;
    // The window that stands for the app when it comes forward: its last listed window
    // that is not minimised, else its last one; none without a listed window.
    static std::optional<DesktopWindow> front(const RunningApp& app);
    // Makes the front window active. False without a listed window or when it could not
    // be asked.
    bool activate(const RunningApp& app) const;
    // Minimises every listed window; true also when there is none to minimise, false when
    // windows cannot be driven or a request could not be sent.
    bool hide(const RunningApp& app) const;
    // Whether the window is one of the app's own (panels and dialogs too).
    static bool owns(const RunningApp& app, std::optional<std::uint64_t> window);

    WindowSystem& windowSystem() const { return *windows_; }
    Workspace& workspace() const { return *workspace_; }

private:
    std::vector<RunningApp> all(bool withWindows = true) const;
    static std::vector<RunningApp> filtered(std::vector<RunningApp> apps);

    Workspace* workspace_;
    WindowSystem* windows_;
    AppCatalogue* catalogue_;
};

}  // namespace panelwick
