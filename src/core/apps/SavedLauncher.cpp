/*
 * Carries an edit of the shown launcher over to the saved list. The edit is applied to the shown
 * list, the entries that were not shown are grouped by the shown entry before them, and the result
 * is the edited list with each group put back behind its entry.
 */
#include "core/apps/SavedLauncher.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace panelwick::SavedLauncher {

Edited edit(const std::vector<std::string>& saved, const std::vector<std::string>& shown, const LauncherEdit& edit) {
    const std::set<std::string> wasShown(shown.begin(), shown.end());
    // The limit is tested on the saved list, since the shown one may be shorter and still seem to
    // have room.
    if (std::holds_alternative<LauncherEdit::Add>(edit.value) && saved.size() >= LauncherEdit::maxApps) {
        const auto notShown = std::count_if(saved.begin(), saved.end(),
                                            [&](const std::string& id) { return !wasShown.contains(id); });
        return {saved, "the saved launcher already holds " + std::to_string(saved.size()) + " apps (" +
                           std::to_string(notShown) + " of them not found on this computer)"};
    }
    const auto after = edit.apply(shown);
    const std::set<std::string> staysShown(after.begin(), after.end());

    // Entries not shown, grouped under the shown entry they follow ("" before any).
    std::map<std::string, std::vector<std::string>> followers;
    std::string anchor;
    for (const auto& id : saved) {
        if (!wasShown.contains(id)) {
            followers[anchor].push_back(id);
        } else if (staysShown.contains(id)) {
            // The anchor moves only to entries that survive the edit. With A, x, B, y saved and A,
            // B shown, removing B files both x and y under A, and the result is A, x, y.
            anchor = id;
        }
    }

    std::vector<std::string> out;
    auto emit = [&](const std::string& key) {
        auto it = followers.find(key);
        if (it == followers.end()) return;
        out.insert(out.end(), it->second.begin(), it->second.end());
        // Erasing the group means it is written once, even if its key came up again.
        followers.erase(it);
    };
    emit("");
    for (const auto& id : after) {
        out.push_back(id);
        emit(id);
    }
    return {std::move(out), std::nullopt};
}

}  // namespace panelwick::SavedLauncher
