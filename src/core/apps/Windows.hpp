// Listed windows, their dashboard form and ids, and the Desktop moves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace panelwick {

// A window as a dashboard receives it in the "windows" and "desktops" messages.
struct WindowView {
    std::string id{};
    std::string title{};
    bool minimised = false;
    bool fullScreen = false;
    std::string bundleID{};
    std::string app{};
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
    bool operator==(const AppWindow&) const = default;
    WindowView view() const { return {id, title, minimised, fullScreen, bundleID, app}; }
};

namespace AppWindows {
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
