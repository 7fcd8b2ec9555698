/*
 * Matches launcher entries, by id or by name, against a catalogue list read anew for each call
 * that needs it, and turns the whole list into launcher apps.
 */
#include "agent/apps/LauncherResolver.hpp"

#include <set>

#include "core/config/Config.hpp"

namespace panelwick {

namespace {
const CatalogueApp* locate(const std::vector<CatalogueApp>& apps, const std::string& entry) {
    // An exact id anywhere in the list wins over an earlier app that merely has the entry as its
    // name.
    if (ConfigLoader::isValidBundleID(entry)) {
        for (const auto& app : apps)
            if (app.id == entry) return &app;
    }
    for (const auto& app : apps)
        if (app.name == entry || app.id == entry) return &app;
    return nullptr;
}
}  // namespace

LauncherResolver::LauncherResolver(AppCatalogue& catalogue) : catalogue_(catalogue) {}

LauncherResolver::Resolution LauncherResolver::resolve(const std::vector<std::string>& entries) const {
    Resolution out;
    if (entries.empty()) return out;
    // One copy serves the whole loop; locate() returns pointers into it, so it must outlive them.
    const auto apps = catalogue_.apps();
    for (const auto& entry : entries) {
        if (const auto* app = locate(apps, entry)) {
            out.apps.push_back({.bundleID = app->id, .label = app->name});
        } else {
            out.missing.push_back(entry);
        }
    }
    return out;
}

std::vector<LauncherApp> LauncherResolver::installed() const {
    std::vector<LauncherApp> out;
    std::set<std::string> seen;
    for (auto& app : catalogue_.apps()) {
        // When an id occurs twice, the first app in catalogue order gives the label.
        if (!ConfigLoader::isValidBundleID(app.id) || !seen.insert(app.id).second) continue;
        out.push_back({.bundleID = std::move(app.id), .label = std::move(app.name)});
    }
    sortByLabel(out);
    return out;
}

}  // namespace panelwick
