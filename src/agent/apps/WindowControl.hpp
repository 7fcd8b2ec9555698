// Window lists of the running apps, and what raising one of them needs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/Protocol.hpp"
#include "core/apps/Windows.hpp"
#include "platform/Accessibility.hpp"
#include "platform/Workspace.hpp"

namespace panelwick {

class WindowControl {
public:
    // No windows, no elements.
    WindowControl(Accessibility& accessibility, Workspace& workspace)
        : accessibility_(accessibility), workspace_(workspace) {}
    virtual ~WindowControl() = default;
    WindowControl(const WindowControl&) = delete;
    WindowControl& operator=(const WindowControl&) = delete;

    // The last listing, and each listed window's element by window id. Emptied by the
    // caller whenever the lock state changes.
    std::vector<AppWindow> windows;
    std::map<std::string, AXElement> elements;

    // That app's windows (at most 24); empty without the permission or when it is not
    // running. Replaces the listing.
    virtual std::vector<AppWindow> list(const std::string& bundleID);
    // The windows of all those apps, non-minimised first, at most 60. Replaces the listing.
    virtual std::vector<AppWindow> listAll(const std::vector<AppInfo>& apps);
    // The first running instance with that id that has not terminated.
    virtual std::optional<RunningApplication> running(const std::string& bundleID);
    // A boolean attribute of the element; false when missing or not a boolean.
    virtual bool flag(const AXElement& element, const std::string& attribute);
    // Brings a listed window to the front: restores it when minimised, raises it, makes it
    // the app's main window and activates the app. "ok", "failed" when the raise was not
    // done, "window gone" when its element or its app is no longer there.
    std::string raise(const AppWindow& window);

protected:
    Accessibility& accessibility_;
    Workspace& workspace_;
};

}  // namespace panelwick
