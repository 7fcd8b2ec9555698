#include <gtest/gtest.h>

#include "core/apps/Windows.hpp"

namespace panelwick {

TEST(AppWindows, IdHashesBundleTitleAndOrdinal) {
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
}

TEST(DesktopMoves, TextsAreTheNames) {
    for (DesktopMove move : DesktopMoves::allCases())
        EXPECT_EQ(DesktopMoves::fromRaw(DesktopMoves::rawValue(move)), move);
    EXPECT_EQ(DesktopMoves::rawValue(DesktopMove::overview), "overview");
    for (std::string_view text : {"", "Left", "up", "overview "})
        EXPECT_EQ(DesktopMoves::fromRaw(text), std::nullopt) << text;
}

}  // namespace panelwick
