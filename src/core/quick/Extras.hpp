// Quick actions: new items, screen captures, which quick buttons show, and the rules
// for Shortcut names shared by the configuration and the quick controls.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace panelwick {

namespace ShortcutNames {
// A name the Shortcuts tool may be asked to run: not blank once spaces and tabs are
// trimmed, at most 60 characters as written, not starting with "-" (it would read as
// an option), and free of line feeds and NUL characters.
bool isValid(std::string_view name);
// Whether the tool's list output has a line that, trimmed of spaces and tabs, is the name.
bool list(std::string_view output, std::string_view name);
}  // namespace ShortcutNames

// A new-item button: make a new item in the app with that bundle id.
struct NewItem {
    std::string bundleID{};
    std::string label{};
    bool operator==(const NewItem&) const = default;
    // The fixed catalogue, in the order the dashboard shows it.
    static std::span<const NewItem> all();
    // The desktop ids under which the catalogue app of that bundle id is installed on Linux,
    // most likely first; empty for an app that has no Linux form.
    static std::span<const std::string_view> linuxDesktopIDs(std::string_view bundleID);
    // The key the app takes for a new item: Control-N, as Command-N is on the Mac.
    static constexpr std::string_view newKey = "n";
};

enum class CaptureKind { screen, tools };

namespace CaptureKinds {
std::span<const CaptureKind> allCases();
std::string_view rawValue(CaptureKind);
std::optional<CaptureKind> fromRaw(std::string_view);
}  // namespace CaptureKinds

// Which quick buttons show; an absent flag means the button is not offered.
struct QuickView {
    std::optional<bool> focus{};
    std::optional<bool> capture{};
    std::optional<bool> awake{};  // the keep-awake state when offered
    bool operator==(const QuickView&) const = default;
    bool isEmpty() const { return !focus && !capture && !awake; }
};

}  // namespace panelwick
