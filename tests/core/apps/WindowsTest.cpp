/*
 * Checks how an app's raw windows become the listed ones: titles are cleaned, blank ones dropped,
 * and ids hashed from bundle id, title and ordinal. The per-app lists are then joined into one,
 * with full-screen windows in front, and both steps have a cap. The names of the desktop moves are
 * checked here as well.
 */
#include <gtest/gtest.h>

#include "core/apps/Windows.hpp"

namespace panelwick {

TEST(AppWindows, IdHashesBundleTitleAndOrdinal) {
    // The fixed digests pin the hash and the way its input is put together; a change to either
    // would give known windows new ids. The ordinal alone separates two windows of one app with
    // the same title.
    EXPECT_EQ(AppWindows::id("com.apple.Safari", "Inbox", 0), "3b65ef49ef4dead0");
    EXPECT_EQ(AppWindows::id("com.apple.Safari", "Inbox", 1), "7c1415180691775b");
    // The line feeds keep the parts apart: moving text across them changes the id.
    EXPECT_NE(AppWindows::id("com.apple.Safari", "Inbox", 0),
              AppWindows::id("com.apple.Safari\nInbox", "", 0));
}

TEST(AppWindow, ViewCopiesEveryField) {
    AppWindow window{.id = "0123456789abcdef",
                     .bundleID = "com.apple.Safari",
                     .title = "Inbox",
                     .minimised = true,
                     .fullScreen = false,
                     .app = "Safari"};
    EXPECT_EQ(window.view(), (WindowView{.id = "0123456789abcdef",
                                         .title = "Inbox",
                                         .minimised = true,
                                         .fullScreen = false,
                                         .bundleID = "com.apple.Safari",
                                         .app = "Safari"}));
    // Only the active window carries the flag; the others leave it out.
    window.active = true;
    // The view's flag is optional: true is carried over, but false becomes nullopt and not a
    // stored false.
    EXPECT_EQ(window.view().active, std::optional<bool>(true));
    window.active = false;
    EXPECT_EQ(window.view().active, std::nullopt);
}

TEST(AppWindows, ListKeepsTheActiveMarkOnItsWindow) {
    // "Big" is full screen and moves to the front, which pushes "Two" from the second place to the
    // third. The mark must travel with the window, not stay at its old index.
    const auto listed = AppWindows::all({{.bundleID = "a", .name = "A", .windows = {{.title = "One"}, {.title = "Two", .active = true}}},
                                         {.bundleID = "b", .name = "B", .windows = {{.title = "Big", .fullScreen = true}}}});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_FALSE(listed[0].active);
    EXPECT_FALSE(listed[1].active);
    EXPECT_TRUE(listed[2].active);
    EXPECT_EQ(listed[2].title, "Two");
}

TEST(DesktopMoves, TextsAreTheNames) {
    // Going through allCases means a move added to that list is checked for a matching name
    // without a change here.
    for (DesktopMove move : DesktopMoves::allCases())
        EXPECT_EQ(DesktopMoves::fromRaw(DesktopMoves::rawValue(move)), move);
    EXPECT_EQ(DesktopMoves::rawValue(DesktopMove::overview), "overview");
    // Names match exactly, so a capital letter or a trailing space is enough to refuse one.
    for (std::string_view text : {"", "Left", "up", "overview "})
        EXPECT_EQ(DesktopMoves::fromRaw(text), std::nullopt) << text;
}

}  // namespace panelwick

namespace panelwick {
namespace {

std::string repeated(std::string_view piece, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

TEST(AppWindows, Clean) {
    // Ninety characters is the longest title kept whole. With one more, 89 stay and the ellipsis
    // takes the last place, so the result is again 90 characters.
    const std::string ninety = repeated("x", 90);
    const struct {
        std::string in, out;
    } table[] = {
        {"  Inbox\t", "Inbox"},
        {"In\x01" "box\x7f", "Inbox"},
        {"line\nbreak", "linebreak"},             // a forged second line is joined, not kept
        {"C1\xC2\x85stays", "C1\xC2\x85stays"},  // U+0085 is not below 32
        {"\xE2\x80\x83 spaced \xC2\xA0", "spaced"},
        {"\x01\x02  \t", ""},
        {ninety, ninety},
        {ninety + "y", repeated("x", 89) + "\xE2\x80\xA6"},
        {repeated("a\xCC\x88", 91), repeated("a\xCC\x88", 89) + "\xE2\x80\xA6"},  // characters, not bytes
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& row : table) EXPECT_EQ(AppWindows::clean(row.in), row.out) << row.in;
}

TEST(AppWindows, ListNumbersRepeatedCleanTitlesAndSkipsEmptyOnes) {
    // " ~ " and "~\t" differ only until they are cleaned, so the ordinal has to be counted on the
    // clean title: they become "~" with 0 and 1. The line feed in the app name is dropped in the
    // same way.
    const auto windows = AppWindows::list("org.gnome.Terminal", "Ter\nminal",
                                          {{" ~ ", false, false}, {"   ", true, false}, {"~\t", true, true},
                                           {"build", false, false}});
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].title, "~");
    EXPECT_EQ(windows[0].id, AppWindows::id("org.gnome.Terminal", "~", 0));
    EXPECT_EQ(windows[1].id, AppWindows::id("org.gnome.Terminal", "~", 1));
    EXPECT_NE(windows[0].id, windows[1].id);
    // The blank title took no ordinal: "build" is the first of its title.
    EXPECT_EQ(windows[2].id, AppWindows::id("org.gnome.Terminal", "build", 0));
    EXPECT_TRUE(windows[1].minimised);
    EXPECT_TRUE(windows[1].fullScreen);
    EXPECT_EQ(windows[0].app, "Terminal");
    // Listed again in the same order, the same ids; the two-field form gives them too.
    EXPECT_EQ(AppWindows::list("org.gnome.Terminal", "Other", {{"~"}, {"~"}, {"build"}})[1].id, windows[1].id);
    // This form takes no app name and no full-screen flag. The ids still agree, because neither is
    // part of the hash.
    const auto plain = AppWindows::list("org.gnome.Terminal", {{"~", false}, {"~", true}, {"build", false}});
    ASSERT_EQ(plain.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(plain[i].id, windows[i].id);
    EXPECT_EQ(plain[1].app, "");
    EXPECT_FALSE(plain[1].fullScreen);
}

TEST(AppWindows, CapsPerAppAndInAll) {
    std::vector<WindowItem> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back({.title = "w" + std::to_string(i)});
    const auto one = AppWindows::list("a", "A", thirty);
    ASSERT_EQ(one.size(), AppWindows::limit);
    // Thirty go in and the last one out is w23, so the cap keeps the first 24 in their order.
    EXPECT_EQ(one.back().title, "w23");

    std::vector<AppWindowGroup> groups;
    for (const char* id : {"a", "b", "c"}) {
        AppWindowGroup group{.bundleID = id, .name = std::string("App ") + id, .windows = {}};
        // 24 windows is just the per-app cap, so only the cap on the joined list can shorten the
        // result: 72 go in and 60 come out.
        for (int i = 0; i < 24; ++i) group.windows.push_back({.title = "w" + std::to_string(i), .fullScreen = i == 5});
        groups.push_back(group);
    }
    const auto all = AppWindows::all(groups);
    ASSERT_EQ(all.size(), AppWindows::allLimit);
    // The three full-screen windows first, in their order; then the rest up to 60.
    EXPECT_EQ(all[0].bundleID, "a");
    EXPECT_EQ(all[1].bundleID, "b");
    EXPECT_EQ(all[2].bundleID, "c");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(all[i].fullScreen);
    // Behind the full-screen windows the groups keep their order, starting again with a's first
    // window.
    EXPECT_EQ(all[3].title, "w0");
    EXPECT_EQ(all[3].app, "App a");
    EXPECT_EQ(all.back().bundleID, "c");
    // 3 + 23 + 23 + 11: c's full-screen w5 went to the front, so its eleventh other is w11.
    EXPECT_EQ(all.back().title, "w11");
}

}  // namespace
}  // namespace panelwick
