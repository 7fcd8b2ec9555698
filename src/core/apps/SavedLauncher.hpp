// Launcher edits made on the launcher as shown, carried over to the saved list, which may
// also hold apps that were not found just now.
#pragma once

#include <string>
#include <vector>

#include "core/protocol/Protocol.hpp"

namespace panelwick::SavedLauncher {

// The saved list after `edit`, made on `shown` (the saved entries that were found, in
// order). An entry of `saved` that is not shown stays, after the shown entry it followed
// (after the nearest earlier one that stays, when that one was removed), so an app that is
// missing for a while is not lost by an edit. An add to a saved list of maxApps entries
// or more changes nothing.
std::vector<std::string> edit(const std::vector<std::string>& saved, const std::vector<std::string>& shown,
                              const LauncherEdit& edit);

}  // namespace panelwick::SavedLauncher
