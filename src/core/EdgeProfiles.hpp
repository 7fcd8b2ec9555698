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
    // When empty, toJSON() leaves the key out instead of writing null.
    std::optional<std::string> colour;
    // The comparison includes the colour, so a profile whose colour alone changed counts as
    // different.
    bool operator==(const EdgeProfile&) const = default;
};

namespace EdgeProfiles {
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
    static std::span<const Browser> known();
    static bool isValidSetting(std::string_view);
    static std::vector<EdgeProfile> worthShowing(std::vector<EdgeProfile>);
    // Copies the two fields that toJSON() writes for a browser; key and dataFolder stay behind.
    BrowserView view() const { return {bundleID, name}; }
};

}  // namespace panelwick
