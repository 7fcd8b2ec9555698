/*
 * Checks Shortcut names, holds the fixed new-item catalogue and maps capture kinds to and from
 * their texts. The three parts are independent of each other and change no shared state.
 */
#include "core/quick/Extras.hpp"

#include <array>

#include "core/base/RawValues.hpp"
#include "core/base/Text.hpp"

namespace panelwick::ShortcutNames {

bool isValid(std::string_view name) {
    if (text::trimSpacesAndTabs(name).empty()) return false;
    if (name.starts_with('-')) return false;
    if (name.find('\n') != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    return text::characterCount(name) <= 60;
}

bool list(std::string_view output, std::string_view name) {
    while (!output.empty()) {
        const auto end = output.find('\n');
        const auto line = output.substr(0, end);
        // Without a final line feed, end is npos: the line is then all that remains, and the
        // output is emptied so that the loop ends.
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        // The whole trimmed line must match, so "Focus" is not found in a line reading "Focus
        // mode".
        if (!line.empty() && text::trimSpacesAndTabs(line) == name) return true;
    }
    return false;
}

}  // namespace panelwick::ShortcutNames

namespace panelwick {

std::span<const NewItem> NewItem::all() {
    // Built once, on the first call; the returned span stays valid because the array is static.
    static const std::array<NewItem, 5> catalogue{{
        {"com.microsoft.Outlook", "New email"},
        {"com.microsoft.Word", "New document"},
        {"com.microsoft.Excel", "New workbook"},
        {"com.microsoft.Powerpoint", "New presentation"},
        {"com.microsoft.teams2", "New chat"},
    }};
    return catalogue;
}

std::span<const std::string_view> NewItem::linuxDesktopIDs(std::string_view bundleID) {
    // Of the five only the meeting app was ever made for Linux: its own package's entry,
    // the preview channel's, and the Flatpak form.
    static constexpr std::string_view teams[]{"teams", "teams-insiders", "com.microsoft.Teams"};
    // Every other bundle id, known or not, gets an empty span.
    if (bundleID == "com.microsoft.teams2") return teams;
    return {};
}

namespace {
constexpr RawRow<CaptureKind> captureKindRows[]{
    {CaptureKind::screen, "screen"},
    {CaptureKind::tools, "tools"},
};
constexpr RawValues captureKinds(captureKindRows);
}  // namespace

std::span<const CaptureKind> CaptureKinds::allCases() { return captureKinds.allCases(); }
std::string_view CaptureKinds::rawValue(CaptureKind kind) { return captureKinds.rawValue(kind); }
std::optional<CaptureKind> CaptureKinds::fromRaw(std::string_view text) { return captureKinds.fromRaw(text); }

}  // namespace panelwick
