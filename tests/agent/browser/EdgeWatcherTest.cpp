/*
 * Follows EdgeWatcher from choosing a browser, through reading the profiles in its Local State
 * file, to opening a window for one profile. Time moves only when a test advances the manual
 * scheduler, and the files lie in a temporary home. A test changes the fakes or the file, then
 * lets 5 s pass or calls a setter so that the watcher looks again. Results come back through
 * onChange, which is counted, through note, which is collected, and through the commands and
 * window calls the fakes record. EdgeWatcherOpen builds on the same fixture with Chrome already
 * chosen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/browser/EdgeWatcher.hpp"
#include "support/fakes/FakeAppCatalogue.hpp"
#include "support/fakes/FakeDefaultApps.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/fakes/FakeWindowSystem.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempHome;
using testing::ElementsAre;

// The keys are folder names and the inner names are what the user sees. Opening a profile needs
// both: the folder for the command line and the name for matching window titles.
constexpr const char* threeProfiles = R"({"profile":{"info_cache":{
    "Default":{"name":"Personal"},"Profile 1":{"name":"Work"},"Profile 2":{"name":"Club"}}}})";

class EdgeWatcherTest : public ::testing::Test {
protected:
    // The callbacks are set before any test calls start or a setter, so the first change is
    // counted too.
    EdgeWatcherTest() {
        watcher.onChange = [this] { ++changes; };
        watcher.note = [this](const std::string& text) { notes.push_back(text); };
    }
    // The fixture made the pipe, so it closes both ends.
    ~EdgeWatcherTest() override {
        ::close(errRead);
        ::close(errWrite);
    }
    static std::array<int, 2> pipeEnds() {
        std::array<int, 2> fds{-1, -1};
        // Without O_NONBLOCK, standardError() would hang once the pipe is empty, because the write
        // end stays open during the test.
        EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK), 0);
        return fds;
    }

    // Installs a browser form: its desktop entry is known to the workspace.
    void install(const std::string& id) { workspace.installed[id] = "/apps/" + id + ".desktop"; }
    void uninstall(const std::string& id) { workspace.installed.erase(id); }

    // The data folder may have several parts, as in "BraveSoftware/Brave-Browser".
    fs::path stateOf(const std::string& dataFolder) const { return home.root() / "config" / dataFolder / "Local State"; }
    // Writes a Local State with a given modification time.
    static void writeState(const fs::path& file, const std::string& text, std::int64_t mtime) {
        // Writing sets the modification time to the present, so the wanted time has to be applied
        // afterwards.
        TempHome::write(file, text);
        touch(file, mtime);
    }
    static void touch(const fs::path& file, std::int64_t mtime) {
        // The pair is access time and modification time, both in whole seconds.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    std::string standardError() {
        std::string out;
        char buffer[4096];
        // Ends when read returns -1 on the empty pipe or 0 at its end. The text is used up by
        // reading, so a second call gives only what was written since.
        for (ssize_t n; (n = ::read(errRead, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    std::vector<std::string> folders() const {
        std::vector<std::string> out;
        for (const auto& p : watcher.found()) out.push_back(p.folder);
        return out;
    }

    TempHome home;
    test::FakePaths paths{home.root().string()};
    test::ManualScheduler scheduler;
    test::FakeWorkspace workspace;
    test::FakeDefaultApps defaults;
    test::FakeWindowSystem windows;
    test::FakeAppCatalogue apps;  // version 0: the browser is chosen afresh each time
    // These must stand before the watcher and in this order: the pipe is made first, then its ends
    // are named, then errWrite is passed on as errorFD.
    std::array<int, 2> errPipe = pipeEnds();
    int errRead = errPipe[0], errWrite = errPipe[1];
    EdgeWatcher watcher{{.scheduler = scheduler,
                         .workspace = workspace,
                         .defaultApps = defaults,
                         .paths = paths,
                         .windows = &windows,
                         .catalogue = &apps,
                         .errorFD = errWrite}};
    // Initialised after the watcher, which is why the callbacks that use these two are set in the
    // constructor body and not in the watcher's initialiser.
    int changes = 0;
    std::vector<std::string> notes;
};

TEST_F(EdgeWatcherTest, ADifferentConfiguredListTellsOnce) {
    const std::vector<EdgeProfile> profiles = {{"Default", "Work", "#aabbcc"}, {"Profile 1", "Home", std::nullopt}};
    watcher.setConfigured(profiles);
    // An equal list must not tell again, so the count stays at 1 until the empty list really
    // differs.
    watcher.setConfigured(profiles);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(watcher.configured(), profiles);
    watcher.setConfigured({});
    EXPECT_EQ(changes, 2);
}

TEST_F(EdgeWatcherTest, StartsOnAutoWithNoBrowser) {
    EXPECT_EQ(watcher.setting(), "auto");
    watcher.start();
    EXPECT_EQ(watcher.browser(), std::nullopt);
    EXPECT_TRUE(watcher.found().empty());
    EXPECT_EQ(changes, 0);  // no browser before, none now
    // Having no browser is answered first, before any window or command is tried.
    EXPECT_EQ(watcher.open({"Default", "Work", std::nullopt}), "no browser");
}

TEST_F(EdgeWatcherTest, FollowsTheDefaultBrowserAndReadsItsProfiles) {
    install("google-chrome");
    install("brave-browser");
    // Two browsers are installed, and on "auto" the handler for https decides between them.
    defaults.schemes["https"] = "brave-browser";
    writeState(stateOf("BraveSoftware/Brave-Browser"), threeProfiles, 1000);
    watcher.start();
    ASSERT_TRUE(watcher.browser());
    EXPECT_EQ(watcher.browser()->bundleID, "brave-browser");
    EXPECT_THAT(folders(), ElementsAre("Default", "Profile 1", "Profile 2"));
    // The browser and its three profiles appear in the same look and are told as one change.
    EXPECT_EQ(changes, 1);
    // The timer looks again every 5 s; nothing changed, nothing told.
    scheduler.advance(5s);
    scheduler.advance(5s);
    EXPECT_EQ(changes, 1);
    // One lookup at the start and one for each of the two timer runs. The fixture's catalogue has
    // version 0, so no earlier choice is reused.
    EXPECT_GE(defaults.schemeLookups, 3);
}

TEST_F(EdgeWatcherTest, AFlatpakReadsItsOwnConfigFolder) {
    install("com.google.Chrome");
    // The profile file of a Flatpak lies under .var/app and its application id in the home folder,
    // not in the usual config folder.
    TempHome::write(home.root() / "home" / ".var" / "app" / "com.google.Chrome" / "config" / "google-chrome" / "Local State",
                    threeProfiles);
    // start() is not called: setting a different value is enough to choose the browser and read
    // its file.
    watcher.setSetting("chrome");
    ASSERT_TRUE(watcher.browser());
    EXPECT_TRUE(watcher.browser()->flatpak);
    EXPECT_EQ(watcher.found().size(), 3u);
}

TEST_F(EdgeWatcherTest, ASettingChangeRefreshesAtOnceTheSameSettingDoesNothing) {
    install("microsoft-edge");
    install("google-chrome");
    writeState(stateOf("google-chrome"), threeProfiles, 1000);
    watcher.start();
    // No default browser is set here, so "auto" falls back on the installed ones and takes Edge
    // before Chrome.
    EXPECT_EQ(watcher.browser()->key, "edge");
    // Edge has no Local State in this home, so a browser appearing without profiles counts as a
    // change as well.
    EXPECT_EQ(changes, 1);
    watcher.setSetting("chrome");
    EXPECT_EQ(watcher.browser()->key, "chrome");
    EXPECT_EQ(watcher.found().size(), 3u);
    EXPECT_EQ(changes, 2);
    // Taken just before the repeated setting, to show that an equal value returns before anything
    // is looked up.
    const int lookups = defaults.schemeLookups;
    watcher.setSetting("chrome");
    EXPECT_EQ(defaults.schemeLookups, lookups);
    // "none" must win although two browsers are installed. Losing the browser and its profiles
    // together adds one change, from 2 to 3.
    watcher.setSetting("none");
    EXPECT_EQ(watcher.browser(), std::nullopt);
    EXPECT_TRUE(watcher.found().empty());
    EXPECT_EQ(changes, 3);
}

TEST_F(EdgeWatcherTest, TheFileIsReadOnlyWhenItsDateChanges) {
    install("google-chrome");
    const auto file = stateOf("google-chrome");
    writeState(file, threeProfiles, 1000);
    watcher.start();
    EXPECT_EQ(changes, 1);

    // Touched without a change: read again, nothing told.
    touch(file, 2000);
    scheduler.advance(5s);
    EXPECT_EQ(changes, 1);
    // New contents under the same date are not seen; a new date shows them.
    writeState(file, R"({"profile":{"info_cache":{"Default":{"name":"Solo"}}}})", 2000);
    scheduler.advance(5s);
    // The file now names one profile, but its date is still 2000, so the three from the earlier
    // read remain.
    EXPECT_EQ(watcher.found().size(), 3u);
    touch(file, 3000);
    scheduler.advance(5s);
    EXPECT_THAT(watcher.found(), ElementsAre(EdgeProfile{"Default", "Solo", std::nullopt}));  // kept, though one is no choice
    EXPECT_EQ(changes, 2);

    // Gone: no profiles; made again later: its date makes the next look read it.
    fs::remove(file);
    scheduler.advance(5s);
    EXPECT_TRUE(watcher.found().empty());
    EXPECT_EQ(changes, 3);
    writeState(file, threeProfiles, 4000);
    scheduler.advance(5s);
    EXPECT_EQ(watcher.found().size(), 3u);
    EXPECT_EQ(changes, 4);
    // Broken contents: no profiles and no note.
    writeState(file, "{not json", 5000);
    scheduler.advance(5s);
    EXPECT_TRUE(watcher.found().empty());
    EXPECT_TRUE(notes.empty());
}

TEST_F(EdgeWatcherTest, AnOversizedFileGivesNoProfilesAndOneNote) {
    install("google-chrome");
    const auto file = stateOf("google-chrome");
    std::string big = threeProfiles;
    // Inserted before the last brace, the padding becomes one more member of the outer object. The
    // text stays valid JSON, so its size is the only reason to turn it down.
    big.insert(big.size() - 1, ",\"pad\":\"" + std::string(EdgeWatcher::maxLocalState, 'x') + "\"");
    writeState(file, big, 1000);
    watcher.start();
    EXPECT_TRUE(watcher.found().empty());
    scheduler.advance(5s);
    scheduler.advance(5s);
    // The watcher meets the same file three times, at the start and on two timer runs, but writes
    // the note once.
    EXPECT_THAT(notes, ElementsAre("Browser: Chrome's Local State is larger than 4 MB, so no profiles are read from it"));
}

TEST_F(EdgeWatcherTest, UninstallingTheChosenBrowserTellsOnce) {
    install("google-chrome");
    writeState(stateOf("google-chrome"), threeProfiles, 1000);
    watcher.setSetting("chrome");
    watcher.start();
    // setSetting has already found Chrome and its profiles, so start finds the same state and adds
    // no second change.
    EXPECT_EQ(changes, 1);
    uninstall("google-chrome");
    scheduler.advance(5s);
    EXPECT_EQ(watcher.browser(), std::nullopt);
    EXPECT_TRUE(watcher.found().empty());
    // Browser and profiles vanish in one look, which counts once; the two looks after it find
    // nothing new.
    EXPECT_EQ(changes, 2);
    scheduler.advance(5s);
    scheduler.advance(5s);
    EXPECT_EQ(changes, 2);
}

// With a catalogue that tells its version, the installed browsers are looked up again only
// when it changed; the default browser and the setting are followed at once as before.
TEST_F(EdgeWatcherTest, TheChoiceIsKeptWhileTheCatalogueIsTheSame) {
    test::FakeAppCatalogue catalogue;
    catalogue.versionNumber = 7;
    // Shares the scheduler with the fixture's watcher, which is not started here and so adds no
    // timer runs to the lookup count.
    EdgeWatcher kept{{.scheduler = scheduler,
                      .workspace = workspace,
                      .defaultApps = defaults,
                      .paths = paths,
                      .windows = &windows,
                      .catalogue = &catalogue,
                      .errorFD = errWrite}};
    install("google-chrome");
    kept.start();
    ASSERT_TRUE(kept.browser());
    EXPECT_EQ(kept.browser()->bundleID, "google-chrome");
    const int lookups = workspace.applicationLookups;
    EXPECT_GT(lookups, 0);
    scheduler.advance(5s);
    scheduler.advance(5s);
    // Both timer runs came with version 7 unchanged, so the installed applications were not
    // searched again.
    EXPECT_EQ(workspace.applicationLookups, lookups);

    uninstall("google-chrome");
    install("chromium");
    scheduler.advance(5s);
    EXPECT_EQ(kept.browser()->bundleID, "google-chrome") << "the catalogue said nothing changed";
    catalogue.versionNumber = 8;
    scheduler.advance(5s);
    // Moving from version 7 to 8 drops the kept choice. Chrome is gone by now, so the new search
    // arrives at Chromium.
    EXPECT_EQ(kept.browser()->bundleID, "chromium");

    install("microsoft-edge");
    // The version is still 8, so it is the changed https handler that causes the new choice.
    defaults.schemes["https"] = "microsoft-edge";
    scheduler.advance(5s);
    EXPECT_EQ(kept.browser()->bundleID, "microsoft-edge");
    kept.setSetting("chrome");
    // Chrome is not installed at this point. A named browser that is missing gives none, even
    // though Chromium and Edge are there.
    EXPECT_EQ(kept.browser(), std::nullopt);
    catalogue.versionNumber = 0;  // no longer known: chosen afresh each time
    install("google-chrome");
    scheduler.advance(5s);
    EXPECT_EQ(kept.browser()->bundleID, "google-chrome");
}

// Chooses Chrome through setSetting without calling start, so the watcher has its profiles before
// each test. No process runs until a test fills the workspace, for example with running().
class EdgeWatcherOpen : public EdgeWatcherTest {
protected:
    EdgeWatcherOpen() {
        install("google-chrome");
        writeState(stateOf("google-chrome"), threeProfiles, 1000);
        watcher.setSetting("chrome");
    }
    const EdgeProfile work{"Profile 1", "Work", std::nullopt};
    void running(int pid) {
        // A terminated Chrome before the live one and another app after it make sure that the
        // right process is picked, not just the first entry.
        workspace.running = {{.pid = 7, .bundleID = "google-chrome", .terminated = true},
                             {.pid = pid, .bundleID = "google-chrome"},
                             {.pid = 8, .bundleID = "org.other.App"}};
    }
};

TEST_F(EdgeWatcherOpen, NotRunningStartsANewWindow) {
    EXPECT_EQ(watcher.open(work), "ok (new window: Chrome was not running)");
    // The folder "Profile 1" goes on the command line, not the shown name "Work".
    EXPECT_THAT(workspace.commands, ElementsAre("/apps/google-chrome.desktop --profile-directory=Profile 1"));
    workspace.commandError = "No such file or directory";
    EXPECT_EQ(watcher.open(work), "failed: No such file or directory");
}

TEST_F(EdgeWatcherOpen, RaisesTheWindowWhoseTitleNamesTheProfile) {
    running(40);
    // Windows 2 and 3 have the same title, and only the process tells them apart: 99 is not the
    // running Chrome.
    windows.list = {{.id = 1, .pid = 40, .title = "Inbox - Personal"},
                    {.id = 2, .pid = 99, .title = "Mail - Work"},  // another app's
                    {.id = 3, .pid = 40, .title = "Mail - Work"}};
    EXPECT_EQ(watcher.open(work), "ok (raised window)");
    EXPECT_THAT(windows.calls, ElementsAre("activate 3"));
    // Raising takes two steps: the window is activated in the window system and its process in the
    // workspace.
    EXPECT_THAT(workspace.activated, ElementsAre(40));
    EXPECT_TRUE(workspace.commands.empty());
}

TEST_F(EdgeWatcherOpen, ABrowserStartedFromATerminalIsFoundByItsWindows) {
    apps.list = {{.id = "google-chrome", .name = "Chrome", .file = "/apps/google-chrome.desktop",
                  .command = "google-chrome-stable"}};
    // Nothing is put in workspace.running. The windows' class leads to the catalogue entry, and
    // their pid 41 leads to this process.
    workspace.processes = {{41, {.pid = 41, .started = 900}}};
    windows.list = {{.id = 1, .pid = 41, .title = "Inbox - Personal", .appClass = "Google-chrome", .instance = "google-chrome"},
                    {.id = 2, .pid = 41, .title = "Mail - Work", .appClass = "Google-chrome", .instance = "google-chrome"},
                    {.id = 3, .pid = 50, .title = "Notes - Work", .appClass = "Other", .instance = "other"}};
    EXPECT_EQ(watcher.open(work), "ok (raised window)");
    EXPECT_THAT(windows.calls, ElementsAre("activate 2"));
    EXPECT_THAT(workspace.activated, ElementsAre(41));
    EXPECT_TRUE(workspace.commands.empty());
    EXPECT_EQ(workspace.runningReads, 0) << "a tap never lists the processes";
}

TEST_F(EdgeWatcherOpen, NoMatchingWindowWritesTheTitleEndsAndStartsANewWindow) {
    running(40);
    const std::string longTitle = "A very long page title that goes on and on - and on \u00e9 - Personal";
    windows.list = {{.id = 1, .pid = 40, .title = "Inbox - Personal"},
                    {.id = 2, .pid = 40, .title = longTitle},
                    {.id = 3, .pid = 40, .title = "News - Workshop"}};
    EXPECT_EQ(watcher.open(work), "ok (new window: none of 3 windows named the profile)");
    EXPECT_EQ(standardError(), "Browser: no window named 'Work'. Window titles end:\n"
                               "  \u2026Inbox - Personal\n"
                               "  \u2026 title that goes on and on - and on \u00e9 - Personal\n"
                               "  \u2026News - Workshop\n");
    EXPECT_EQ(workspace.commands.size(), 1u);
}

TEST_F(EdgeWatcherOpen, WithoutTheWindowServiceTheReasonIsPermission) {
    running(40);
    windows.trusted = false;
    // The flag turns true with the first open that lacks permission, not when the watcher is made.
    EXPECT_FALSE(watcher.askedForPermission());
    EXPECT_EQ(watcher.open(work), "ok (new window: no Accessibility permission)");
    EXPECT_TRUE(watcher.askedForPermission());
    EXPECT_EQ(watcher.open(work), "ok (new window: no Accessibility permission)");
    // Lacking permission does not stop the opening: each of the two calls starts a new window.
    EXPECT_EQ(workspace.commands.size(), 2u);
    EXPECT_TRUE(windows.calls.empty());

    // Built without a window system, a catalogue or an error descriptor. It must give the same
    // reason as a window system that is not trusted.
    EdgeWatcher blind{{.scheduler = scheduler, .workspace = workspace, .defaultApps = defaults, .paths = paths}};
    blind.setSetting("chrome");
    EXPECT_EQ(blind.open(work), "ok (new window: no Accessibility permission)");
}

TEST_F(EdgeWatcherOpen, NothingButAProfileFolderReachesTheCommandLine) {
    // This folder would otherwise be read as an option of the browser. Chrome is not running here,
    // so a folder that was accepted would show up in workspace.commands.
    EXPECT_EQ(watcher.open({"--user-data-dir=/tmp/x", "Evil", std::nullopt}), "failed: not a profile folder");
    EXPECT_EQ(watcher.open({"../../x", "Evil", std::nullopt}), "failed: not a profile folder");
    EXPECT_TRUE(workspace.commands.empty());
}

}  // namespace
}  // namespace panelwick
