// The running apps as a dock shows them: every window matched to an installed app, and the
// processes a desktop entry launched, each app with every window of its processes.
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
    std::string bundleID{};
    std::string applicationPath{};         // its entry's file
    std::string name{};                    // the entry's name, cleaned; empty when it has none
    std::vector<RunningApplication> instances{};  // its live processes, oldest first
    std::vector<DesktopWindow> windows{};  // every window it owns, in the window system's order

    // Its windows that lists show: no floating panels or dialogs.
    std::vector<DesktopWindow> listed() const;
};

// Holds only references, so each controller keeps its own copy. Main thread only.
class RunningApps {
public:
    RunningApps(Workspace& workspace, WindowSystem& windows, AppCatalogue& catalogue)
        : workspace_(&workspace), windows_(&windows), catalogue_(&catalogue) {}

    // Whether the processes are listed again or taken as the last listing left them.
    enum class Processes { listed, kept };

    // The switcher's apps, oldest first, each id once. A window belongs to the app whose
    // process made it, else to the app the window system names for it, else to the one its
    // class names (see RunningAppRules::windowEntry), and makes its process one of that app's.
    std::vector<RunningApp> list(Processes processes = Processes::listed) const { return all(processes, true); }
    // The apps the processes alone show, without asking the window system: for what needs
    // only which apps run (the badge check).
    std::vector<RunningApp> listWithoutWindows() const { return all(Processes::listed, false); }
    // That app with its windows. A tap's look, so by default the processes are not listed
    // again: what it needs are the windows, read now.
    std::optional<RunningApp> running(const std::string& bundleID, Processes processes = Processes::kept) const;
    // The window that stands for the app when it comes forward: its last listed window
    // that is not minimised, else its last one; none without a listed window.
    static std::optional<DesktopWindow> front(const RunningApp& app);
    // Makes the front window active. False without a listed window or when it could not
    // be asked.
    bool activate(const RunningApp& app) const;
    // Minimises every listed window; true also when there is none to minimise, false when
    // windows cannot be driven or a request could not be sent.
    bool hide(const RunningApp& app) const;
    // Asks every process of the app to quit; false when none was asked.
    bool quit(const RunningApp& app) const;
    // Whether the window is one of the app's own (panels and dialogs too).
    static bool owns(const RunningApp& app, std::optional<std::uint64_t> window);

    WindowSystem& windowSystem() const { return *windows_; }
    Workspace& workspace() const { return *workspace_; }

private:
    std::vector<RunningApp> all(Processes processes, bool withWindows) const;

    Workspace* workspace_;
    WindowSystem* windows_;
    AppCatalogue* catalogue_;
};

}  // namespace panelwick
