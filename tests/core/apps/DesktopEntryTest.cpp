/*
 * Checks the reading of desktop entry files: which keys are kept from the text, which entries
 * count as listed apps, how a file's relative path becomes an id, and how an Exec line is split
 * into arguments. Most cases are rows of input and expected value, with an empty optional where
 * nothing usable can be read.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/apps/DesktopEntry.hpp"

namespace panelwick {
namespace {

// Only the first [Desktop Entry] group is read, and the first of a repeated key wins. Without that
// group there is no entry at all, while a missing key merely leaves its field empty. So the second
// main group case ends with name A and no type, because its Type line stands in the ignored group.
TEST(DesktopEntry, ReadsTheKeysThatMatter) {
    struct Case {
        const char* name;
        std::string_view text;
        std::optional<DesktopEntry> want;
    };
    // Covers the common expected value; rows with another type or an exec spell out the whole
    // entry.
    auto app = [](std::string name, bool noDisplay = false, bool hidden = false) {
        return DesktopEntry{.type = "Application", .name = std::move(name), .noDisplay = noDisplay, .hidden = hidden};
    };
    const std::vector<Case> cases = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Calculator\nExec=calc\n",
         DesktopEntry{.type = "Application", .name = "Calculator", .exec = "calc"}},
        {"comments and blanks", "# top\n\n[Desktop Entry]\n# inside\n  \nName=Files\nType=Application", app("Files")},
        {"spaces round '='", "[Desktop Entry]\nType = Application\nName =  Text Editor \n", app("Text Editor")},
        {"CRLF lines", "[Desktop Entry]\r\nType=Application\r\nName=Term\r\n", app("Term")},
        {"localised name ignored", "[Desktop Entry]\nName[de]=Rechner\nName=Calculator\nType=Application\n",
         app("Calculator")},
        {"escapes", "[Desktop Entry]\nType=Application\nName=\\sA\\\\B\\tC\\qD\n", app(" A\\B\tC\\qD")},
        {"first of a repeated key", "[Desktop Entry]\nType=Application\nName=One\nName=Two\n", app("One")},
        {"no display", "[Desktop Entry]\nType=Application\nName=X\nNoDisplay=true\n", app("X", true)},
        {"hidden", "[Desktop Entry]\nType=Application\nName=X\nHidden=true\n", app("X", false, true)},
        {"booleans are exact", "[Desktop Entry]\nType=Application\nName=X\nNoDisplay=True\nHidden=1\n", app("X")},
        {"other groups ignored",
         "[Desktop Entry]\nType=Application\nName=Main\n[Desktop Action new]\nName=New Window\nNoDisplay=true\n",
         app("Main")},
        {"keys before the group ignored", "Name=Stray\n[Desktop Entry]\nType=Application\n", app("")},
        {"second main group ignored", "[Desktop Entry]\nName=A\n[Desktop Entry]\nName=B\nType=Application\n",
         DesktopEntry{.type = "", .name = "A"}},
        {"a link", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n",
         DesktopEntry{.type = "Link", .name = "Site"}},
        {"lines without '=' skipped", "[Desktop Entry]\ngarbage\nType=Application\nName=Y\n", app("Y")},
        {"empty", "", std::nullopt},
        {"no main group", "[Other]\nType=Application\nName=Z\n", std::nullopt},
        {"broken header", "[Desktop Entry\nType=Application\nName=Z\n", std::nullopt},
        {"binary", std::string_view("\0\xff[\n=\n]\n", 8), std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(DesktopEntry::parse(k.text), k.want);
    }
}

// Icon follows the same rules as Name, and a theme name and a path are both kept as text. An icon
// in an action's group does not stand in for a missing one.
TEST(DesktopEntry, ReadsTheIcon) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"theme name", "[Desktop Entry]\nType=Application\nName=A\nIcon=accessories-calculator\n", "accessories-calculator"},
        {"absolute path", "[Desktop Entry]\nIcon = /opt/app/icon.png \n", "/opt/app/icon.png"},
        {"localised icon ignored", "[Desktop Entry]\nIcon[de]=rechner\nIcon=calc\n", "calc"},
        {"first of a repeated key", "[Desktop Entry]\nIcon=one\nIcon=two\n", "one"},
        {"escapes decoded", "[Desktop Entry]\nIcon=my\\sicon\n", "my icon"},
        {"action's icon ignored", "[Desktop Entry]\nName=A\n[Desktop Action new]\nIcon=other\n", ""},
        {"none", "[Desktop Entry]\nName=A\n", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto entry = DesktopEntry::parse(k.text);
        // Rows without a Type still have to give an entry; stopping here also keeps the next line
        // from reading an empty optional.
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->icon, k.want);
    }
}

// Spaces round the value are dropped, its letter case is kept and the first of two lines wins. A
// missing key gives an empty string.
TEST(DesktopEntry, ReadsTheWindowClass) {
    auto entry = DesktopEntry::parse("[Desktop Entry]\nName=A\nStartupWMClass = Gnome-terminal \nStartupWMClass=x\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->startupWMClass, "Gnome-terminal");
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nName=A\n")->startupWMClass, "");
}

// Listed means type Application, a name that is not empty, and neither noDisplay nor hidden set;
// each row after the first breaks one of these.
TEST(DesktopEntry, ListedAppsOnly) {
    struct Case {
        DesktopEntry entry;
        bool listed;
    };
    const std::vector<Case> cases = {
        {{.type = "Application", .name = "A"}, true},
        {{.type = "Application", .name = ""}, false},
        {{.type = "Link", .name = "A"}, false},
        {{.type = "", .name = "A"}, false},
        {{.type = "Application", .name = "A", .noDisplay = true}, false},
        {{.type = "Application", .name = "A", .hidden = true}, false},
    };
    for (const auto& k : cases) EXPECT_EQ(k.entry.isListedApp(), k.listed) << k.entry.type << "/" << k.entry.name;
}

// Slashes become dashes and the .desktop ending goes, so a/b/c.desktop gives a-b-c. A file name
// that is nothing but the ending has no id, even inside a folder.
TEST(DesktopEntry, IdFromRelativePath) {
    struct Case {
        std::string_view path;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {"org.gnome.Calculator.desktop", "org.gnome.Calculator"},
        {"kde/konsole.desktop", "kde-konsole"},
        {"a/b/c.desktop", "a-b-c"},
        {"firefox.desktop", "firefox"},
        {".desktop", std::nullopt},
        {"kde/.desktop", std::nullopt},
        {"notes.txt", std::nullopt},
        {"app.desktop~", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& k : cases) EXPECT_EQ(DesktopEntry::idFor(k.path), k.id) << k.path;
}


// Field codes are removed, not filled in: %U on its own leaves no argument, --a=%f leaves --a=,
// and %% gives one percent sign. A quoted "" stays as an empty argument. In quotes a backslash
// frees a quote, a dollar or another backslash, and $HOME is not expanded. An open quote or a line
// with no argument left gives no result.
TEST(DesktopEntry, CommandArgumentsWithoutFieldCodes) {
    using Args = std::vector<std::string>;
    const struct {
        const char* exec;
        std::optional<Args> want;
    } cases[] = {
        {"/usr/bin/google-chrome-stable %U", Args{"/usr/bin/google-chrome-stable"}},
        {"chromium --incognito %u", Args{"chromium", "--incognito"}},
        {"\"/opt/My Browser/run\" --a=%f  --b", Args{"/opt/My Browser/run", "--a=", "--b"}},
        {"app \"quoted \\\"x\\\" \\$HOME \\\\ `\" 100%%", Args{"app", "quoted \"x\" $HOME \\ `", "100%"}},
        {"/usr/bin/flatpak run --command=brave com.brave.Browser @@u %U @@",
         Args{"/usr/bin/flatpak", "run", "--command=brave", "com.brave.Browser", "@@u", "@@"}},
        {"app %i %c %k", Args{"app"}},
        {"app \"\"", Args{"app", ""}},
        {"app\t-x", Args{"app", "-x"}},
        {"app \"unterminated", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopEntry::commandArguments(c.exec), c.want) << c.exec;
    auto entry = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=B\nExec=b\\s--x %U\nExec=second\n");
    ASSERT_TRUE(entry);
    // parse() decodes \s but leaves %U in place; taking field codes out is left to
    // commandArguments().
    EXPECT_EQ(entry->exec, "b --x %U");
}

}  // namespace
}  // namespace panelwick
