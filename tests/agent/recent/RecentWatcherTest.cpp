/*
 * Exercises RecentWatcher, which finds the OneDrive folders in the home folder, searches them for
 * recently changed documents and opens a listed file on request. setSettings and start each set
 * off a search, and the tests play its results back through search.deliver. The outcome is read
 * from files, from the count of onChange calls and from the notes. Folder changes and the renewal
 * of the search hang on a timer that the tests move with scheduler.advance.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/recent/RecentWatcher.hpp"
#include "support/fakes/FakeDefaultApps.hpp"
#include "support/fakes/FakeDocumentSearch.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempHome;
using testing::ElementsAre;

class RecentWatcherTest : public ::testing::Test {
protected:
    RecentWatcherTest() {
        fs::create_directories(homeFolder);
        // The callbacks can be set here because the watcher, a member, is already built when the
        // constructor's body runs.
        watcher.onChange = [this] { ++changes; };
        watcher.note = [this](const std::string& text) { notes.push_back(text); };
        defaults.extensions = {{"docx", "org.example.Writer"}, {"pdf", "-reader"}, {"txt", "libreoffice-writer"}};
    }

    std::string folder(const std::string& name) {
        fs::create_directories(homeFolder / name);
        return (homeFolder / name).string();
    }
    // The age is taken from the scheduler's clock at the time of the call, so a candidate built
    // before an advance grows older with it.
    RecentCandidate changed(const std::string& path, std::chrono::seconds ago) {
        return {path, std::nullopt, scheduler.now() - ago};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& f : watcher.files()) out.push_back(f.name + "." + f.kind);
        return out;
    }

    // The order of these members matters: paths needs home, homeFolder needs paths, and the
    // watcher is built from the fakes above it. Being declared after them, it is also destroyed
    // before them.
    TempHome home;
    test::FakePaths paths{home.root().string()};
    fs::path homeFolder = paths.home();
    test::ManualScheduler scheduler;
    test::FakeDocumentSearch search;
    test::FakeDefaultApps defaults;
    test::FakeWorkspace workspace;
    RecentWatcher watcher{
        {.scheduler = scheduler, .search = search, .defaultApps = defaults, .workspace = workspace, .paths = paths}};
    int changes = 0;
    std::vector<std::string> notes;
};

TEST_F(RecentWatcherTest, SearchesTheOneDriveFoldersInNameOrder) {
    const auto business = folder("OneDrive - Contoso");
    const auto personal = folder("OneDrive");
    folder("onedrive-lower");
    folder("Documents");
    TempHome::write(homeFolder / "OneDrive.txt", "a file counts too: nothing checks");
    watcher.setSettings(Config::Recent{.count = 30, .days = 7});
    watcher.start();
    // Plain byte order: "OneDrive" is a prefix of the others and comes first, and a space sorts
    // before a full stop. The match on the name is case-sensitive, so "onedrive-lower" is left
    // out.
    EXPECT_EQ(watcher.roots(), (std::vector<std::string>{personal, business, (homeFolder / "OneDrive.txt").string()}));
    ASSERT_TRUE(search.running());
    // The latest search is the one to look at, since setSettings had already begun one before
    // start.
    EXPECT_EQ(search.searches.back()->query.roots, watcher.roots());
    EXPECT_EQ(search.searches.back()->query.since, scheduler.now() - std::chrono::hours(24 * 7));
    EXPECT_EQ(search.searches.back()->query.limit, 5000u);

    // The lock file is the newest of the four and is still left out of the list, but it counts as
    // found, hence "3 listed from 4" in the note.
    ASSERT_TRUE(search.deliver({changed(personal + "/Plan.docx", 10s), changed(business + "/Deals/Offer.pdf", 20s),
                                changed(business + "/Deals/.~lock.Offer.pdf#", 1s), changed(personal + "/Notes.txt", 30s)}));
    EXPECT_THAT(names(), ElementsAre("Plan.docx", "Offer.pdf", "Notes.txt"));
    EXPECT_EQ(watcher.files()[0].app, "org.example.Writer");
    // Just the name of the folder that holds the file, not its path below the root.
    EXPECT_EQ(watcher.files()[1].folder, "Deals");
    EXPECT_EQ(watcher.files()[1].app, std::nullopt);  // "-reader" is no app's id
    EXPECT_EQ(watcher.files()[2].app, "libreoffice-writer");
    EXPECT_THAT(notes, ElementsAre("Recent documents: 3 listed from 4 found in 3 OneDrive folder(s)"));
    EXPECT_EQ(changes, 1);

    // The same results again: nothing told, nothing noted.
    search.deliver({changed(personal + "/Plan.docx", 10s), changed(business + "/Deals/Offer.pdf", 20s),
                    changed(business + "/Deals/.~lock.Offer.pdf#", 1s), changed(personal + "/Notes.txt", 30s)});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notes.size(), 1u);
}

// Three different .md files in two deliveries cost one lookup. No app is registered for md, so the
// empty answer is remembered as well and not asked for again.
TEST_F(RecentWatcherTest, DefaultAppsAreLookedUpOncePerKindBetweenRestarts) {
    const auto root = folder("OneDrive");
    watcher.setSettings(Config::Recent{});
    watcher.start();
    search.deliver({changed(root + "/a.md", 1s), changed(root + "/b.md", 2s), changed(root + "/c.docx", 3s)});
    search.deliver({changed(root + "/a.md", 1s), changed(root + "/d.md", 5s)});
    EXPECT_EQ(watcher.files()[0].app, std::nullopt);
    EXPECT_EQ(defaults.extensionLookups["md"], 1);
    EXPECT_EQ(defaults.extensionLookups["docx"], 1);
    // A restart forgets them: a default app changed since shows.
    watcher.setSettings(Config::Recent{.count = 5});
    defaults.extensions["md"] = "org.example.Markdown";
    search.deliver({changed(root + "/a.md", 1s)});
    EXPECT_EQ(watcher.files()[0].app, "org.example.Markdown");
    EXPECT_EQ(defaults.extensionLookups["md"], 2);
}

TEST_F(RecentWatcherTest, WithoutAFolderNothingIsSearched) {
    watcher.setSettings(Config::Recent{});
    watcher.start();
    EXPECT_TRUE(search.searches.empty());
    EXPECT_TRUE(watcher.files().empty());
    // Noted at the settings' restart and again at start, which clears the last note.
    EXPECT_THAT(notes, ElementsAre("Recent documents: no OneDrive folder found on this computer",
                                   "Recent documents: no OneDrive folder found on this computer"));
    // A folder made while the agent runs is searched within 60 s.
    const auto root = folder("OneDrive");
    // The timer runs in steps of 60 s from start: nothing at 59 s, the search at 60 s. It is the
    // first search of all, because without a root none was begun.
    scheduler.advance(59s);
    EXPECT_TRUE(search.searches.empty());
    scheduler.advance(1s);
    ASSERT_EQ(search.searches.size(), 1u);
    EXPECT_EQ(search.searches[0]->query.roots, std::vector<std::string>{root});
    // And one removed is dropped as soon.
    search.deliver({changed(root + "/a.txt", 1s)});
    EXPECT_EQ(watcher.files().size(), 1u);
    // The next tick finds the root gone, stops the search and empties the list without waiting for
    // new results.
    fs::remove_all(root);
    scheduler.advance(60s);
    EXPECT_FALSE(search.running());
    EXPECT_TRUE(watcher.files().empty());
    EXPECT_EQ(notes.back(), "Recent documents: no OneDrive folder found on this computer");
}

// Counts the searches begun: 1 after the first settings, 2 after start, still 2 after equal
// settings, 3 after a new count.
TEST_F(RecentWatcherTest, SettingsRestartOnlyWhenTheyChange) {
    const auto root = folder("OneDrive");
    std::vector<RecentCandidate> four;
    for (int i = 0; i < 4; ++i) four.push_back(changed(root + "/f" + std::to_string(i) + ".txt", std::chrono::seconds(i)));
    watcher.setSettings(Config::Recent{.count = 3});
    EXPECT_EQ(search.searches.size(), 1u);
    watcher.start();  // restarts even so
    EXPECT_EQ(search.searches.size(), 2u);
    search.deliver(four);
    EXPECT_EQ(watcher.files().size(), 3u);

    watcher.setSettings(Config::Recent{.count = 3});  // an unchanged reload
    EXPECT_EQ(search.searches.size(), 2u);
    EXPECT_TRUE(search.running());
    watcher.setSettings(Config::Recent{.count = 2});
    EXPECT_EQ(search.searches.size(), 3u);
    search.deliver(four);
    EXPECT_EQ(watcher.files().size(), 2u);

    // Off: the list empties once and the search stops; the timer then does nothing.
    const int before = changes;
    watcher.setSettings(std::nullopt);
    EXPECT_FALSE(search.running());
    EXPECT_TRUE(watcher.files().empty());
    EXPECT_EQ(changes, before + 1);
    // With the timer still at work this folder would be picked up within 60 s, and the seven hours
    // would also pass the six-hour renewal. The count of searches stays at 3, so neither happens
    // once the settings are gone.
    folder("OneDrive - New");
    scheduler.advance(60s);
    scheduler.advance(std::chrono::hours(7));
    EXPECT_EQ(search.searches.size(), 3u);
    EXPECT_EQ(changes, before + 1);
}

// Age is looked at on the 60 s ticks and has to exceed six hours. At 21600 s it is equal, so the
// renewal comes with the tick at 21660 s.
TEST_F(RecentWatcherTest, RenewedAfterSixHours) {
    folder("OneDrive");
    watcher.setSettings(Config::Recent{});
    watcher.start();
    ASSERT_EQ(search.searches.size(), 2u);
    scheduler.advance(21600s);  // exactly six hours: not yet
    EXPECT_EQ(search.searches.size(), 2u);
    scheduler.advance(60s);
    EXPECT_EQ(search.searches.size(), 3u);
    EXPECT_TRUE(search.running());
}

TEST_F(RecentWatcherTest, AtMost5000ResultsCount) {
    const auto root = folder("OneDrive");
    watcher.setSettings(Config::Recent{.count = 10});
    watcher.start();
    std::vector<RecentCandidate> many;
    // With the newest file added below, 6001 candidates are delivered. The cut falls after the
    // first 5000 in order of delivery, before the list of ten is chosen, and the note counts 5000
    // too.
    for (int i = 0; i < 6000; ++i) many.push_back(changed(root + "/f" + std::to_string(i) + ".txt", 1s));
    // Only beyond the cut is there a newer file: it must not be seen.
    many.push_back(changed(root + "/newest.txt", 0s));
    search.deliver(many);
    EXPECT_EQ(notes.back(), "Recent documents: 10 listed from 5000 found in 1 OneDrive folder(s)");
    EXPECT_EQ(watcher.files().size(), 10u);
    for (const auto& f : watcher.files()) EXPECT_NE(f.name, "newest");
}

TEST_F(RecentWatcherTest, ASearchThatCannotStartKeepsTheList) {
    const auto root = folder("OneDrive");
    watcher.setSettings(Config::Recent{});
    watcher.start();
    search.deliver({changed(root + "/a.txt", 1s)});
    // From here on a restart fails. The file found earlier stays listed, so a failed start does
    // not blank a list that was good until then.
    search.startFails = true;
    watcher.setSettings(Config::Recent{.count = 4});
    EXPECT_EQ(notes.back(), "Recent documents: the search could not be started");
    EXPECT_EQ(watcher.files().size(), 1u);
    // A repeated failure is noted once.
    const auto noted = notes.size();
    // The new count makes this a real second attempt and not an ignored reload; only the note is
    // held back, being the same as the last.
    watcher.setSettings(Config::Recent{.count = 5});
    EXPECT_EQ(notes.size(), noted);
}

TEST_F(RecentWatcherTest, OpensOnlyInsideTheRoots) {
    const auto root = folder("OneDrive");
    TempHome::write(root + "/Plan.docx", "x");
    TempHome::write(home.root() / "secret.txt", "x");
    fs::create_symlink(home.root() / "secret.txt", root + "/link.txt");
    fs::create_directory_symlink(home.root(), root + "/up");
    watcher.setSettings(Config::Recent{});
    watcher.start();
    // No search delivers anything in this test, so these files were never listed. open judges by
    // the path it is given and not by the watcher's own list.
    auto file = [](std::string path) { return RecentFile{.id = RecentFiles::id(path), .path = path, .kind = "docx"}; };
    // The paths are resolved before they are compared: a symlink or a ".." that leads out of the
    // root is refused although its text begins with the root. "OneDriveOther" shares the root's
    // first letters but is another folder, so a bare prefix comparison would not do. A missing
    // file inside the root is "failed", not "refused".
    const struct {
        std::string path;
        std::string outcome;
    } table[] = {
        {root + "/Plan.docx", "ok"},
        {(home.root() / "secret.txt").string(), "refused: outside OneDrive"},
        {root + "/link.txt", "refused: outside OneDrive"},     // a symlink out of the root
        {root + "/up/secret.txt", "refused: outside OneDrive"},  // a folder link out of it
        {root + "/../../secret.txt", "refused: outside OneDrive"},
        {root + "/Gone.docx", "failed"},
        {root + "Other/Plan.docx", "refused: outside OneDrive"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(watcher.open(file(c.path)), c.outcome);
    }
    // One entry after the whole table: neither the refused paths nor the missing file were opened.
    EXPECT_EQ(workspace.opened, std::vector<std::string>{root + "/Plan.docx"});
    // A desktop that does not accept the file gives the same answer as a file that is missing.
    workspace.openAccepted = false;
    EXPECT_EQ(watcher.open(file(root + "/Plan.docx")), "failed");
}

}  // namespace
}  // namespace panelwick
