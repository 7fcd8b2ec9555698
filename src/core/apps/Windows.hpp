// Listed windows, their dashboard form and ids, and the Desktop moves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

// A window as a dashboard receives it in the "windows" and "desktops" messages.
struct WindowView {
    std::string id{};
    std::string title{};
    bool minimised = false;
    bool fullScreen = false;
    std::string bundleID{};
    std::string app{};
    std::optional<bool> active{};  // true for the window that has the focus, else absent
    bool operator==(const WindowView&) const = default;
};

// A listed window: the id stands for it until the next listing.
struct AppWindow {
    std::string id{};  // 16 lower-case hex characters
    std::string bundleID{};
    std::string title{};
    bool minimised = false;
    bool fullScreen = false;
    std::string app{};  // empty in the list of a single app
    bool active = false;
    bool operator==(const AppWindow&) const = default;
    WindowView view() const {
        return {id, title, minimised, fullScreen, bundleID, app, active ? std::optional<bool>(true) : std::nullopt};
    }
};

// One window as read from the window system, before cleaning.
struct WindowItem {
    std::string title{};
    bool minimised = false;
    bool fullScreen = false;
    bool active = false;  // has the focus
    bool operator==(const WindowItem&) const = default;
};

// One app's windows for the all-apps list.
struct AppWindowGroup {
    std::string bundleID{};
    std::string name{};
    std::vector<WindowItem> windows{};
};

namespace AppWindows {
inline constexpr std::size_t limit = 24;        // most windows listed for one app
inline constexpr std::size_t titleLength = 90;  // longest title kept whole
inline constexpr std::size_t allLimit = 60;     // most windows in the all-apps list

// Another app's text made safe to show: control characters (below 32, and 127) removed,
// white space trimmed, at most 90 characters (a longer one ends in "…").
std::string clean(std::string_view text);
// The app's windows with clean, non-empty titles, at most 24; repeated titles are numbered
// by their ordinal, which the id includes.
std::vector<AppWindow> list(std::string_view bundleID, std::string_view app, const std::vector<WindowItem>& windows);
// The same with no app name and every window not full screen.
std::vector<AppWindow> list(std::string_view bundleID, const std::vector<std::pair<std::string, bool>>& windows);
// Every group's list, full-screen windows first (stable), at most 60.
std::vector<AppWindow> all(const std::vector<AppWindowGroup>& groups);
// First 8 bytes of SHA-256 over "<bundle id>\n<title>\n<ordinal>" as hex: stable across
// listings of the same windows in the same order.
std::string id(std::string_view bundleID, std::string_view title, std::int64_t ordinal);
}  // namespace AppWindows

enum class DesktopMove { left, right, overview };

namespace DesktopMoves {
std::span<const DesktopMove> allCases();
std::string_view rawValue(DesktopMove);
std::optional<DesktopMove> fromRaw(std::string_view);
}  // namespace DesktopMoves

}  // namespace panelwick
