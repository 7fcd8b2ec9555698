/*
 * Supplies the configuration's built-in values: the table of short folder names, the folder list
 * that Config takes as its default for `apps`, and the configuration that holds before a file is
 * read.
 */
#include "core/config/Config.hpp"

#include <array>

namespace panelwick {

std::span<const Config::Apps::Folder::Known> Config::Apps::Folder::known() {
    // Static, because the returned span points into the table and must outlive the call.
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
    // Starts from the defaults of an empty file, where many flags are true, so those are turned
    // off by hand below; a new field that defaults to on needs a line here too.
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
