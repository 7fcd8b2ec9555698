#include "agent/apps/LauncherResolver.hpp"

#include <set>

#include "core/apps/Windows.hpp"
#include "core/config/Config.hpp"

namespace panelwick {

namespace {
const CatalogueApp* locate(const std::vector<CatalogueApp>& apps, const std::string& entry) {
    if (ConfigLoader::isValidBundleID(entry)) {
        for (const auto& app : apps)
            if (app.id == entry) return &app;
    }
    for (const auto& app : apps)
        if (app.name == entry || app.id == entry) return &app;
    return nullptr;
}

// An entry's name is another package's text of any length: made safe and short as a
// window title is, so no entry can swell the state past what one message carries.
LauncherApp launcherApp(const CatalogueApp& app) { return {.bundleID = app.id, .label = AppWindows::clean(app.name)}; }
}  // namespace

LauncherResolver::LauncherResolver(AppCatalogue& catalogue) : catalogue_(catalogue) {}

LauncherResolver::Resolution LauncherResolver::resolve(const std::vector<std::string>& entries) const {
    Resolution out;
    if (entries.empty()) return out;
    const auto apps = catalogue_.apps();
    for (const auto& entry : entries) {
        if (const auto* app = locate(apps, entry)) {
            out.apps.push_back(launcherApp(*app));
        } else {
            out.missing.push_back(entry);
        }
    }
    return out;
}

std::vector<LauncherApp> LauncherResolver::installed() const {
    std::vector<LauncherApp> out;
    std::set<std::string> seen;
    for (const auto& app : catalogue_.apps()) {
        if (!ConfigLoader::isValidBundleID(app.id) || !seen.insert(app.id).second) continue;
        out.push_back(launcherApp(app));
    }
    sortByLabel(out);
    return out;
}

}  // namespace panelwick
