// Freedesktop desktop entries: the few keys the installed-apps list needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

struct DesktopEntry {
    std::string type;  // "Application", "Link", "Directory", ...
    std::string name;  // the unlocalised Name, escapes decoded
    bool noDisplay = false;
    bool hidden = false;
    std::string icon{};  // the unlocalised Icon: a theme icon's name or an absolute path
    std::string exec{};  // the Exec line, string escapes decoded
    std::string startupWMClass{};  // the window class the app's windows carry, when the entry names it

    // Total: never throws. None when the text has no [Desktop Entry] group. Only the
    // first such group counts, and the first of a repeated key.
    static std::optional<DesktopEntry> parse(std::string_view text);

    // The desktop-file id of a file's path relative to its applications folder:
    // "kde/konsole.desktop" is "kde-konsole". None unless it ends in ".desktop".
    static std::optional<std::string> idFor(std::string_view relativePath);

    // The program and arguments of an Exec line, its quoting undone and every field code
    // (%f, %U, %i, ...) left out, "%%" read as "%". None for an unterminated quote or when no
    // program is left.
    static std::optional<std::vector<std::string>> commandArguments(std::string_view exec);

    // An app that menus show: an Application with a name, neither NoDisplay nor Hidden.
    bool isListedApp() const { return type == "Application" && !name.empty() && !noDisplay && !hidden; }

    bool operator==(const DesktopEntry&) const = default;
};

}  // namespace panelwick
