/*
 * Reads the shell extension's JSON answer into a ShellState and picks the extension form for a
 * shell version. Parsing is lenient: only an answer without a window list is refused, while a bad
 * field falls back to its default and a bad window is dropped. Windows are read first and their
 * ids collected, because the focus is checked against them; the workspace count is read before the
 * current workspace, which must lie below it.
 */
#include "core/apps/windows/GnomeWindows.hpp"

#include <set>

#include "core/base/Json.hpp"
#include "core/base/Text.hpp"

namespace panelwick {

namespace {

// A missing member gives empty text, so callers need only test for empty.
std::string cleanMember(const json::Value& object, std::string_view key, std::size_t limit) {
    auto value = json::string(object, key);
    return value ? GnomeWindows::cleanText(*value, limit) : std::string();
}

ShellWindow::Kind kindOf(const json::Value& object) {
    const auto kind = json::string(object, "kind");
    if (!kind || *kind == "normal") return ShellWindow::Kind::normal;
    if (*kind == "dialog") return ShellWindow::Kind::dialog;
    // A kind this agent does not know stays out of window lists, as panels do.
    return ShellWindow::Kind::panel;
}

std::optional<ShellWindow> windowOf(const json::Value& object) {
    if (!object.is_object()) return std::nullopt;
    const auto id = json::integer(object, "id");
    // Read as signed and checked above 0, so the cast below cannot turn a negative number into a
    // huge id.
    if (!id || *id <= 0) return std::nullopt;
    ShellWindow w;
    w.id = static_cast<std::uint64_t>(*id);
    // 0x7fffffff is the largest 32-bit int; a pid outside the range stays 0 rather than being cut
    // by the cast.
    if (auto pid = json::integer(object, "pid"); pid && *pid > 0 && *pid <= 0x7fffffff) w.pid = static_cast<int>(*pid);
    w.title = cleanMember(object, "title", GnomeWindows::titleLimit);
    w.appClass = cleanMember(object, "class", GnomeWindows::nameLimit);
    w.instance = cleanMember(object, "app", GnomeWindows::nameLimit);
    // Tested after cleaning, so an app id made up only of control characters also falls back to
    // the class instance.
    if (w.instance.empty()) w.instance = cleanMember(object, "instance", GnomeWindows::nameLimit);
    w.desktopID = cleanMember(object, "desktop", GnomeWindows::nameLimit);
    w.minimised = json::boolean(object, "minimized").value_or(false);
    w.fullScreen = json::boolean(object, "fullscreen").value_or(false);
    w.kind = kindOf(object);
    // Indexes 0 to 1023 are taken; anything else leaves -1.
    if (auto workspace = json::integer(object, "workspace");
        workspace && *workspace >= 0 && *workspace < GnomeWindows::workspaceLimit)
        w.workspace = static_cast<int>(*workspace);
    return w;
}

}  // namespace

std::string GnomeWindows::cleanText(std::string_view input, std::size_t limit) {
    return text::prefix(text::printable(input), limit);
}

std::optional<ShellState> GnomeWindows::parse(std::string_view answer) {
    auto value = json::parse(answer);
    if (!value || !value->is_object()) return std::nullopt;
    const auto windows = value->find("windows");
    if (windows == value->end() || !windows->is_array()) return std::nullopt;

    ShellState state;
    if (auto version = json::integer(*value, "version"); version && *version > 0 && *version <= 0x7fffffff)
        state.version = static_cast<int>(*version);
    std::set<std::uint64_t> seen;
    for (const auto& each : *windows) {
        // Counts kept windows, not entries, so dropped ones use up none of the limit.
        if (state.windows.size() >= windowLimit) break;
        auto window = windowOf(each);
        // The first window with an id wins. Only ids that get listed enter the set, which the
        // focus check below relies on.
        if (!window || !seen.insert(window->id).second) continue;
        state.windows.push_back(std::move(*window));
    }
    if (auto count = json::integer(*value, "workspaces"); count && *count > 0 && *count <= workspaceLimit)
        state.workspaces = static_cast<int>(*count);
    // Without a usable count, workspaces is still 0 and no current workspace is accepted.
    if (auto current = json::integer(*value, "workspace"); current && *current >= 0 && *current < state.workspaces)
        state.workspace = static_cast<int>(*current);
    if (auto focus = json::integer(*value, "focus"); focus && *focus > 0 && seen.contains(static_cast<std::uint64_t>(*focus)))
        state.focus = static_cast<std::uint64_t>(*focus);
    return state;
}

std::string_view GnomeExtension::folder(Form form) { return form == Form::module ? "module" : "legacy"; }

std::optional<GnomeExtension::Form> GnomeExtension::formFor(std::string_view version) {
    constexpr std::string_view prefix = "GNOME Shell ";
    while (!version.empty() && (version.front() == ' ' || version.front() == '\t')) version.remove_prefix(1);
    if (version.starts_with(prefix)) version.remove_prefix(prefix.size());
    int major = 0;
    std::size_t digits = 0;
    // Reads four digits at most, so major cannot overflow; a fourth digit marks the version as
    // unreadable. "GNOME Shell 46.2" loses its prefix, gives 46 after two digits and stops at the
    // dot, so it takes the module form; "43.9" takes the legacy one, and "45beta" is refused for
    // the letter after the digits.
    while (digits < version.size() && digits < 4 && version[digits] >= '0' && version[digits] <= '9')
        major = major * 10 + (version[digits++] - '0');
    if (digits == 0 || digits == 4) return std::nullopt;
    // The major number ends at a dot, the end, or the end of the line.
    if (digits < version.size() && version[digits] != '.' && version[digits] != '\n' && version[digits] != ' ')
        return std::nullopt;
    if (major < 43) return std::nullopt;
    return major >= 45 ? Form::module : Form::legacy;
}

}  // namespace panelwick
