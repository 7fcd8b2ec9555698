// Launcher edits made on the launcher as shown, carried over to the saved list, which may
// also hold apps that were not found just now.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/apps/LauncherEdit.hpp"

namespace panelwick::SavedLauncher {

struct Edited {
    // The list to save; the saved list unchanged when refused.
    std::vector<std::string> saved;
    // Why the edit cannot be made although the launcher as shown takes it: the saved list
    // counts apps that are not shown. None when the edit was made.
    std::optional<std::string> refusal;
    bool operator==(const Edited&) const = default;
};

// The saved list after `edit`, made on `shown` (the saved entries that were found, in
// order). An entry of `saved` that is not shown stays, after the shown entry it followed
// (after the nearest earlier one that stays, when that one was removed), so an app that is
// missing for a while is not lost by an edit. An add to a saved list of maxApps entries
// or more is refused.
[[nodiscard]] Edited edit(const std::vector<std::string>& saved, const std::vector<std::string>& shown,
                          const LauncherEdit& edit);

}  // namespace panelwick::SavedLauncher
