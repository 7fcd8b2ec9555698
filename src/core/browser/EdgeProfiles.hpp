// Browser profiles and the table of known Chromium-family browsers.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace panelwick {

struct EdgeProfile {
    std::string folder;
    std::string name;
    std::optional<std::string> colour;
    bool operator==(const EdgeProfile&) const = default;
};

namespace EdgeProfiles {
// The desktop id of Edge's own package.
inline constexpr std::string_view bundleID = "microsoft-edge";

// A profile folder name as the browsers make them ("Default", "Profile 3"): 1 to 64
// ASCII letters, digits, spaces, "-" or "_", not starting with "." or "-". It is passed
// to the browser's command line and joined to its data folder, so nothing else passes.
bool isValidFolder(std::string_view);

// The profiles of a "Local State" file: Default first, then "Profile <n>" by n, then the
// rest by folder name. Empty for anything unusable; never fails.
std::vector<EdgeProfile> parse(std::string_view localState);

// A JSON number (true and false count as 1 and 0) as "#rrggbb" of its low 24 bits, a
// fraction dropped; none for anything else.
std::optional<std::string> hex(const nlohmann::json* value);

// Whether a browser window's title names the profile: it ends in " - <name>", or holds
// " - <name> - Microsoft". An empty name never matches.
bool windowTitle(std::string_view title, std::string_view name);
}  // namespace EdgeProfiles

struct BrowserView {
    std::string bundleID;
    std::string name;
    bool operator==(const BrowserView&) const = default;
};

// One installed form of a supported browser: a distribution package, or its Flatpak.
struct Browser {
    std::string key;
    std::string bundleID;    // the desktop id
    std::string name;
    std::string dataFolder;  // under the config home; a Flatpak's under its own config folder
    bool flatpak = false;    // data under ~/.var/app/<bundleID>/config/
    bool operator==(const Browser&) const = default;

    static constexpr std::string_view autoSetting = "auto";
    static constexpr std::string_view noneSetting = "none";
    // Every form of Edge, Chrome, Brave, Vivaldi and Chromium, in that order; a browser's
    // package before its Flatpak.
    static std::span<const Browser> known();
    // The five setting keys, in table order.
    static std::span<const std::string_view> keys();
    // "auto", "none" or one of `keys()`, exactly (case-sensitive).
    static bool isValidSetting(std::string_view);
    // "none": none. A key: the first installed form of that browser, else none. Otherwise
    // the form whose id is the default browser's (installed or not), else the first
    // installed form in table order.
    static std::optional<Browser> choose(std::string_view setting, const std::optional<std::string>& defaultBundleID,
                                         const std::function<bool(const std::string&)>& installed);
    // The list when it holds at least two profiles, else empty: one profile is no choice.
    static std::vector<EdgeProfile> worthShowing(std::vector<EdgeProfile>);
    BrowserView view() const { return {bundleID, name}; }
};

}  // namespace panelwick
