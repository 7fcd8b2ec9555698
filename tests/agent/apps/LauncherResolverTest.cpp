/*
 * Checks how launcher entries, given as identifiers or names, become apps with clean labels, and
 * how the installed apps are listed. Each call reads the catalogue afresh, so tests may replace
 * its list at any moment. One test runs on the real Linux catalogue over desktop files to cover
 * the precedence of the user's folder.
 */
#include <gtest/gtest.h>

#include "agent/apps/LauncherResolver.hpp"
#include "core/apps/Windows.hpp"
#include "core/base/Text.hpp"
#include "platform/runtime/Paths.hpp"
#include "support/fakes/FakeAppCatalogue.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using Strings = std::vector<std::string>;
using Apps = std::vector<LauncherApp>;

// The identifier is copied and not moved, because the file path after it is still built from the
// same string.
CatalogueApp app(std::string id, std::string name) {
    return {.id = id, .name = std::move(name), .file = "/apps/" + id + ".desktop"};
}

class LauncherResolverTest : public ::testing::Test {
protected:
    test::FakeAppCatalogue catalogue;
    // Built while the catalogue is still empty. The entries that SetUp adds are seen because
    // nothing is read before the first call.
    LauncherResolver resolver{catalogue};
    void SetUp() override {
        // The order decides which app a shared name finds. The Alias entry bears the identifier of
        // the Notes entry as its name and stands before it, so a search by name first would return
        // the wrong app.
        catalogue.list = {
            app("org.mine.Calc", "Calculator"),  // the user's own, found first
            app("org.gnome.Calculator", "Calculator"),
            app("org.example.Browser", "Browser"),
            app("firefox", "Firefox"),
            app("org.example.Alias", "com.example.Notes"),
            app("com.example.Notes", "Notes"),
        };
    }
};

TEST_F(LauncherResolverTest, ResolvesNamesAndIdentifiers) {
    struct Case {
        const char* name;
        Strings entries;
        Apps apps;
        Strings missing;
    };
    // Unknown entries go to the missing list in their given order and spelling, so "Calculator "
    // with its trailing space is not trimmed to a match. A repeated entry gives a repeated app, as
    // with Browser in the last case.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}},
        {"a name finds the first app of that name", {"Calculator"}, {{"org.mine.Calc", "Calculator"}}, {}},
        {"an identifier finds its own app", {"org.gnome.Calculator"}, {{"org.gnome.Calculator", "Calculator"}}, {}},
        {"an identifier beats a name", {"com.example.Notes"}, {{"com.example.Notes", "Notes"}}, {}},
        {"a desktop id that is no bundle identifier", {"firefox"}, {{"firefox", "Firefox"}}, {}},
        {"names are exact", {"calculator", "Calculator "}, {}, {"calculator", "Calculator "}},
        {"unknown", {"com.example.nowhere", "Nowhere"}, {}, {"com.example.nowhere", "Nowhere"}},
        {"order and duplicates kept",
         {"Browser", "com.example.nowhere", "Firefox", "Browser"},
         {{"org.example.Browser", "Browser"}, {"firefox", "Firefox"}, {"org.example.Browser", "Browser"}},
         {"com.example.nowhere"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto got = resolver.resolve(k.entries);
        EXPECT_EQ(got.apps, k.apps);
        EXPECT_EQ(got.missing, k.missing);
    }
}

TEST_F(LauncherResolverTest, InstalledListsBundleIdentifiersOnceByLabel) {
    // The identifier org.example.Calendar occurs twice, and the first entry with its label
    // "Calendar" is the one kept. The two apps labelled "Calendar" have different identifiers, so
    // both stay.
    catalogue.list = {
        app("org.example.Zeta", "Zeta Notes"),   app("org.example.Calendar", "Calendar"),
        app("firefox", "Firefox"),               app("org.example.calc", "calculator"),
        app("org.example.Calendar", "Calendar 2"), app("org.other.Calendar", "Calendar"),
    };
    // The order ignores case: "calculator" comes before "Calendar" because c sorts before e in the
    // fourth letter, whereas plain byte order would put every capital first and this one last.
    EXPECT_EQ(resolver.installed(), (Apps{{"org.example.calc", "calculator"},
                                          {"org.example.Calendar", "Calendar"},
                                          {"org.other.Calendar", "Calendar"},
                                          {"firefox", "Firefox"},
                                          {"org.example.Zeta", "Zeta Notes"}}));
    catalogue.list.clear();
    EXPECT_TRUE(resolver.installed().empty());
}

TEST_F(LauncherResolverTest, AsksTheSystemOnEveryCall) {
    resolver.resolve({"Browser"});
    resolver.resolve({"Browser", "Notes"});
    resolver.installed();
    // Three calls, three reads: a call with two entries still reads the catalogue once, and
    // nothing is kept for the next call.
    EXPECT_EQ(catalogue.calls, 3);
    catalogue.list.push_back(app("org.example.Late", "Late"));
    EXPECT_EQ(resolver.resolve({"Late"}).apps, (Apps{{"org.example.Late", "Late"}}));
}

// The real catalogue over desktop entries laid out as a system has them.
TEST(LauncherResolverWithDesktopEntries, UserEntriesComeFirst) {
    test::TempHome home;
    auto entry = [](const std::filesystem::path& file, const std::string& name, const std::string& extra = "") {
        test::TempHome::write(file, "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra);
    };
    const auto user = home.root() / "data" / "applications";
    const auto system = home.root() / "share2" / "applications";
    entry(system / "org.gnome.Calculator.desktop", "Calculator");
    entry(system / "org.gnome.TextEditor.desktop", "Text Editor");
    entry(system / "org.example.Old.desktop", "Old");
    entry(user / "org.mine.Calculator.desktop", "Calculator");
    // The user's entry has the same file name as the system's but is marked NoDisplay. It hides
    // the system's entry instead of letting it through, so Old is found neither by name nor by
    // identifier.
    entry(user / "org.example.Old.desktop", "Old", "NoDisplay=true\n");

    // Takes no arguments, so the temporary home has to be in place by now for the application
    // folders to be the ones written above.
    auto paths = makeLinuxPaths();
    auto catalogue = makeLinuxAppCatalogue(paths->applicationFolders());
    LauncherResolver resolver(*catalogue);
    auto got = resolver.resolve({"Calculator", "org.gnome.Calculator", "Text Editor", "Old", "org.example.Old"});
    EXPECT_EQ(got.apps, (Apps{{"org.mine.Calculator", "Calculator"},
                              {"org.gnome.Calculator", "Calculator"},
                              {"org.gnome.TextEditor", "Text Editor"}}));
    EXPECT_EQ(got.missing, (Strings{"Old", "org.example.Old"}));
    // Both calculators are listed, as they have different identifiers; being found second by name
    // does not remove an app from the list.
    EXPECT_EQ(resolver.installed(), (Apps{{"org.mine.Calculator", "Calculator"},
                                          {"org.gnome.Calculator", "Calculator"},
                                          {"org.gnome.TextEditor", "Text Editor"}}));
}

// Any installed package names its entry as it likes: a label is short whatever the Name.
TEST_F(LauncherResolverTest, LabelsAreCleanAndShortWhateverTheEntrySays) {
    const std::string huge = "Big\tApp\n" + std::string(200000, 'x');
    // The literal is split because a hex escape takes in as many hex digits as follow, and the f
    // of "fox" would become part of the character.
    catalogue.list = {app("org.example.Big", huge), app("firefox", " Fire\x01" "fox ")};
    const auto resolved = resolver.resolve({"org.example.Big", "firefox"}).apps;
    const auto installed = resolver.installed();
    // The sizes are asserted first because the checks further down index into the result.
    ASSERT_EQ(resolved.size(), 2u);
    ASSERT_EQ(installed.size(), 2u);
    for (const auto& apps : {resolved, installed}) {
        for (const auto& a : apps) {
            SCOPED_TRACE(a.bundleID);
            // Counts characters and not bytes, since the closing ellipsis alone takes three bytes
            // in UTF-8.
            EXPECT_LE(text::characterCount(a.label), AppWindows::titleLength);
            EXPECT_EQ(a.label.find_first_of("\t\n\x01"), std::string::npos);
        }
    }
    EXPECT_EQ(resolved[0].label, AppWindows::clean(huge));
    // The tab and the line break vanish without leaving a space, so "Big\tApp\n" runs straight
    // into the x letters.
    EXPECT_TRUE(resolved[0].label.starts_with("BigAppxxx"));
    EXPECT_TRUE(resolved[0].label.ends_with("\u2026"));
    EXPECT_EQ(resolved[1].label, "Firefox");
    // Found by its name as written, though its label is cleaned.
    EXPECT_EQ(resolver.resolve({huge}).apps, Apps{resolved[0]});
}

}  // namespace
}  // namespace panelwick
