// Turns launcher entries (app names or identifiers) into installed apps.
#pragma once

#include <string>
#include <vector>

#include "core/apps/LauncherApp.hpp"
#include "platform/apps/AppCatalogue.hpp"

namespace panelwick {

class LauncherResolver {
public:
    explicit LauncherResolver(AppCatalogue&);

    struct Resolution {
        std::vector<LauncherApp> apps;     // in entry order, duplicates kept
        std::vector<std::string> missing;  // the entries not found, in entry order
        bool operator==(const Resolution&) const = default;
    };
    // An entry that is a bundle identifier finds the app with that id; otherwise the
    // first app in search order whose name or id equals it. Labels are the entries' names
    // made clean and short (AppWindows::clean). Never fails.
    Resolution resolve(const std::vector<std::string>& entries) const;

    // Every installed app whose id is a bundle identifier, once, sorted by label.
    std::vector<LauncherApp> installed() const;

private:
    AppCatalogue& catalogue_;
};

}  // namespace panelwick
