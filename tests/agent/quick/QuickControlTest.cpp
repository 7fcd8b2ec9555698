#include <gtest/gtest.h>

#include "agent/quick/QuickControl.hpp"
#include "support/FakeAppCatalogue.hpp"

namespace panelwick {
namespace {

TEST(QuickControl, NewItemsAreThoseOfInstalledApps) {
    test::FakeAppCatalogue catalogue;
    catalogue.list = {{"com.microsoft.Excel", "Excel", "/x"}, {"org.gnome.Calculator", "Calculator", "/c"},
                      {"com.microsoft.Outlook", "Outlook", "/o"}};
    QuickControl quick(catalogue);
    const std::vector<NewItem> want = {{"com.microsoft.Outlook", "New email"}, {"com.microsoft.Excel", "New workbook"}};
    EXPECT_EQ(quick.installedNewItems(), want);
}

TEST(QuickControl, AnswersWithoutPretending) {
    test::FakeAppCatalogue catalogue;
    QuickControl quick(catalogue);
    EXPECT_EQ(quick.setAwake(false), "ok (already)");
    EXPECT_EQ(quick.setAwake(true), "failed");
    EXPECT_FALSE(quick.awake());
    EXPECT_EQ(quick.runFocus("-x"), "refused");
    EXPECT_EQ(quick.runFocus("Toggle Focus").rfind("failed: ", 0), 0u);
    EXPECT_EQ(quick.newItem({"com.microsoft.Word", "New document"}), "no Accessibility permission");
    quick.setFocusShortcut("Toggle Focus");
    EXPECT_EQ(quick.focusShortcut(), "Toggle Focus");
    EXPECT_FALSE(quick.focusReady());
}

}  // namespace
}  // namespace panelwick
