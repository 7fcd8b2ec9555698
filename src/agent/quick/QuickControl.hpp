// The quick actions: the Focus shortcut, keep-awake and the new-item buttons.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/quick/Extras.hpp"
#include "platform/AppCatalogue.hpp"

namespace panelwick {

class QuickControl {
public:
    // No shortcut, not ready, not awake.
    explicit QuickControl(AppCatalogue& catalogue) : catalogue_(catalogue) {}
    virtual ~QuickControl() = default;
    QuickControl(const QuickControl&) = delete;
    QuickControl& operator=(const QuickControl&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // Re-checks the Focus shortcut and the keep-awake limit every 60 s; checks at once.
    virtual void start();
    // Looked up again when it changes.
    virtual void setFocusShortcut(std::optional<std::string> name);
    const std::optional<std::string>& focusShortcut() const { return focusShortcut_; }
    // The Focus shortcut exists; keep-awake is on.
    virtual bool focusReady() const;
    virtual bool awake() const;
    // "ok (already)", "ok" or "failed"; calls onChange on a change.
    virtual std::string setAwake(bool on);
    // Starts the shortcut without waiting: "refused" for an invalid name, "ok", "failed: <why>".
    virtual std::string runFocus(const std::string& shortcut);
    // Makes a new item in the app: "ok (Command-N)", "ok (starting the app, then
    // Command-N)", "no Accessibility permission" or "not installed".
    virtual std::string newItem(const NewItem& item);
    // The catalogue's new items whose app is installed, in catalogue order.
    virtual std::vector<NewItem> installedNewItems();

protected:
    AppCatalogue& catalogue_;
    std::optional<std::string> focusShortcut_;
};

}  // namespace panelwick
