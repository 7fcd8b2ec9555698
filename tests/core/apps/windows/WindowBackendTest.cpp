/*
 * Checks which window backend is chosen from the facts of a session: its type, displays, desktop
 * name and sway socket. Each case fills in only the facts that matter and leaves the rest empty.
 */
#include "core/apps/windows/WindowBackend.hpp"

#include <gtest/gtest.h>

namespace panelwick::test {
namespace {

TEST(WindowBackend, TheSessionChoosesTheWayIn) {
    struct Case {
        SessionFacts session;
        WindowBackend expected;
    };
    // On Wayland a sway socket selects sway even if an X display is set as well, since Xwayland
    // provides one there too. Desktop names are compared without regard to case and per entry of
    // the colon-separated list, so ubuntu:GNOME matches. An unknown Wayland desktop gives none and
    // does not fall back to X11.
    const Case cases[] = {
        {{.sessionType = "x11", .display = ":0"}, WindowBackend::x11},
        {{.display = ":0"}, WindowBackend::x11},
        {{}, WindowBackend::x11},  // no display: X11 that is never trusted
        {{.sessionType = "wayland", .waylandDisplay = "wayland-1", .display = ":0", .swaySocket = "/run/user/1000/sway-ipc.sock"},
         WindowBackend::sway},
        {{.waylandDisplay = "wayland-1", .swaySocket = "/s"}, WindowBackend::sway},
        {{.sessionType = "wayland", .display = ":1", .currentDesktop = "KDE"}, WindowBackend::kwin},
        {{.waylandDisplay = "wayland-0", .currentDesktop = "kde"}, WindowBackend::kwin},
        {{.sessionType = "wayland", .display = ":0", .currentDesktop = "ubuntu:GNOME"}, WindowBackend::gnome},
        {{.sessionType = "wayland", .currentDesktop = "GNOME-Classic:GNOME"}, WindowBackend::gnome},
        // A name that only contains another's is not it.
        {{.sessionType = "wayland", .currentDesktop = "GNOME-Flashback"}, WindowBackend::none},
        {{.sessionType = "wayland", .display = ":0", .currentDesktop = "Hyprland"}, WindowBackend::none},
        {{.sessionType = "wayland"}, WindowBackend::none},
        // The session type wins over a leftover WAYLAND_DISPLAY.
        {{.sessionType = "x11", .waylandDisplay = "wayland-0", .display = ":0", .currentDesktop = "KDE"}, WindowBackend::x11},
    };
    // The values are printed with bars between them, so an empty one still shows in a failure.
    for (const auto& c : cases)
        EXPECT_EQ(chooseWindowBackend(c.session), c.expected)
            << c.session.sessionType << "|" << c.session.waylandDisplay << "|" << c.session.currentDesktop;
}

}  // namespace
}  // namespace panelwick::test
