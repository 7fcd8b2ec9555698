// Window lists of the running apps, and what raising one of them needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/apps/RunningApps.hpp"
#include "core/apps/Windows.hpp"
#include "core/protocol/Protocol.hpp"
#include "platform/windows/Accessibility.hpp"

namespace panelwick {

class WindowControl {
public:
    // One window as read: the window system's id stands for the Mac's element.
    struct Record {
        AXElement element;
        WindowItem item;
    };

    // No windows, no elements.
    explicit WindowControl(RunningApps apps) : apps_(apps) {}
    virtual ~WindowControl() = default;
    WindowControl(const WindowControl&) = delete;
    WindowControl& operator=(const WindowControl&) = delete;

    // The last listing, and each listed window's element by window id. Emptied by the
    // caller whenever the lock state changes.
    std::vector<AppWindow> windows;
    std::map<std::string, AXElement> elements;

    // That app's windows (at most 24); empty when windows cannot be read or it is not
    // running. Replaces the listing.
    virtual std::vector<AppWindow> list(const std::string& bundleID);
    // The windows of all those apps, full-screen ones first, at most 60. Replaces the listing.
    virtual std::vector<AppWindow> listAll(const std::vector<AppInfo>& apps);
    // The first running instance with that id that has not terminated.
    virtual std::optional<RunningApp> running(const std::string& bundleID);
    // The app's windows other than floating panels and dialogs; empty when windows cannot
    // be read or it is not running.
    std::vector<Record> describe(const std::string& bundleID);
    // The app's windows other than floating panels and dialogs; the one with that id is
    // marked active.
    static std::vector<Record> records(const RunningApp& app, std::optional<std::uint64_t> active);
    // Adds the elements of the listed windows that these records stand for.
    void remember(const std::string& bundleID, const std::vector<Record>& records, const std::vector<AppWindow>& listed);
    // Brings a listed window to the front: the window system restores it when minimised,
    // shows its Desktop and makes it active. "ok", "failed" when that could not be asked,
    // "window gone" when the window, its element or its app is no longer there.
    std::string raise(const AppWindow& window);

protected:
    RunningApps apps_;
};

}  // namespace panelwick
