// Starting the agent when the user logs in.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace panelwick {

class Paths;

class LoginItem {
public:
    virtual ~LoginItem() = default;
    // True when the agent is registered to start at login and that is not switched off.
    // Reads one small file.
    virtual bool enabled() const = 0;
    // Registers the agent, or removes the registration; none on success, else why not, as
    // the system words it.
    virtual std::optional<std::string> enable() = 0;
    virtual std::optional<std::string> disable() = 0;
};

// An XDG autostart entry, "<config home>/autostart/com.pellamor.panelwick.desktop", that
// starts `executable` (an absolute path). It counts as enabled only while it is exactly the
// entry this agent writes: one switched off or pointing elsewhere is written anew.
std::unique_ptr<LoginItem> makeLinuxLoginItem(const Paths& paths, std::string executable);

// The entry's text for `executable`; none when the path cannot be written in one.
std::optional<std::string> autostartEntry(const std::string& executable);

}  // namespace panelwick
