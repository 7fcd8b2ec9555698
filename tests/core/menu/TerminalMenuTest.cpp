/*
 * Checks the menu for a terminal: TerminalMenu turns rows, alerts and the about panel into text,
 * and TerminalSession turns single key presses into choices. The session gets its rows, its output
 * and its choice handler as callbacks, which lets the tests feed keys and inspect the results
 * without a terminal. It is either closed, showing a menu or submenu, or waiting on an alert, and
 * the same key means different things in each. Digits are collected until Enter, while a row's key
 * equivalent acts at once.
 */
#include <gtest/gtest.h>

#include "core/menu/TerminalMenu.hpp"

namespace panelwick {
namespace {

// Covers each kind of row: plain text, separator, key equivalent, toggle, submenu, and titles with
// control characters. Tests refer to rows by index, for example 2 for the dashboard and 6 for
// Settings.
std::vector<MenuItem> sample() {
    MenuItem settings{.title = "Settings", .enabled = true};
    settings.submenu = {
        {.title = "Screens"},
        {.title = "Meeting", .action = MenuAction::toggleSetting, .enabled = true, .checked = true,
         .represented = "meetingScreen"},
        {.title = "Now playing", .action = MenuAction::toggleSetting, .enabled = true, .represented = "musicScreen"},
        {.title = "Apps", .action = MenuAction::toggleSetting, .represented = "appsScreen"},
    };
    return {
        {.title = "Running"},
        MenuItem::line(),
        {.title = "Open dashboard on this computer", .action = MenuAction::openDashboard, .key = "d", .enabled = true},
        {.title = "Devices: evil\x1b[2J\x1b]0;title\x07 line\nbreak"},
        {.title = "Revoke Ph\x7f" "one, paired 1 Jan", .action = MenuAction::revoke, .enabled = true, .represented = "id1"},
        {.title = "Start at login", .action = MenuAction::toggleLoginItem, .enabled = true},
        settings,
        {.title = "Quit Quillaby", .action = MenuAction::terminate, .key = "q", .enabled = true},
    };
}

TEST(TerminalMenu, RowsAreNumberedAndCleaned) {
    // Only enabled rows get a number, so the numbers differ from the vector indexes: Quit is row 5
    // at index 7. Escape sequences vanish whole, including the title text inside one, while a line
    // feed or a lone control character becomes a space. Otherwise a device name could clear the
    // screen or fake a row.
    EXPECT_EQ(TerminalMenu::render(sample()),
              "     Running\n"
              "     ----------\n"
              "  1) Open dashboard on this computer  (d)\n"
              "     Devices: evil line break\n"
              "  2) Revoke Ph one, paired 1 Jan\n"
              "  3) [ ] Start at login\n"
              "  4) Settings >\n"
              "  5) Quit Quillaby  (q)\n");
    // A disabled toggle keeps its box but gets no number.
    EXPECT_EQ(TerminalMenu::render(sample()[6].submenu),
              "     Screens\n  1) [x] Meeting\n  2) [ ] Now playing\n     [ ] Apps\n");
    std::vector<MenuItem> many(12, MenuItem{.title = "x", .action = MenuAction::showAbout, .enabled = true});
    // Numbers are right-aligned to three places, so rows from 10 on still line up.
    EXPECT_NE(TerminalMenu::render(many).find("\n 12) x\n"), std::string::npos);

    // The result is the index in the vector, 7, not the printed number 5.
    EXPECT_EQ(TerminalMenu::keyed(sample(), 'q'), 7u);
    EXPECT_EQ(TerminalMenu::keyed(sample(), 'p'), std::nullopt);
    auto disabled = sample();
    disabled[2].enabled = false;
    EXPECT_EQ(TerminalMenu::keyed(disabled, 'd'), std::nullopt);
}

TEST(TerminalMenu, AlertsAndTheAboutPanel) {
    // Line feeds survive in the informative text, unlike in a row title, but colour sequences are
    // removed. With two buttons the prompt names the default, the first one; without named buttons
    // it only asks for Enter.
    EXPECT_EQ(TerminalMenu::render(Alert{.message = "Quillaby 1.5.0 is available",
                                         .informative = "You have 1.4.0.\n\nNotes \x1b[31mred\x1b[0m.",
                                         .buttons = {"Download and Install", "Later"}}),
              "\nQuillaby 1.5.0 is available\nYou have 1.4.0.\n\nNotes red.\n"
              "  1) Download and Install\n  2) Later\nNumber and Enter to answer (Enter alone: 1): ");
    EXPECT_EQ(TerminalMenu::render(Alert{.message = "Could not check for updates", .informative = "Why."}),
              "\nCould not check for updates\nWhy.\nPress Enter: ");
    EXPECT_EQ(TerminalMenu::render(AboutPanel{.name = "Quillaby", .version = "1.4.0", .build = "42",
                                              .credits = "Networks: eth0\n  more\x07"}),
              "\nQuillaby\nVersion 1.4.0 (42)\nNetworks: eth0\n  more \n");
    // Without a build number the parentheses are left out.
    EXPECT_EQ(TerminalMenu::render(AboutPanel{.name = "Quillaby", .version = "dev", .credits = "a"}),
              "\nQuillaby\nVersion dev\na\n");
}

// Records what the session does: chosen holds the titles, screen the output, and opened counts
// requests for rows. The rows callback returns items as they are at that moment, so a test can
// change the menu midway.
class TerminalSessionTest : public ::testing::Test {
protected:
    TerminalSessionTest() {
        session.rows = [this] {
            ++opened;
            return items;
        };
        session.choose = [this](const MenuItem& item) { chosen.push_back(item.title + (item.represented ? "=" + *item.represented : "")); };
        session.write = [this](const std::string& text) { screen += text; };
    }
    void type(const std::string& keys) {
        for (char c : keys) session.key(c);
    }

    std::vector<MenuItem> items = sample();
    TerminalSession session;
    std::vector<std::string> chosen;
    std::string screen;
    int opened = 0;
};

TEST_F(TerminalSessionTest, ANumberChoosesARow) {
    type("x5");
    EXPECT_TRUE(screen.empty()) << "other keys do nothing while the menu is closed";
    EXPECT_TRUE(chosen.empty());
    type("\r");
    EXPECT_TRUE(session.menuOpen());
    EXPECT_NE(screen.find("  2) Revoke Ph one"), std::string::npos);
    type("2\r");
    // The handler receives the original row, with its control character; cleaning applies only to
    // what is printed.
    EXPECT_EQ(chosen, std::vector<std::string>{"Revoke Ph\x7f" "one, paired 1 Jan=id1"});
    EXPECT_FALSE(session.menuOpen());

    // The rows are built anew at each opening.
    items.erase(items.begin() + 4);
    const int before = opened;
    // The letter m opens the menu as Enter does. With the revoke row gone, number 2 now means the
    // next enabled row.
    type("m2\r");
    EXPECT_EQ(opened, before + 1);
    EXPECT_EQ(chosen.back(), "Start at login");
}

TEST_F(TerminalSessionTest, NumbersOutOfRangeAndCorrections) {
    // A wrong number leaves the menu open for another try. Numbering starts at 1, so 0 is refused
    // like 9.
    type("\r9\r");
    EXPECT_TRUE(session.menuOpen());
    EXPECT_NE(screen.find("No row 9."), std::string::npos);
    type("0\r");
    EXPECT_NE(screen.find("No row 0."), std::string::npos);
    // Backspace removes the 3, leaving 1. The literal is split because "\x7f1" would be read as a
    // single longer escape.
    type("3\x7f" "1\r");
    EXPECT_EQ(chosen, std::vector<std::string>{"Open dashboard on this computer"});
    type("\r\x1b");
    EXPECT_FALSE(session.menuOpen());
    type("\r\r");
    EXPECT_FALSE(session.menuOpen()) << "Enter alone closes";
    EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(TerminalSessionTest, SubmenuRows) {
    // Choosing Settings switches to its rows and keeps the menu open. Numbers then count within
    // the submenu, where the heading has none, so 2 is Now playing.
    type("\r4\r");
    EXPECT_TRUE(session.menuOpen());
    EXPECT_NE(screen.find("  2) [ ] Now playing"), std::string::npos);
    type("2\r");
    EXPECT_EQ(chosen, std::vector<std::string>{"Now playing=musicScreen"});
    // Keys of the top menu do not act from the submenu.
    type("\r4\rq");
    EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(TerminalSessionTest, KeyEquivalentsActDirectly) {
    type("d");
    EXPECT_EQ(chosen, std::vector<std::string>{"Open dashboard on this computer"});
    type("\rq");
    EXPECT_EQ(chosen.back(), "Quit Quillaby");
    EXPECT_FALSE(session.menuOpen());
    // The key reacts to this change without the menu being opened again, so the direct path must
    // also ask for current rows.
    items[2].enabled = false;
    type("d");
    EXPECT_EQ(chosen.size(), 2u) << "a disabled row's key does nothing";
}

TEST_F(TerminalSessionTest, AlertsWaitForTheirAnswer) {
    std::vector<std::optional<std::size_t>> answers;
    auto keep = [&](std::optional<std::size_t> a) { answers.push_back(a); };
    type("\r");
    session.alert({.message = "First", .buttons = {"Yes", "No"}}, keep);
    EXPECT_FALSE(session.menuOpen()) << "an alert closes the menu";
    EXPECT_TRUE(session.alertOpen());
    // The second alert waits in line and is printed only after the first has been answered.
    session.alert({.message = "Second"}, keep);
    EXPECT_EQ(screen.find("Second"), std::string::npos) << "one alert at a time";
    type("d");
    EXPECT_TRUE(chosen.empty()) << "menu keys do nothing while an alert waits";
    // There are two buttons, so 3 is no answer and the alert stays open.
    type("3\r");
    EXPECT_TRUE(answers.empty());
    type("2\r");
    ASSERT_EQ(answers.size(), 1u);
    // Answers count from 0 although the buttons are numbered from 1: typing 2 gives 1.
    EXPECT_EQ(answers[0], 1u);
    EXPECT_NE(screen.find("Second"), std::string::npos);
    type("\r");
    EXPECT_EQ(answers.back(), 0u) << "Enter alone gives the default";
    session.alert({.message = "Third", .buttons = {"A", "B"}}, keep);
    type("\x1b");
    // Escape reports no choice at all, which callers can tell apart from the default answer 0.
    EXPECT_EQ(answers.back(), std::nullopt);
    EXPECT_FALSE(session.alertOpen());

    // An answer that raises the next alert shows it once.
    session.alert({.message = "Outer"}, [&](std::optional<std::size_t>) { session.alert({.message = "Inner"}, keep); });
    type("\r");
    EXPECT_TRUE(session.alertOpen());
    const auto first = screen.find("Inner");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(screen.find("Inner", first + 1), std::string::npos);
}

}  // namespace
}  // namespace panelwick
