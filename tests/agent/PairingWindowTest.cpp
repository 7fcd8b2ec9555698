/*
 * Checks that a later pairing replaces the one on show, and that closing clears it.
 */
#include <gtest/gtest.h>

#include "agent/PairingWindow.hpp"

namespace panelwick {
namespace {

TEST(PairingWindow, ShowsTheLatestPairingUntilClosed) {
    PairingWindow window;
    EXPECT_EQ(window.shown(), std::nullopt);
    window.show({"123456", "https://box.local:8443/", "https://box.local:8443/#p=ab"});
    window.show({"654321", "https://box.local:8443/", "https://box.local:8443/#p=cd"});
    ASSERT_TRUE(window.shown());
    EXPECT_EQ(window.shown()->code, "654321");
    window.close();
    // Closing a window that is already closed must change nothing.
    window.close();
    EXPECT_EQ(window.shown(), std::nullopt);
}

}  // namespace
}  // namespace panelwick
