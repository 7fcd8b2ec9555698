// Browser profiles and the table of known Chromium-family browsers.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

struct EdgeProfile {
    std::string folder;
    std::string name;
    std::optional<std::string> colour;
    bool operator==(const EdgeProfile&) const = default;
};

namespace EdgeProfiles {
// A profile folder name as the browsers make them ("Default", "Profile 3"): 1 to 64
// ASCII letters, digits, spaces, "-" or "_", not starting with "." or "-". It is passed
// to the browser's command line and joined to its data folder, so nothing else passes.
bool isValidFolder(std::string_view);
}

struct BrowserView {
    std::string bundleID;
    std::string name;
    bool operator==(const BrowserView&) const = default;
};

struct Browser {
    std::string key;
    std::string bundleID;
    std::string name;
    std::string dataFolder;
    bool operator==(const Browser&) const = default;

    static constexpr std::string_view autoSetting = "auto";
    static constexpr std::string_view noneSetting = "none";
    // Edge, Chrome, Brave, Vivaldi, Chromium, in that order.
    static std::span<const Browser> known();
    // "auto", "none" or a key of `known()`, exactly (case-sensitive).
    static bool isValidSetting(std::string_view);
    // The list when it holds at least two profiles, else empty: one profile is no choice.
    static std::vector<EdgeProfile> worthShowing(std::vector<EdgeProfile>);
    BrowserView view() const { return {bundleID, name}; }
};

}  // namespace panelwick
