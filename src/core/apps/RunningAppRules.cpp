/*
 * Ties windows and processes to apps by comparing names and taking systemd unit names apart. A
 * window is matched against a list of entries in passes, strongest rule first. A process goes from
 * its cgroup text to a path, to the unit at the path's end, to the id inside that name. The steps
 * work on views into the caller's text, and only the unescaped id is a new string.
 */
#include "core/apps/RunningAppRules.hpp"


namespace panelwick {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters compare
// exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// systemd's unit name escaping: "\x2d" for a '-' inside a name, and so on.
std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // All four characters of an escape must be present before the digits are read; a lone
        // backslash refuses the whole name.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
        const int high = hexDigit(text[i + 2]), low = hexDigit(text[i + 3]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "\x2d" this is 2 * 16 + 13 = 45, the code of '-'.
        out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return out;
}

// The unit a cgroup path ends in: its last component.
std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The systemd cgroup path of the text: the unified hierarchy's line ("0::/..."), else the
// named systemd hierarchy of a hybrid setup.
std::optional<std::string_view> systemdPath(std::string_view cgroup) {
    std::optional<std::string_view> named;
    while (!cgroup.empty()) {
        const auto end = cgroup.find('\n');
        const auto line = cgroup.substr(0, end);
        cgroup.remove_prefix(end == std::string_view::npos ? cgroup.size() : end + 1);
        // The unified line wins at once, wherever it stands; a named line is only remembered until
        // the text ends.
        if (line.starts_with("0::")) return line.substr(3);
        const auto first = line.find(':');
        if (first != std::string_view::npos && line.substr(first + 1).starts_with("name=systemd:"))
            named = line.substr(first + 1 + std::string_view("name=systemd:").size());
    }
    return named;
}

}  // namespace

std::optional<std::size_t> RunningAppRules::windowEntry(std::string_view windowClass, std::string_view windowInstance,
                                                        const std::vector<WindowMatchEntry>& entries) {
    if (windowClass.empty() && windowInstance.empty()) return std::nullopt;
    const auto names = [&](std::string_view name, bool exact) {
        // Without this, an entry with an empty field would match any window whose class or
        // instance is empty.
        if (name.empty()) return false;
        return exact ? windowClass == name || windowInstance == name
                     : equalFolded(windowClass, name) || equalFolded(windowInstance, name);
    };
    // Each rule runs over the whole list before the next, so an exact class match on the last
    // entry beats an id match on the first.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (names(entries[i].startupWMClass, true)) return i;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (names(entries[i].id, false)) return i;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (names(entries[i].command, false)) return i;
    return std::nullopt;
}

std::optional<std::string> RunningAppRules::scopeAppID(std::string_view cgroup) {
    const auto path = systemdPath(cgroup);
    if (!path) return std::nullopt;
    std::string_view unit = lastComponent(*path);
    if (!unit.starts_with("app-")) return std::nullopt;
    unit.remove_prefix(4);
    std::vector<std::string_view> parts;
    if (unit.ends_with(".scope")) {
        unit.remove_suffix(6);
        // [<launcher>-]<id>-<n>: the number goes.
        const auto dash = unit.rfind('-');
        if (dash == std::string_view::npos || dash + 1 == unit.size()) return std::nullopt;
        unit = unit.substr(0, dash);
    } else if (unit.ends_with(".service")) {
        unit.remove_suffix(8);
        unit = unit.substr(0, unit.find('@'));
    } else {
        return std::nullopt;
    }
    // [<launcher>-]<id>: a '-' inside either is escaped, so the id is what follows the last one.
    const auto dash = unit.rfind('-');
    if (dash != std::string_view::npos) {
        // "app-flatpak-org.example.Mail-123.scope" is "flatpak-org.example.Mail" by now, with one
        // dash left, and yields "org.example.Mail".
        if (unit.find('-') != dash) return std::nullopt;  // more than a launcher in front
        unit = unit.substr(dash + 1);
    }
    auto id = unescaped(unit);
    // Tested after decoding, since "\x2f" and "\x00" only now become a slash and a NUL. Decoding
    // before the split would also turn an escaped dash into a separator.
    if (!id || id->empty() || id->find('/') != std::string::npos || id->find('\0') != std::string::npos)
        return std::nullopt;
    return id;
}

// The result points into the argument and is valid only as long as that text. A path ending in '/'
// gives an empty name.
std::string_view RunningAppRules::commandName(std::string_view program) {
    return lastComponent(program);
}

}  // namespace panelwick
