// The counts apps show on their dock icons, as docks and task bars read them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace asio {
class io_context;
}

namespace panelwick {

class LauncherBadges {
public:
    virtual ~LauncherBadges() = default;
    // The latest visible badge of every app that announced one, by desktop id, cut to 8
    // characters and cleaned of control characters; none when there is nowhere to hear
    // them (no session bus). Answers at once from what was heard; main thread only.
    virtual std::optional<std::map<std::string, std::string>> badges() = 0;
};

// The launcher-entry signals (com.canonical.Unity.LauncherEntry Update) on the session bus,
// heard on `context`, which the main thread runs and which must outlive the service. An
// app's badge is forgotten when the connection that announced it leaves the bus.
std::unique_ptr<LauncherBadges> makeLinuxLauncherBadges(asio::io_context& context);

}  // namespace panelwick
