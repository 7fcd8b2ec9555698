// Opens, hides and quits whole apps, and opens the configured folders.
#pragma once

#include <optional>
#include <string>

#include "agent/apps/RunningApps.hpp"
#include "core/config/Config.hpp"
#include "core/protocol/Dispatcher.hpp"
#include "platform/runtime/Paths.hpp"
#include "platform/apps/Workspace.hpp"

namespace panelwick {

class ActionRunner {
public:
    ActionRunner(RunningApps apps, const Paths& paths) : apps_(apps), workspace_(apps.workspace()), paths_(paths) {}

    // A pinned app button or the activate, hide and quit verbs; "ok", "not installed",
    // "not running", "failed", or "not handled here" for every other command. Main thread.
    std::string perform(const Command& command);
    // Opens the folder in the file manager: "ok", "failed", "no OneDrive folder" or
    // "not a folder". Main thread.
    std::string open(const Config::Apps::Folder& folder);

private:
    std::string openApp(const std::string& bundleID);

    RunningApps apps_;
    Workspace& workspace_;
    const Paths& paths_;
};

}  // namespace panelwick
