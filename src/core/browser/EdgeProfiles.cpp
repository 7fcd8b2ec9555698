#include "core/browser/EdgeProfiles.hpp"

#include <array>

namespace panelwick {

namespace EdgeProfiles {

bool isValidFolder(std::string_view folder) {
    if (folder.empty() || folder.size() > 64) return false;
    if (folder.front() == '.' || folder.front() == '-') return false;
    for (char c : folder) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == ' ' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace EdgeProfiles

std::span<const Browser> Browser::known() {
    static const std::array<Browser, 5> table{{
        {"edge", "com.microsoft.edgemac", "Edge", "Microsoft Edge"},
        {"chrome", "com.google.Chrome", "Chrome", "Google/Chrome"},
        {"brave", "com.brave.Browser", "Brave", "BraveSoftware/Brave-Browser"},
        {"vivaldi", "com.vivaldi.Vivaldi", "Vivaldi", "Vivaldi"},
        {"chromium", "org.chromium.Chromium", "Chromium", "Chromium"},
    }};
    return table;
}

bool Browser::isValidSetting(std::string_view setting) {
    if (setting == autoSetting || setting == noneSetting) return true;
    for (const Browser& b : known())
        if (b.key == setting) return true;
    return false;
}

std::vector<EdgeProfile> Browser::worthShowing(std::vector<EdgeProfile> profiles) {
    if (profiles.size() < 2) profiles.clear();
    return profiles;
}

}  // namespace panelwick
