// Which way in to the desktop's windows a session offers, from what its environment says.
#pragma once

#include <string>
#include <string_view>

namespace panelwick {

enum class WindowBackend { x11, sway, kwin, gnome, none };

// The session as its environment variables describe it; empty when unset.
struct SessionFacts {
    std::string sessionType{};     // XDG_SESSION_TYPE
    std::string waylandDisplay{};  // WAYLAND_DISPLAY
    std::string display{};         // DISPLAY
    std::string swaySocket{};      // SWAYSOCK
    std::string currentDesktop{};  // XDG_CURRENT_DESKTOP, a colon-separated list
};

// sway whenever it names its socket; in a Wayland session KWin for KDE and the shell for
// GNOME, none for any other compositor (its X11 server sees only XWayland windows); X11
// otherwise, also with no display (never trusted then).
WindowBackend chooseWindowBackend(const SessionFacts& session);

// "X11", "sway", "KWin", "GNOME Shell", or "none".
std::string_view backendName(WindowBackend backend);

}  // namespace panelwick
