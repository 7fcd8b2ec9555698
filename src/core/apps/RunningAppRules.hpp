// Which app a window or a process belongs to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

// An installed app as windows are matched to it.
struct WindowMatchEntry {
    std::string_view id{};            // the desktop-file id
    std::string_view startupWMClass{};  // empty when the entry names none
    std::string_view command{};       // the base name of its Exec program, empty when none
};

namespace RunningAppRules {
// The entry a window belongs to, as docks match them: the window's class or instance (a
// Wayland window's app id) against an entry's StartupWMClass exactly, else against its
// desktop id, else against its Exec program's base name, both ignoring ASCII case (window
// classes are often capitalised). The first entry in the list wins within a rule; none
// when no entry is named.
std::optional<std::size_t> windowEntry(std::string_view windowClass, std::string_view windowInstance,
                                       const std::vector<WindowMatchEntry>& entries);

// The desktop id of the systemd app scope or service a process runs in, from the text of
// its /proc/<pid>/cgroup: the unit `app[-<launcher>]-<id>-<n>.scope` or
// `app[-<launcher>]-<id>[@<n>].service` (Flatpak's `app-flatpak-<id>-<n>.scope`), with
// systemd's \xNN escapes undone. None for any other unit, or an id holding a '/'.
std::optional<std::string> scopeAppID(std::string_view cgroup);

// The base name of a command's program ("/usr/bin/foot" gives "foot"); empty for none.
std::string_view commandName(std::string_view program);
}  // namespace RunningAppRules

}  // namespace panelwick
