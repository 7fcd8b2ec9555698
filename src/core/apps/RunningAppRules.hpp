// Which running processes the switcher lists, and which windows belong to which app.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

// One running instance as the switcher's filter sees it.
struct AppCandidate {
    std::string bundleID{};
    bool regular = true;  // an app with a user interface of its own, not a helper
    bool terminated = false;
    bool operator==(const AppCandidate&) const = default;
};

namespace RunningAppRules {
// The positions of the instances the switcher keeps, in order: regular, not terminated,
// with an id, and the first instance of each id only.
std::vector<std::size_t> filter(const std::vector<AppCandidate>& candidates);

// Whether a window's class hint names the app: against the entry's StartupWMClass when it
// has one (exactly, class or instance part), else against its desktop id (ignoring ASCII
// case, as window classes are often capitalised).
bool classNames(std::string_view windowClass, std::string_view windowInstance, std::string_view startupWMClass,
                std::string_view desktopID);
}  // namespace RunningAppRules

}  // namespace panelwick
