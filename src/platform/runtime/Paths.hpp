// Where the agent keeps its files and where installed apps are described.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panelwick {

class Paths {
public:
    virtual ~Paths() = default;
    // The user's home folder, absolute. Never fails.
    virtual std::string home() const = 0;
    // The support folder, "<config home>/QVX-Panelwick": settings, launcher, keys,
    // the user's configuration. It may not exist yet.
    virtual std::string supportFolder() const = 0;
    // The logs folder, "<state home>/QVX-Panelwick". It may not exist yet.
    virtual std::string logsFolder() const = 0;
    // The user's config home ($XDG_CONFIG_HOME, default "~/.config"), absolute; the data
    // folders of other apps lie in it. It may not exist.
    virtual std::string configHome() const = 0;
    // The user's data home ($XDG_DATA_HOME, default "~/.local/share"), absolute; it holds the
    // desktop's recently-used list. It may not exist.
    virtual std::string dataHome() const = 0;
    // The folders of desktop entries in search order: the user's own first.
    virtual std::vector<std::string> applicationFolders() const = 0;
};

// One environment variable, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The XDG base directories from HOME and XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME
// and XDG_DATA_DIRS, read once, here. Unset, empty or relative values take the defaults.
std::unique_ptr<Paths> makeLinuxPaths(const EnvironmentLookup& env);
// The same from the process environment.
std::unique_ptr<Paths> makeLinuxPaths();

}  // namespace panelwick
