/*
 * Tests the Linux app catalogue against real folders of .desktop files made in a temporary home.
 * The fixture names three application folders in order of precedence and offers helpers that write
 * an entry and list what a new catalogue finds. The tests cover which files count, how ids are
 * formed, and which file wins when an id occurs twice. The later ones keep one catalogue while
 * files change and check that its list, its lookups by id and its version agree with a fresh
 * reading.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/apps/AppCatalogue.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// GoogleTest makes a new fixture object for each test, so every test starts with its own temporary
// home and sees no files of another.
class LinuxAppCatalogue : public ::testing::Test {
protected:
    // Has to stay the first member: the paths below are initialised from its root, and members are
    // initialised in the order they are declared.
    TempHome home;
    // These are only paths. A folder comes into being when a test writes into it, so a test that
    // does not mention one also covers a missing folder.
    fs::path user = home.root() / "data" / "applications";
    fs::path system1 = home.root() / "share1" / "applications";
    fs::path system2 = home.root() / "share2" / "applications";

    // Writes a minimal valid entry. The extra text goes after the Exec line, still inside the same
    // group, so it can add keys such as NoDisplay=true. Exec=x is why expected apps carry the
    // command "x".
    static void entry(const fs::path& file, const std::string& name, const std::string& extra = "") {
        TempHome::write(file, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=x\n" + extra);
    }
    // Builds a new catalogue on every call, so nothing is remembered from earlier ones. That makes
    // it the reference a long-lived catalogue is compared with.
    std::vector<CatalogueApp> apps() {
        return makeLinuxAppCatalogue({user.string(), system1.string(), system2.string()})->apps();
    }
    // Keeps the order of the list, so comparing the result checks sorting as well as membership.
    static std::vector<std::string> ids(const std::vector<CatalogueApp>& apps) {
        std::vector<std::string> out;
        for (const auto& a : apps) out.push_back(a.id);
        return out;
    }
};

TEST_F(LinuxAppCatalogue, ListsAppsInFolderThenNameOrder) {
    // The files are written in reverse of the expected order, so neither creation time nor luck
    // gives the right answer. "My Tool" comes first because its folder does, although its name
    // sorts after "Alpha" and "Beta".
    entry(system2 / "org.example.Zed.desktop", "Zed");
    entry(system1 / "org.example.Beta.desktop", "Beta");
    entry(system1 / "org.example.Alpha.desktop", "Alpha");
    entry(user / "com.mine.Tool.desktop", "My Tool");
    auto got = apps();
    EXPECT_EQ(ids(got), (std::vector<std::string>{"com.mine.Tool", "org.example.Alpha", "org.example.Beta",
                                                  "org.example.Zed"}));
    EXPECT_EQ(got[0], (CatalogueApp{.id = "com.mine.Tool", .name = "My Tool",
                                    .file = (user / "com.mine.Tool.desktop").string(), .command = "x"}));
}

TEST_F(LinuxAppCatalogue, AnAppCarriesWhatItsWindowsAreKnownBy) {
    // The command is the bare program name: from "/usr/bin/foot" --server %U the quotes, the
    // directory and the arguments are dropped, which leaves foot.
    TempHome::write(user / "foot.desktop",
                    "[Desktop Entry]\nType=Application\nName=Foot\nExec=\"/usr/bin/foot\" --server %U\n"
                    "StartupWMClass=FootServer\n");
    // An Exec line with an unclosed quote costs the app its command, not its place in the list.
    TempHome::write(user / "odd.desktop", "[Desktop Entry]\nType=Application\nName=Odd\nExec=\"unclosed\n");
    auto catalogue = makeLinuxAppCatalogue({user.string()});
    const auto got = catalogue->apps();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].command, "foot");
    EXPECT_EQ(got[0].startupWMClass, "FootServer");
    EXPECT_EQ(got[1].command, "");
    EXPECT_EQ(catalogue->find("foot"), got[0]);
}

// The first file found for an id claims it, even when that file is hidden or unreadable as an
// entry. Filtering before claiming would let the system's copy of an app the user has hidden show
// up again.
TEST_F(LinuxAppCatalogue, TheFirstFileOfAnIdDecides) {
    entry(user / "org.example.Editor.desktop", "My Editor");
    entry(system1 / "org.example.Editor.desktop", "Editor");
    // The user hid these: their own copies win over the system's.
    entry(user / "org.example.Hidden.desktop", "Hidden", "Hidden=true\n");
    entry(system1 / "org.example.Hidden.desktop", "Hidden");
    entry(user / "org.example.Quiet.desktop", "Quiet", "NoDisplay=true\n");
    entry(system2 / "org.example.Quiet.desktop", "Quiet");
    // The user's broken file still blocks the valid one in system1, so "Broken" is missing from
    // the result.
    TempHome::write(user / "org.example.Broken.desktop", "not a desktop entry");
    entry(system1 / "org.example.Broken.desktop", "Broken");
    auto got = apps();
    ASSERT_EQ(ids(got), std::vector<std::string>{"org.example.Editor"});
    EXPECT_EQ(got[0].name, "My Editor");
}

TEST_F(LinuxAppCatalogue, SkipsWhatMenusDoNotShow) {
    entry(system1 / "org.example.App.desktop", "App");
    TempHome::write(system1 / "org.example.Link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n");
    TempHome::write(system1 / "org.example.Nameless.desktop", "[Desktop Entry]\nType=Application\nExec=x\n");
    // This and the next two files have valid contents, so only their names can keep them out: a
    // leading dot, another extension, and a trailing tilde.
    entry(system1 / ".org.example.Dot.desktop", "Dot");
    entry(system1 / "org.example.Text.txt", "Text");
    entry(system1 / "org.example.Backup.desktop~", "Backup");
    // A folder whose name ends in .desktop must not be read as an entry.
    fs::create_directories(system1 / "folder.desktop");
    EXPECT_EQ(ids(apps()), std::vector<std::string>{"org.example.App"});
}

// The path below the application folder becomes the id: a/b/c.tool.desktop gives a-b-c.tool.
// Folders starting with a dot are not entered. The flat file in system2 has the same id as the one
// in kde, and loses because system1 comes earlier.
TEST_F(LinuxAppCatalogue, SubfoldersJoinTheirNamesWithDashes) {
    entry(system1 / "kde" / "org.kde.konsole.desktop", "Konsole");
    entry(system1 / "a" / "b" / "c.tool.desktop", "Deep");
    entry(system1 / ".hidden" / "x.desktop", "Hidden folder");
    entry(system2 / "kde-org.kde.konsole.desktop", "Shadowed");
    auto got = apps();
    EXPECT_EQ(ids(got), (std::vector<std::string>{"a-b-c.tool", "kde-org.kde.konsole"}));
    EXPECT_EQ(got[1].name, "Konsole");
}

TEST_F(LinuxAppCatalogue, FollowsSymlinksButNotForever) {
    // Lies outside the catalogue's folders and is reached only through the link. The id comes from
    // the link's name, the app's name from the file it points to.
    entry(home.root() / "elsewhere" / "real.desktop", "Linked");
    fs::create_directories(system1);
    fs::create_symlink(home.root() / "elsewhere" / "real.desktop", system1 / "org.example.Linked.desktop");
    // A folder linking to itself. Following it must end, and must not list the same entry again
    // under an id with "loop-" in front.
    fs::create_symlink(system1, system1 / "loop");
    fs::create_symlink(home.root() / "nowhere.desktop", system1 / "org.example.Dangling.desktop");
    auto got = apps();
    ASSERT_EQ(ids(got), std::vector<std::string>{"org.example.Linked"});
    EXPECT_EQ(got[0].name, "Linked");
}

TEST_F(LinuxAppCatalogue, MissingFoldersGiveNothing) {
    EXPECT_TRUE(apps().empty());
    // A plain file in place of the first folder is passed over like a missing one, and the folders
    // after it are still read.
    TempHome::write(home.root() / "data" / "applications", "a file, not a folder");
    entry(system2 / "org.example.Only.desktop", "Only");
    EXPECT_EQ(ids(apps()), std::vector<std::string>{"org.example.Only"});
}

TEST_F(LinuxAppCatalogue, ReadsTheFoldersAgainOnEachCall) {
    auto catalogue = makeLinuxAppCatalogue({user.string()});
    EXPECT_TRUE(catalogue->apps().empty());
    entry(user / "org.example.New.desktop", "New");
    EXPECT_EQ(catalogue->apps().size(), 1u);
}


// Looks an id up in a list and returns a copy, or nothing when it is absent, which is the same
// form of answer that find gives.
std::optional<CatalogueApp> listed(const std::vector<CatalogueApp>& list, const std::string& id) {
    for (const auto& app : list)
        if (app.id == id) return app;
    return std::nullopt;
}

// One catalogue kept across changes to its folders gives what a fresh one walking them gives,
// and says so by its version.
TEST_F(LinuxAppCatalogue, AKeptCatalogueSeesEveryChangeOfItsFolders) {
    // Kept outside the catalogue's folders, so an edit here changes a linked entry without
    // touching anything in the folder that holds the link.
    const auto elsewhere = home.root() / "elsewhere";
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on one another and must stay in this order: the renamed subfolder is the one
    // made two steps earlier, and the edited link target needs the link from the step before it.
    const std::vector<Step> steps = {
        {"an entry written", [&] { entry(system1 / "org.example.Beta.desktop", "Beta"); }},
        {"an entry edited in place", [&] { entry(user / "org.example.Alpha.desktop", "Alpha Two"); }},
        {"an entry hidden", [&] { entry(user / "org.example.Alpha.desktop", "Alpha", "NoDisplay=true\n"); }},
        {"an entry removed", [&] { fs::remove(system1 / "org.example.Beta.desktop"); }},
        {"a subfolder made with an entry", [&] { entry(user / "kde" / "konsole.desktop", "Konsole"); }},
        {"an entry in that subfolder edited", [&] { entry(user / "kde" / "konsole.desktop", "Terminal"); }},
        {"the subfolder renamed", [&] { fs::rename(user / "kde", user / "gnome"); }},
        {"a linked entry", [&] {
             entry(elsewhere / "real.desktop", "Linked");
             fs::create_symlink(elsewhere / "real.desktop", system2 / "org.example.Linked.desktop");
         }},
        {"the linked entry's file edited", [&] { entry(elsewhere / "real.desktop", "Linked Again"); }},
        {"a root folder replaced by another", [&] {
             // Moves the folder away and makes a new one at the same path. A catalogue that held
             // on to the old folder instead of the path would miss the new entry.
             fs::rename(system1, home.root() / "share1" / "old");
             entry(system1 / "org.example.New.desktop", "New");
         }},
        {"a root folder removed", [&] { fs::remove_all(system1); }},
        {"a root folder that was missing made", [&] { entry(system1 / "org.example.Back.desktop", "Back"); }},
    };
    entry(user / "org.example.Alpha.desktop", "Alpha");
    // At the start user has an entry, system2 exists but is empty, and system1 is missing, so the
    // first step also makes a whole folder appear.
    fs::create_directories(system2);
    auto kept = makeLinuxAppCatalogue({user.string(), system1.string(), system2.string()});
    EXPECT_EQ(kept->apps(), apps());
    auto version = kept->version();
    EXPECT_EQ(kept->version(), version) << "nothing changed";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = kept->apps();
        // Taken from a fresh catalogue, which leaves the kept one unasked: the lookups below are
        // its first contact with the change.
        step.change();
        // Finding an id, before any listing, sees the change too.
        const auto want = apps();
        // Goes through the ids from before the step, so an entry that has gone must now give
        // nothing. Renaming kde to gnome, for example, ends kde-konsole. The next loop covers ids
        // that are new or changed.
        for (const auto& app : before) EXPECT_EQ(kept->find(app.id), listed(want, app.id)) << app.id;
        for (const auto& app : want) EXPECT_EQ(kept->find(app.id), app) << app.id;
        const auto now = kept->apps();
        EXPECT_EQ(now, apps());
        // Makes sure the step had an effect; without one, the demand for a new version below would
        // be wrong.
        EXPECT_NE(now, before) << "each step changes the list";
        EXPECT_NE(kept->version(), version);
        // Having taken in the change, the version must hold still: another listing with nothing
        // altered may not move it.
        version = kept->version();
        EXPECT_EQ(kept->apps(), now);
        EXPECT_EQ(kept->version(), version);
    }
}

TEST_F(LinuxAppCatalogue, FindAgreesWithTheList) {
    entry(user / "org.example.Editor.desktop", "My Editor");
    entry(system1 / "org.example.Editor.desktop", "Editor");
    entry(user / "org.example.Hidden.desktop", "Hidden", "Hidden=true\n");
    entry(system1 / "org.example.Hidden.desktop", "Hidden");
    entry(system2 / "google-chrome.desktop", "Chrome");
    entry(system1 / "kde" / "org.kde.konsole.desktop", "Konsole");
    entry(system2 / "kde-org.kde.konsole.desktop", "Shadowed");
    entry(system1 / "a" / "b-c.desktop", "Dashed");
    auto catalogue = makeLinuxAppCatalogue({user.string(), system1.string(), system2.string()});
    const auto listed = catalogue->apps();
    // Besides ordinary ids this asks for a hidden app, an unknown one, an empty text, a relative
    // path and a name with a leading dot. None of these is listed, so find must return nothing.
    // The id a-b-c comes from a/b-c.desktop: a dash may stand for a folder boundary or be part of
    // a name, so an id alone does not tell the path.
    for (const char* id : {"org.example.Editor", "org.example.Hidden", "google-chrome", "kde-org.kde.konsole", "a-b-c",
                           "org.example.Missing", "", "../share1/applications/org.example.Editor", ".hidden"}) {
        SCOPED_TRACE(id);
        std::optional<CatalogueApp> want;
        for (const auto& app : listed)
            if (app.id == id) want = app;
        EXPECT_EQ(catalogue->find(id), want);
    }
    EXPECT_EQ(catalogue->find("google-chrome")->file, (system2 / "google-chrome.desktop").string());
    EXPECT_EQ(catalogue->find("kde-org.kde.konsole")->name, "Konsole");
}

}  // namespace
}  // namespace panelwick
