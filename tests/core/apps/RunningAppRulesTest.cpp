/*
 * Pins two rules over literal tables: which running processes stand for an app, and whether a
 * window's class strings belong to a desktop entry. The filter answers with indexes into its input
 * rather than copies, so the order of the candidates is part of what is checked. The class rule
 * goes row by row and prints its four strings on a mismatch.
 */
#include <gtest/gtest.h>

#include "core/apps/RunningAppRules.hpp"

namespace panelwick {
namespace {

TEST(RunningAppRules, FilterKeepsTheFirstLiveRegularInstanceOfEachApp) {
    const std::vector<AppCandidate> candidates = {
        {.bundleID = "org.gnome.Terminal", .terminated = true},
        {.bundleID = "org.mozilla.firefox"},
        {.bundleID = "org.gnome.Terminal"},
        {.bundleID = "org.mozilla.firefox"},
        {.bundleID = ""},
        {.bundleID = "org.example.Helper", .regular = false},
        {.bundleID = "org.gnome.Terminal"},
    };
    // Index 0 is terminated and so does not claim its ID, which leaves 2 as the first live
    // Terminal. 3 and 6 repeat apps already taken, 4 has no ID and 5 is not regular.
    EXPECT_EQ(RunningAppRules::filter(candidates), (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(RunningAppRules::filter({}).empty());
}

// A startupWMClass that is set may equal either the class or the instance, and the ID is not tried
// after it. Empty strings on both sides are no match.
TEST(RunningAppRules, ClassNames) {
    const struct {
        const char *windowClass, *instance, *startupWMClass, *id;
        bool names;
    } table[] = {
        {"Gnome-terminal", "gnome-terminal-server", "Gnome-terminal", "org.gnome.Terminal", true},
        {"Gnome-terminal", "gnome-terminal-server", "gnome-terminal-server", "org.gnome.Terminal", true},
        {"gnome-terminal", "x", "Gnome-terminal", "org.gnome.Terminal", false},  // StartupWMClass is exact
        {"Firefox-esr", "Navigator", "", "firefox-esr", true},                   // the id ignores case
        {"org.gnome.Terminal", "", "Other", "org.gnome.Terminal", false},         // StartupWMClass decides
        {"", "", "", "org.gnome.Terminal", false},
        {"Thing", "thing", "", "", false},
    };
    for (const auto& row : table)
        EXPECT_EQ(RunningAppRules::classNames(row.windowClass, row.instance, row.startupWMClass, row.id), row.names)
            << row.windowClass << " " << row.instance << " " << row.startupWMClass << " " << row.id;
}

}  // namespace
}  // namespace panelwick
