/*
 * Fixes the values of a default-built Config, of Config::placeholder() and of the standard app
 * folders, and checks how actions compare. The first two look alike in ports and browser but
 * differ in nearly every flag and optional section, so a new field needs a decision for both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/Config.hpp"

namespace panelwick {
namespace {

TEST(ConfigApps, StandardFoldersAndShortNames) {
    using Folder = Config::Apps::Folder;
    // The OneDrive entry holds the word "onedrive" where the others hold a path, so code that uses
    // these folders cannot treat every value as a path.
    EXPECT_EQ(Config::Apps::standard().folders,
              (std::vector<Folder>{{"Desktop", "~/Desktop"},
                                   {"Documents", "~/Documents"},
                                   {"Downloads", "~/Downloads"},
                                   {"OneDrive", "onedrive"}}));
    std::vector<std::string> names;
    for (const auto& k : Folder::known()) names.emplace_back(k.shortName);
    EXPECT_EQ(names, (std::vector<std::string>{"desktop", "documents", "downloads", "home",
                                               "applications", "onedrive"}));
    // The index follows the order of the short names checked above: 3 is "home" and 4 is
    // "applications".
    EXPECT_EQ(Folder::known()[3].path, "~");
    EXPECT_EQ(Folder::known()[4].path, "/Applications");
}

TEST(Config, DefaultsAreThoseOfAnEmptyFile) {
    Config c;
    EXPECT_EQ(c.server, (Config::Server{8443, 8442}));
    EXPECT_FALSE(c.switcher.windows);
    EXPECT_FALSE(c.switcher.desktops);
    EXPECT_TRUE(Config::Switcher{}.windows);  // a present block starts from this
    EXPECT_EQ(c.apps, Config::Apps::standard());
    // Asserted first, because the next line reads through the optional.
    ASSERT_TRUE(c.focus);
    EXPECT_EQ(c.focus->shortcut, "Toggle Focus");
    EXPECT_EQ(c.browser, "auto");
    EXPECT_FALSE(c.launcherEditable);
    EXPECT_FALSE(c.volume);
    EXPECT_TRUE(c.lockButton && c.updates && c.system && c.settingsEditable && c.nextMeeting &&
                c.captureButtons && c.keepAwake && c.newItems);
    EXPECT_FALSE(c.media || c.recent || c.meeting || c.lights);
}

// The placeholder cannot be built by default construction alone, since that turns on flags,
// folders and focus.
TEST(Config, ThePlaceholderHasTheStandardPortsAndNothingElse) {
    const Config c = Config::placeholder();
    EXPECT_EQ(c.server, (Config::Server{8443, 8442}));
    EXPECT_EQ(c.browser, "auto");
    // Every list empty.
    EXPECT_TRUE(c.switcher.hide.empty() && c.switcher.badges.empty());
    EXPECT_TRUE(c.pinned.empty());
    EXPECT_TRUE(c.launcher.empty());
    EXPECT_TRUE(c.edge.profiles.empty());
    // Every flag false, including those an empty file turns on.
    EXPECT_FALSE(c.switcher.windows || c.switcher.desktops);
    EXPECT_FALSE(c.launcherEditable || c.lockButton || c.updates || c.system || c.settingsEditable || c.volume ||
                 c.nextMeeting || c.captureButtons || c.keepAwake || c.newItems);
    // Every optional section absent, including those on by default.
    EXPECT_FALSE(c.media || c.recent || c.meeting || c.apps || c.lights || c.focus);
    // Repeated calls give equal values; nothing carries over from one call to the next.
    EXPECT_EQ(Config::placeholder(), c);
}

TEST(Action, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(Action::app("a.b"), Action::app("a.b"));
    EXPECT_NE(Action::app("a.b"), Action::app("a.c"));
    EXPECT_NE(Action::media(MediaCommand::next), Action::media(MediaCommand::previous));
    // The same word in two different cases must not compare equal, so the kind of action takes
    // part in the comparison.
    EXPECT_NE(Action::media(MediaCommand::next), Action::app("next"));
    EXPECT_EQ(Action::meeting(MeetingCommand::hand), Action::meeting(MeetingCommand::hand));
}

}  // namespace
}  // namespace panelwick
