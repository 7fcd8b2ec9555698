#include "agent/quick/QuickControl.hpp"

#include <set>

namespace panelwick {

// Neither the Shortcuts app nor a keep-awake limit exists yet.
void QuickControl::start() {}

void QuickControl::setFocusShortcut(std::optional<std::string> name) { focusShortcut_ = std::move(name); }

bool QuickControl::focusReady() const { return false; }
bool QuickControl::awake() const { return false; }

// No power assertion can be taken, so keep-awake cannot come on.
std::string QuickControl::setAwake(bool on) {
    if (on == awake()) return "ok (already)";
    return "failed";
}

std::string QuickControl::runFocus(const std::string& shortcut) {
    if (!ShortcutNames::isValid(shortcut)) return "refused";
    return "failed: the Shortcuts tool is not available";
}

// Command-N needs keyboard events that nothing here can post.
std::string QuickControl::newItem(const NewItem&) { return "no Accessibility permission"; }

std::vector<NewItem> QuickControl::installedNewItems() {
    std::set<std::string> ids;
    for (auto& app : catalogue_.apps()) ids.insert(std::move(app.id));
    std::vector<NewItem> out;
    for (const auto& item : NewItem::all())
        if (ids.contains(item.bundleID)) out.push_back(item);
    return out;
}

}  // namespace panelwick
