/*
 * Checks the functions that turn menu data into what a desktop shows and turn its answers back. A
 * tree of items becomes a flat list of rows joined by ids, titles and alert texts are cleaned or
 * escaped, and an alert's buttons become pairs of key and label whose keys are later read back as
 * button indexes. The calls are static and work on values built in place, so the tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include "core/menu/DesktopMenu.hpp"

namespace panelwick {
namespace {

// Leaving out the submenu gives a leaf, so a whole tree can be written as nested calls.
MenuItem titled(std::string title, std::vector<MenuItem> submenu = {}) {
    return {.title = std::move(title), .enabled = true, .submenu = std::move(submenu)};
}

TEST(DesktopMenu, RowsAreNumberedDepthFirstWithTheirChildren) {
    const auto rows = DesktopMenu::rows({titled("Status"), MenuItem::line(),
                                         titled("Settings", {titled("Screens"), titled("Apps")}), titled("Quit")});
    ASSERT_EQ(rows.size(), 7u);
    // An id is also the row's index, so a row can be looked up by its id without a search.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, static_cast<std::int32_t>(i));
    EXPECT_EQ(rows[0].children, (std::vector<std::int32_t>{1, 2, 3, 6}));
    EXPECT_EQ(rows[3].item.title, "Settings");
    // The nesting lives in the child ids alone; the item copied into a row has its submenu
    // emptied.
    EXPECT_TRUE(rows[3].item.submenu.empty());
    EXPECT_EQ(rows[3].children, (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(rows[5].item.title, "Apps");
    EXPECT_TRUE(rows[2].item.separator);
    EXPECT_EQ(rows[6].item.title, "Quit");
    EXPECT_TRUE(rows[6].children.empty());
    // An empty menu is the root alone.
    EXPECT_EQ(DesktopMenu::rows({}).size(), 1u);
}

TEST(DesktopMenu, Labels) {
    // A literal underscore is doubled, so two become four. A line feed turns into a space, while
    // an escape sequence goes together with its text, leaving "Phone".
    const std::pair<std::string, std::string> table[] = {
        {"Pair a device\u2026", "Pair a device\u2026"},
        {"Revoke my_phone, paired 1 Mar 2026", "Revoke my__phone, paired 1 Mar 2026"},
        {"__", "____"},
        {"Config: line one\nline two", "Config: line one line two"},
        {"Ph\x1b]0;owned\x07one", "Phone"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"", ""},
    };
    for (const auto& [title, label] : table) EXPECT_EQ(DesktopMenu::label(title), label) << title;
}

TEST(DesktopMenu, TheSwitchesAndTheLoginItemToggle) {
    EXPECT_TRUE(DesktopMenu::toggles({.action = MenuAction::toggleSetting}));
    EXPECT_TRUE(DesktopMenu::toggles({.action = MenuAction::toggleLoginItem}));
    EXPECT_FALSE(DesktopMenu::toggles({.action = MenuAction::openDashboard}));
    EXPECT_FALSE(DesktopMenu::toggles({}));
}

TEST(DesktopMenu, AnAlertsButtonsAreItsActions) {
    // The list alternates key and label, and the key is the button's index in decimal. An alert
    // without buttons still gets one, "OK" under key 0.
    EXPECT_EQ(DesktopMenu::actions({.message = "Could not check for updates"}), (std::vector<std::string>{"0", "OK"}));
    EXPECT_EQ(DesktopMenu::actions({.buttons = {"Download and Install", "Later"}}),
              (std::vector<std::string>{"0", "Download and Install", "1", "Later"}));
}

TEST(DesktopMenu, AnswersOfTheNotificationServer) {
    // Only the plain decimal form of an index below the button count is taken. The 20-digit key is
    // 2^64 + 1, which would wrap to the valid index 1 if overflow went unnoticed.
    const std::tuple<const char*, std::size_t, std::optional<std::size_t>> table[] = {
        {"0", 2, 0},
        {"1", 2, 1},
        {"2", 2, std::nullopt},  // a key the notification never had
        {"0", 0, 0},             // the lone "OK"
        {"1", 0, std::nullopt},
        {"default", 2, 0},       // the notification itself was clicked
        {"", 2, std::nullopt},
        {"01", 2, std::nullopt},
        {"-1", 2, std::nullopt},
        {"+1", 2, std::nullopt},
        {" 1", 2, std::nullopt},
        {"1 ", 2, std::nullopt},
        {"1x", 2, std::nullopt},
        {"Later", 2, std::nullopt},
        {"DEFAULT", 2, std::nullopt},
        {"18446744073709551617", 2, std::nullopt},
        {"999", 1000, 999},
        {"1000", 2000, std::nullopt},  // longer than any key written
    };
    for (const auto& [key, buttons, expected] : table)
        EXPECT_EQ(DesktopMenu::answer(key, buttons), expected) << '"' << key << "\" of " << buttons;
}

TEST(DesktopMenu, BodiesAreNotMarkup) {
    // Each special character is escaped once; handling the ampersand after the angle brackets
    // would escape the new entities again.
    EXPECT_EQ(DesktopMenu::body("You have 1.2.\n\n<b>Fixes</b> & more"), "You have 1.2.\n\n&lt;b&gt;Fixes&lt;/b&gt; &amp; more");
    EXPECT_EQ(DesktopMenu::body("\xc3"), "\xef\xbf\xbd");
    EXPECT_EQ(DesktopMenu::body(""), "");
}

}  // namespace
}  // namespace panelwick
