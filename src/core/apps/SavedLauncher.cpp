#include "core/apps/SavedLauncher.hpp"

#include <map>
#include <set>

namespace panelwick::SavedLauncher {

std::vector<std::string> edit(const std::vector<std::string>& saved, const std::vector<std::string>& shown,
                              const LauncherEdit& edit) {
    if (std::holds_alternative<LauncherEdit::Add>(edit.value) && saved.size() >= LauncherEdit::maxApps) return saved;
    const auto after = edit.apply(shown);
    const std::set<std::string> wasShown(shown.begin(), shown.end());
    const std::set<std::string> staysShown(after.begin(), after.end());

    // Entries not shown, grouped under the shown entry they follow ("" before any).
    std::map<std::string, std::vector<std::string>> followers;
    std::string anchor;
    for (const auto& id : saved) {
        if (!wasShown.contains(id)) {
            followers[anchor].push_back(id);
        } else if (staysShown.contains(id)) {
            anchor = id;
        }
    }

    std::vector<std::string> out;
    auto emit = [&](const std::string& key) {
        auto it = followers.find(key);
        if (it == followers.end()) return;
        out.insert(out.end(), it->second.begin(), it->second.end());
        followers.erase(it);
    };
    emit("");
    for (const auto& id : after) {
        out.push_back(id);
        emit(id);
    }
    return out;
}

}  // namespace panelwick::SavedLauncher
