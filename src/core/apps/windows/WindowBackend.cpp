#include "core/apps/windows/WindowBackend.hpp"

namespace panelwick {

namespace {

bool namesDesktop(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto entry = list.substr(0, colon);
        if (entry.size() == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) {
                const char a = entry[i] >= 'a' && entry[i] <= 'z' ? static_cast<char>(entry[i] - 32) : entry[i];
                same = a == name[i];
            }
            if (same) return true;
        }
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

WindowBackend chooseWindowBackend(const SessionFacts& session) {
    if (!session.swaySocket.empty()) return WindowBackend::sway;
    const bool wayland = session.sessionType == "wayland" || (session.sessionType.empty() && !session.waylandDisplay.empty());
    if (!wayland) return WindowBackend::x11;
    if (namesDesktop(session.currentDesktop, "KDE")) return WindowBackend::kwin;
    if (namesDesktop(session.currentDesktop, "GNOME")) return WindowBackend::gnome;
    return WindowBackend::none;
}

std::string_view backendName(WindowBackend backend) {
    switch (backend) {
        case WindowBackend::x11: return "X11";
        case WindowBackend::sway: return "sway";
        case WindowBackend::kwin: return "KWin";
        case WindowBackend::gnome: return "GNOME Shell";
        case WindowBackend::none: break;
    }
    return "none";
}

}  // namespace panelwick
