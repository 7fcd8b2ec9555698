/*
 * Pins down the Linux accessibility object's answers: it is not trusted, reading a flag gives
 * nullopt, and setting, performing or sending a keystroke returns false.
 */
#include <gtest/gtest.h>

#include "platform/windows/Accessibility.hpp"

namespace panelwick {
namespace {

TEST(LinuxAccessibility, TrustsNothingAndDoesNothing) {
    auto ax = makeLinuxAccessibility();
    AXElement element{1};
    EXPECT_FALSE(ax->isTrusted());
    EXPECT_EQ(ax->flag(element, "AXMinimized"), std::nullopt);
    EXPECT_FALSE(ax->setFlag(element, "AXMain", true));
    EXPECT_FALSE(ax->perform(element, "AXRaise"));
    EXPECT_FALSE(ax->postKeystroke(20, KeyFlags::commandShift));
}

}  // namespace
}  // namespace panelwick
