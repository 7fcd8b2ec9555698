// A window system whose windows a test sets, recording what was asked of it.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/WindowSystem.hpp"

namespace panelwick::test {

// Keeps a small desktop in public fields: requests change the window list, the active window and
// the desktop number, and queries read them back. Flags decide which requests succeed, and
// clearing trusted hides the windows, the focus and the desktops from queries. A change does not
// notify the listener by itself; the test calls changed() for that.
class FakeWindowSystem : public WindowSystem {
public:
    bool isTrusted() override { return trusted; }
    std::vector<DesktopWindow> windows() override { return trusted ? list : std::vector<DesktopWindow>{}; }
    std::optional<std::uint64_t> activeWindow() override {
        if (!trusted) return std::nullopt;
        return active;
    }
    bool activate(std::uint64_t window) override {
        // Recorded before the check, so a request that fails still shows in calls.
        calls.push_back("activate " + std::to_string(window));
        if (!requestsSent) return false;
        // The window manager grants it: the window is shown and takes the focus.
        for (auto& w : list)
            if (w.id == window) w.minimised = false;
        // With activationGranted false the window is still restored and the answer is still true,
        // but the focus stays where it was: a request sent is not a request granted.
        if (activationGranted) active = window;
        return true;
    }
    bool minimise(std::uint64_t window) override {
        calls.push_back("minimise " + std::to_string(window));
        if (!requestsSent) return false;
        for (auto& w : list)
            if (w.id == window) w.minimised = true;
        return true;
    }
    bool offersOverview() override { return overview; }
    bool showOverview() override {
        calls.push_back("overview");
        return overview && requestsSent;
    }
    std::optional<int> currentDesktop() override { return trusted ? desktop : std::optional<int>(); }
    int desktopCount() override { return trusted ? desktops : 0; }
    bool showDesktop(int index) override {
        calls.push_back("desktop " + std::to_string(index));
        if (!requestsSent) return false;
        desktop = index;
        return true;
    }
    Keys sendKeys(int pid, const KeyChord& chord) override {
        if (!canSendKeys()) return Keys::noKeyboard;
        auto holder = std::find_if(list.begin(), list.end(), [&](const DesktopWindow& w) { return active && w.id == *active; });
        // Keys go only to the process that owns the active window. With window 7 active and owned
        // by pid 42, pid 42 passes and pid 43 gets notFocused. The answer is also notFocused when
        // no window is active or the active id is not in the list.
        if (holder == list.end() || holder->pid != pid) return Keys::notFocused;
        if (!keysMade) return Keys::failed;
        keys.emplace_back(pid, chord);
        return Keys::sent;
    }
    bool canSendKeys() override { return trusted && keyboard; }

    // Tells the listener, as the window system does after a change.
    void changed() {
        if (onChange) onChange();
    }

    bool trusted = true, requestsSent = true, activationGranted = true, keysMade = true, keyboard = true;
    bool overview = false;  // the session has one
    std::vector<DesktopWindow> list;
    std::optional<std::uint64_t> active;
    int desktop = 0, desktops = 4;
    std::vector<std::string> calls;
    std::vector<std::pair<int, KeyChord>> keys;
};

}  // namespace panelwick::test
