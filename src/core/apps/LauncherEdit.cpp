/*
 * Carries out one launcher edit on its own copy of the list and returns the result; a request that
 * is neither add, remove nor move returns it unchanged.
 */
#include "core/apps/LauncherEdit.hpp"

#include <algorithm>

namespace panelwick {

std::vector<std::string> LauncherEdit::apply(std::vector<std::string> launcher) const {
    if (const auto* add = std::get_if<Add>(&value)) {
        if (std::find(launcher.begin(), launcher.end(), add->bundleID) == launcher.end() &&
            launcher.size() < maxApps)
            launcher.push_back(add->bundleID);
    } else if (const auto* remove = std::get_if<Remove>(&value)) {
        std::erase(launcher, remove->bundleID);
    } else if (const auto* move = std::get_if<Move>(&value)) {
        auto found = std::find(launcher.begin(), launcher.end(), move->bundleID);
        if (found != launcher.end()) {
            std::string entry = std::move(*found);
            launcher.erase(found);
            auto left = static_cast<std::int64_t>(launcher.size());
            // The target counts positions after the removal: moving A to 2 in [A, B, C] leaves [B,
            // C], and inserting at 2 gives [B, C, A].
            auto at = std::clamp<std::int64_t>(move->to, 0, left);
            launcher.insert(launcher.begin() + at, std::move(entry));
        }
    }
    return launcher;
}

}  // namespace panelwick
