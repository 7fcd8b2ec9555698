// What the agent's GNOME Shell extension answers about the shell's windows, and which of its
// forms a shell loads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

struct ShellWindow {
    enum class Kind { normal, panel, dialog };

    std::uint64_t id = 0;     // the shell's own window id, never 0
    int pid = 0;              // 0 when not known
    std::string title{};      // cleaned text, see GnomeWindows::cleanText
    std::string appClass{};   // the window's class (a Wayland window's app id)
    std::string instance{};   // the app id the app itself names, else the class instance
    std::string desktopID{};  // the desktop-file id of the shell's app for it, empty when it has none
    bool minimised = false;
    bool fullScreen = false;
    Kind kind = Kind::normal;
    int workspace = -1;       // -1: on every workspace, or not known
    bool operator==(const ShellWindow&) const = default;
};

struct ShellState {
    int version = 0;                       // the extension's own version
    std::vector<ShellWindow> windows{};    // oldest first, each id once
    std::optional<std::uint64_t> focus{};  // a listed window, or none
    std::optional<int> workspace{};        // below `workspaces`, or none
    int workspaces = 0;
    bool operator==(const ShellState&) const = default;
};

namespace GnomeWindows {
inline constexpr std::size_t titleLimit = 512;  // characters of a title kept
inline constexpr std::size_t nameLimit = 256;   // characters of a class or app id kept
inline constexpr std::size_t windowLimit = 4096;
inline constexpr int workspaceLimit = 1024;

// Text from another app as it may enter: invalid UTF-8 repaired, control characters
// (below 32, and 127) removed, at most `limit` characters.
std::string cleanText(std::string_view text, std::size_t limit);

// The extension's List answer (JSON text); none when it is not an object with a window
// list. Windows without a usable id are left out, as are repeats of an id and those past
// the limit; every other field falls back to its default when missing or of a wrong type.
std::optional<ShellState> parse(std::string_view answer);
}  // namespace GnomeWindows

namespace GnomeExtension {
inline constexpr std::string_view uuid = "windows@panelwick.pellamor.com";
// The files of either form, in the form's folder of the installed layout.
inline constexpr std::array<std::string_view, 2> files{"metadata.json", "extension.js"};
// Written beside them: the programs the extension answers, one path a line (the agent's own).
inline constexpr std::string_view callersFile = "agent";

// GNOME Shell 45 and later load extensions as ES modules; 43 and 44 the older form.
enum class Form { legacy, module };
std::string_view folder(Form form);  // "legacy" or "module"

// The form for a shell version as the shell names it ("43.9", "45.beta", or the output of
// `gnome-shell --version`, "GNOME Shell 46.2"); none for an unreadable version or one
// older than 43, which neither form serves.
std::optional<Form> formFor(std::string_view version);
}  // namespace GnomeExtension

}  // namespace panelwick
