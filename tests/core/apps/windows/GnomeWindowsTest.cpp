/*
 * Checks how the JSON answer of a GNOME Shell extension becomes a ShellState, and which form of
 * the extension fits a shell version. An answer without a window list is refused as a whole, while
 * a bad window is left out and a bad field falls back to its default. Focus and workspace are then
 * held against the windows and the workspace count that were accepted. Text from outside is
 * cleaned and capped on the way in.
 */
#include "core/apps/windows/GnomeWindows.hpp"

#include <gtest/gtest.h>

#include "core/base/Text.hpp"

namespace panelwick::test {
namespace {

// The answer the extension gives for two windows of a GTK app, as read from a running shell.
constexpr std::string_view twoWindows =
    R"({"version":1,"windows":[)"
    R"({"id":1400095094,"pid":30686,"class":"gtk_standin_app.py","instance":"gtk_standin_app.py","app":"org.example.Writer",)"
    R"("desktop":"org.example.Writer","title":"Draft one","minimized":false,"fullscreen":false,"kind":"normal","workspace":0},)"
    R"({"id":1400095095,"pid":30686,"class":"gtk_standin_app.py","instance":"gtk_standin_app.py","app":"",)"
    R"("title":"Draft two","minimized":true,"fullscreen":true,"kind":"dialog","workspace":-1}],)"
    R"("focus":1400095095,"workspace":2,"workspaces":4})";

TEST(GnomeWindows, ReadsTheExtensionsAnswer) {
    auto state = GnomeWindows::parse(twoWindows);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->version, 1);
    ASSERT_EQ(state->windows.size(), 2u);
    // The app id takes the place of the class instance when it is not empty, so
    // "org.example.Writer" wins here over "gtk_standin_app.py".
    EXPECT_EQ(state->windows[0], (ShellWindow{.id = 1400095094,
                                              .pid = 30686,
                                              .title = "Draft one",
                                              .appClass = "gtk_standin_app.py",
                                              .instance = "org.example.Writer",
                                              .desktopID = "org.example.Writer",
                                              .workspace = 0}));
    // With no app id the class instance stands in.
    EXPECT_EQ(state->windows[1], (ShellWindow{.id = 1400095095,
                                              .pid = 30686,
                                              .title = "Draft two",
                                              .appClass = "gtk_standin_app.py",
                                              .instance = "gtk_standin_app.py",
                                              .minimised = true,
                                              .fullScreen = true,
                                              .kind = ShellWindow::Kind::dialog,
                                              .workspace = -1}));
    // The focus is the id of a window, not its index in the list.
    EXPECT_EQ(state->focus, 1400095095u);
    EXPECT_EQ(state->workspace, 2);
    EXPECT_EQ(state->workspaces, 4);
}

TEST(GnomeWindows, RefusesAnswersWithNoWindowList) {
    // These are broken JSON, valid JSON that is no object, and objects whose windows entry is
    // absent or no array.
    for (std::string_view answer : {"", "null", "[]", "{}", R"({"windows":{}})", R"({"windows":"[]"})", "{\"windows\":[", "\xff"})
        EXPECT_FALSE(GnomeWindows::parse(answer)) << answer;
    auto empty = GnomeWindows::parse(R"({"windows":[]})");
    ASSERT_TRUE(empty);
    // An empty list is a valid answer, and the keys left out take the defaults of a new
    // ShellState.
    EXPECT_EQ(*empty, ShellState{});
}

TEST(GnomeWindows, LeavesOutWindowsWithoutAUsableId) {
    // An id must be a positive whole number written as one, so "7", 7.5 and even 1e3 are refused,
    // and so is the largest 64-bit value. Of two windows with id 9 the first stays, and the focus
    // can still point to it.
    auto state = GnomeWindows::parse(
        R"({"windows":[{"title":"no id"},{"id":0},{"id":-3},{"id":"7"},{"id":7.5},{"id":1e3},7,null,)"
        R"({"id":9,"title":"kept"},{"id":9,"title":"repeat"},{"id":18446744073709551615}],"focus":9})");
    ASSERT_TRUE(state);
    ASSERT_EQ(state->windows.size(), 1u);
    EXPECT_EQ(state->windows[0].title, "kept");
    EXPECT_EQ(state->focus, 9u);
}

TEST(GnomeWindows, FieldsOfTheWrongKindFallBack) {
    struct Case {
        std::string_view window;
        ShellWindow expected;
    };
    // Numbers are checked for range before they are narrowed: 4294967297 is 2^32 + 1 and would
    // turn into pid 1 if its upper bits were just cut off. Workspace 1023 is the last one
    // accepted. An unknown kind becomes panel, but a null kind counts as absent and keeps the
    // default.
    const Case cases[] = {
        {R"("pid":"12","title":5,"class":["a"],"minimized":1,"fullscreen":"true","workspace":"1")", {}},
        {R"("pid":-1)", {}},
        {R"("pid":4294967297)", {}},
        {R"("pid":2147483647)", {.pid = 2147483647}},
        {R"("workspace":1024)", {}},
        {R"("workspace":1023)", {.workspace = 1023}},
        {R"("kind":"panel")", {.kind = ShellWindow::Kind::panel}},
        // A kind the agent does not know is kept out of window lists.
        {R"("kind":"splash")", {.kind = ShellWindow::Kind::panel}},
        {R"("kind":null)", {}},
        {R"("app":null,"instance":"term")", {.instance = "term"}},
    };
    for (const auto& c : cases) {
        // The row's text is placed behind a valid id, because a window without one would be left
        // out before its other fields mattered.
        const std::string answer = R"({"windows":[{"id":5,)" + std::string(c.window) + "}]}";
        auto state = GnomeWindows::parse(answer);
        ASSERT_TRUE(state) << answer;
        ASSERT_EQ(state->windows.size(), 1u) << answer;
        ShellWindow expected = c.expected;
        // The rows leave the id out, so it is filled in here to match the answer built above.
        expected.id = 5;
        EXPECT_EQ(state->windows[0], expected) << answer;
    }
}

TEST(GnomeWindows, FocusAndWorkspaceMustFitTheList) {
    struct Case {
        std::string_view tail;
        std::optional<std::uint64_t> focus;
        std::optional<int> workspace;
        int workspaces;
    };
    // The focus must be the id of a listed window, and the workspace index must be below the
    // count. A count of 99999 is out of range and becomes 0, which leaves no valid index, so
    // workspace 3 goes too; with 1024 it stays.
    const Case cases[] = {
        {R"("focus":5,"workspace":0,"workspaces":1)", 5, 0, 1},
        {R"("focus":6,"workspace":1,"workspaces":1)", std::nullopt, std::nullopt, 1},  // not listed; past the end
        {R"("focus":null,"workspace":-1,"workspaces":2)", std::nullopt, std::nullopt, 2},
        {R"("workspace":0,"workspaces":0)", std::nullopt, std::nullopt, 0},
        {R"("workspace":3,"workspaces":99999)", std::nullopt, std::nullopt, 0},
        {R"("workspace":3,"workspaces":1024)", std::nullopt, 3, 1024},
    };
    for (const auto& c : cases) {
        const std::string answer = R"({"windows":[{"id":5}],)" + std::string(c.tail) + "}";
        auto state = GnomeWindows::parse(answer);
        ASSERT_TRUE(state) << answer;
        EXPECT_EQ(state->focus, c.focus) << answer;
        EXPECT_EQ(state->workspace, c.workspace) << answer;
        EXPECT_EQ(state->workspaces, c.workspaces) << answer;
    }
}

TEST(GnomeWindows, OutsideTextIsCleanedWhereItEnters) {
    // JSON escapes reach control characters.
    auto state = GnomeWindows::parse(
        R"({"windows":[{"id":1,"title":"Re:\u0007 \u001b[31mred\u007f\n","class":"a\tb","app":"org.x\u0000y"}]})");
    ASSERT_TRUE(state);
    ASSERT_EQ(state->windows.size(), 1u);
    // Only the control characters go. Without its escape character, "[31m" is ordinary text and
    // stays in the title.
    EXPECT_EQ(state->windows[0].title, "Re: [31mred");
    EXPECT_EQ(state->windows[0].appClass, "ab");
    // The escaped zero character is removed and does not end the text: the y behind it is still
    // there.
    EXPECT_EQ(state->windows[0].instance, "org.xy");

    // The literal is split so that the b is not read as part of the hex escape.
    EXPECT_EQ(GnomeWindows::cleanText("a\xff" "b", 10), "a\xEF\xBF\xBD" "b");
    // The cap counts characters and never splits one.
    const std::string long_(600, 'x');
    // The text is ASCII, so its size in bytes equals the number of characters kept.
    EXPECT_EQ(GnomeWindows::cleanText(long_, GnomeWindows::titleLimit).size(), GnomeWindows::titleLimit);
    const std::string flags = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two flags
    // A flag is two code points of four bytes each but one character to a reader, so a cap of 1
    // keeps eight bytes.
    EXPECT_EQ(GnomeWindows::cleanText(flags, 1), flags.substr(0, 8));
    // A sequence that breaks off in the middle must still come out as valid UTF-8.
    EXPECT_TRUE(text::isValidUTF8(GnomeWindows::cleanText("\xe2\x82", 5)));
}

TEST(GnomeWindows, KeepsAtMostTheWindowLimit) {
    std::string answer = R"({"windows":[)";
    // The ids count up from 1, so the last id kept shows that the two surplus windows were dropped
    // from the end.
    for (std::size_t i = 1; i <= GnomeWindows::windowLimit + 2; ++i)
        answer += (i > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + "}";
    answer += "]}";
    auto state = GnomeWindows::parse(answer);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->windows.size(), GnomeWindows::windowLimit);
    EXPECT_EQ(state->windows.back().id, GnomeWindows::windowLimit);
}

TEST(GnomeExtension, TheShellVersionChoosesTheForm) {
    using Form = GnomeExtension::Form;
    struct Case {
        std::string_view version;
        std::optional<Form> form;
    };
    // Only the major number decides, with or without the "GNOME Shell" prefix: 43 and 44 take the
    // legacy form, 45 and later the module form, and anything below 43 none. The number must end
    // at a dot or at the end of the version, so "45x" is refused, and 99999 is too large to be
    // accepted.
    const Case cases[] = {
        {"43.9", Form::legacy},
        {"44", Form::legacy},
        {"44.beta", Form::legacy},
        {"45.0", Form::module},
        {"46.alpha", Form::module},
        {"GNOME Shell 43.9\n", Form::legacy},
        {"GNOME Shell 47.2", Form::module},
        {"100.1", Form::module},
        {"42.5", std::nullopt},
        {"3.38.4", std::nullopt},
        {"", std::nullopt},
        {"GNOME Shell", std::nullopt},
        {"45x", std::nullopt},
        {"99999.1", std::nullopt},
        {"v45", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(GnomeExtension::formFor(c.version), c.form) << c.version;
    EXPECT_EQ(GnomeExtension::folder(Form::legacy), "legacy");
    EXPECT_EQ(GnomeExtension::folder(Form::module), "module");
}

}  // namespace
}  // namespace panelwick::test
