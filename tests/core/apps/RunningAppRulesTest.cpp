#include <gtest/gtest.h>

#include "core/apps/RunningAppRules.hpp"

namespace panelwick {
namespace {

TEST(RunningAppRules, AWindowNamesTheEntryADockWould) {
    const std::vector<WindowMatchEntry> entries = {
        {.id = "org.gnome.Terminal", .startupWMClass = "Gnome-terminal", .command = "gnome-terminal"},
        {.id = "firefox-esr", .command = "firefox-esr"},
        {.id = "google-chrome", .command = "google-chrome-stable"},
        {.id = "org.codeberg.dnkl.foot", .command = "foot"},
        {.id = "standin", .startupWMClass = "StandinTerm", .command = "true"},
        {.id = "org.example.Thing", .command = "thing"},
        {.id = "thing", .command = "other"},
    };
    const struct {
        const char *windowClass, *instance;
        std::optional<std::size_t> entry;
    } table[] = {
        {"Gnome-terminal", "gnome-terminal-server", 0},       // StartupWMClass, the class part
        {"x", "Gnome-terminal", 0},                           // or the instance part
        {"gnome-terminal", "y", 0},                           // then the id's rule: no, the command's
        {"Firefox-esr", "Navigator", 1},                      // the id ignores case
        {"Google-chrome", "google-chrome", 2},                // the id, though Exec names another program
        {"foot", "foot", 3},                                  // Exec's base name
        {"org.codeberg.dnkl.foot", "", 3},                    // a Wayland app id
        {"StandinTerm", "standin_app.py", 4},                 // a dot-less id with StartupWMClass
        {"standinterm", "", std::nullopt},                    // StartupWMClass is exact
        {"THING", "", 6},                                     // an id beats another entry's command
        {"", "", std::nullopt},
        {"Unknown", "unknown", std::nullopt},
    };
    for (const auto& row : table)
        EXPECT_EQ(RunningAppRules::windowEntry(row.windowClass, row.instance, entries), row.entry)
            << row.windowClass << " " << row.instance;
    // The first of two entries a rule finds wins.
    EXPECT_EQ(RunningAppRules::windowEntry("a", "", {{.id = "x", .command = "a"}, {.id = "y", .command = "a"}}), 0u);
}

TEST(RunningAppRules, TheAppScopeOfAProcessNamesItsDesktopID) {
    const std::string slice = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
    const struct {
        std::string cgroup;
        std::optional<std::string> id;
    } table[] = {
        {slice + "app-gnome-org.gnome.Terminal-1234.scope\n", "org.gnome.Terminal"},
        {slice + "app-flatpak-org.gnome.Calculator-98765.scope\n", "org.gnome.Calculator"},
        {slice + "app-org.kde.konsole-4711.scope\n", "org.kde.konsole"},
        {slice + "app-gnome-google\\x2dchrome-5555.scope\n", "google-chrome"},
        {slice + "app-gnome-org.gnome.Nautilus@a1b2.service\n", "org.gnome.Nautilus"},
        {slice + "app-org.gnome.Evolution.service\n", "org.gnome.Evolution"},
        {"12:name=systemd:/user.slice/app-glib-vlc-77.scope\n0::/\n", std::nullopt},  // the unified line decides
        {"12:name=systemd:/user.slice/app-glib-vlc-77.scope\n3:cpu:/\n", "vlc"},
        {slice + "vte-spawn-1b2c.scope\n", std::nullopt},
        {slice + "app-gnome-org.gnome.Terminal-1234.slice\n", std::nullopt},
        {slice + "app-a-b-c-12.scope\n", std::nullopt},                 // more than a launcher in front
        {slice + "app-gnome-org.x-.scope\n", std::nullopt},              // no number
        {slice + "app-gnome-..\\x2fetc-1.scope\n", std::nullopt},        // a '/' escaped
        {slice + "app-gnome-bad\\x2-1.scope\n", std::nullopt},           // a cut escape
        {slice + "app-gnome--1.scope\n", std::nullopt},                  // no id
        {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : table) EXPECT_EQ(RunningAppRules::scopeAppID(row.cgroup), row.id) << row.cgroup;
}

}  // namespace
}  // namespace panelwick
