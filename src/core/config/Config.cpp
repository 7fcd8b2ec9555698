/*
 * Holds the fixed data behind the configuration types: the media command words, the short folder
 * names, the standard folders and the values that stand before a file is read. The folder tables
 * are static, so what is returned from them stays valid for later use.
 */
#include "core/config/Config.hpp"

#include <array>

#include "core/base/RawValues.hpp"

namespace panelwick {

namespace MediaCommands {

namespace {
constexpr RawRow<MediaCommand> rows[]{
    {MediaCommand::playPause, "play_pause"},
    {MediaCommand::next, "next"},
    {MediaCommand::previous, "previous"},
};
constexpr RawValues table(rows);
}  // namespace

std::span<const MediaCommand> allCases() { return table.allCases(); }
std::string_view rawValue(MediaCommand command) { return table.rawValue(command); }
std::optional<MediaCommand> fromRaw(std::string_view word) { return table.fromRaw(word); }

}  // namespace MediaCommands

// readFolder lower-cases the user's word and compares it exactly, so short names must be lower
// case. It also capitalises their first letter for the label, so they must be non-empty ASCII.
std::span<const Config::Apps::Folder::Known> Config::Apps::Folder::known() {
    static constexpr std::array<Known, 6> table{{
        {"desktop", "~/Desktop"},
        {"documents", "~/Documents"},
        {"downloads", "~/Downloads"},
        {"home", "~"},
        {"applications", "/Applications"},
        {"onedrive", "onedrive"},
    }};
    return table;
}

const Config::Apps& Config::Apps::standard() {
    static const Apps apps{.folders = {
                               {.label = "Desktop", .path = "~/Desktop"},
                               {.label = "Documents", .path = "~/Documents"},
                               {.label = "Downloads", .path = "~/Downloads"},
                               {.label = "OneDrive", .path = "onedrive"},
                           }};
    return apps;
}

Config Config::placeholder() {
    // A fresh Config describes an empty file and has apps, focus and several flags on, so those
    // are switched off one by one. A new field that defaults to on needs a line here too; pinned
    // and launcher already start empty.
    Config c;
    c.server = {.port = 8443, .localPort = 8442};
    c.switcher = {.hide = {}, .badges = {}, .windows = false, .desktops = false};
    c.launcherEditable = false;
    c.lockButton = false;
    c.updates = false;
    c.system = false;
    c.settingsEditable = false;
    c.media.reset();
    c.edge = {};
    c.volume = false;
    c.recent.reset();
    c.meeting.reset();
    c.apps.reset();
    c.lights.reset();
    c.browser = std::string(Browser::autoSetting);
    c.nextMeeting = false;
    c.focus.reset();
    c.captureButtons = false;
    c.keepAwake = false;
    c.newItems = false;
    return c;
}

}  // namespace panelwick
