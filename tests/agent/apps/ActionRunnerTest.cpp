/*
 * Runs ActionRunner against fake workspace, window and catalogue objects, and checks both the
 * outcome string it returns and the calls the fakes recorded. Two tests are tables of cases, one
 * for perform and one for open, and a third covers a refused open. Each case gets a fresh set of
 * fakes, so recorded calls never carry over. The cases for open do share one temporary folder tree
 * and the process's working folder, so their set-up steps clear what earlier ones created.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "agent/apps/ActionRunner.hpp"
#include "support/fakes/FakeAppCatalogue.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/fakes/FakeWindowSystem.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::FakeWorkspace;

constexpr const char* calc = "org.example.Calc";
// The launch expectations use this path, not the bundle ID: an installed app is started through
// its desktop file.
constexpr const char* calcFile = "/usr/share/applications/org.example.Calc.desktop";

// Instances made here differ only in pid and the terminated flag, so the pids in the expectations
// tell which copy was reached.
RunningApplication instance(int pid, bool terminated = false) {
    return {.pid = pid, .started = 1, .bundleID = calc, .applicationPath = calcFile, .terminated = terminated};
}

Command run(Action action) { return {Command::Run{.id = "button", .action = std::move(action)}}; }
Command app(AppVerb verb, std::string bundleID = calc) { return {Command::App{.verb = verb, .bundleID = std::move(bundleID)}}; }

// Holds the fakes that a runner acts on. The tests read the recorded calls from here after the
// runner has worked, so a Desktop is declared before its runner and outlives it.
struct Desktop {
    FakeWorkspace ws;
    test::FakeWindowSystem windows;
    test::FakeAppCatalogue catalogue;
    RunningApps apps() { return {ws, windows, catalogue}; }
};

TEST(ActionRunner, PerformsTheAppCommandsAndLeavesTheRest) {
    struct Case {
        const char* name;
        Command command;
        std::function<void(Desktop&)> setUp;
        std::string outcome;
        // The expectations from here on default to empty, and empty means that no such call may
        // happen. A row that gives only an outcome therefore also asserts that nothing was
        // launched, minimised, activated or terminated.
        std::vector<std::string> launched{};
        std::vector<std::string> windowCalls{};
        std::vector<int> terminated{};
    };
    auto installed = [](Desktop& d) { d.ws.installed = {{calc, calcFile}}; };
    // Mixes what must be acted on with what must be skipped. Pid 3 belongs to another app and pid
    // 5 has terminated, which leaves 7 and 9 for quit. Window 71 is minimised and 72 is a dialog,
    // which leaves 70 and 90 for hide; activate takes the later of those in the list, 90.
    auto runningTwice = [](Desktop& d) {
        d.ws.installed = {{calc, calcFile}};
        d.ws.running = {{.pid = 3, .bundleID = "org.example.Other"}, instance(5, true), instance(7), instance(9)};
        d.windows.list = {{.id = 70, .pid = 7, .title = "One"}, {.id = 90, .pid = 9, .title = "Other copy"},
                          {.id = 71, .pid = 7, .title = "Two", .minimised = true},
                          {.id = 72, .pid = 7, .title = "Find", .kind = DesktopWindow::Kind::dialog}};
    };
    auto nothing = [](Desktop&) {};
    const std::vector<Case> cases = {
        {"pinned app button", run(Action::app(calc)), installed, "ok", {calcFile}},
        {"pinned app button, not installed", run(Action::app(calc)), nothing, "not installed"},
        {"pinned app button, the launcher cannot start", run(Action::app(calc)),
         [](Desktop& d) {
             d.ws.installed = {{calc, calcFile}};
             // The fake still records a launch it refuses, so this row expects the file in the
             // launched list as well as "failed".
             d.ws.launchAccepted = false;
         },
         "failed", {calcFile}},
        {"media button", run(Action::media(MediaCommand::playPause)), installed, "not handled here"},
        {"meeting button", run(Action::meeting(MeetingCommand::mute)), installed, "not handled here"},
        {"activate, not running: launched", app(AppVerb::activate), installed, "ok", {calcFile}},
        {"activate, running: its last shown window, of either copy, comes forward, nothing is launched",
         app(AppVerb::activate), runningTwice, "ok", {}, {"activate 90"}},
        {"activate, running but refused", app(AppVerb::activate),
         [&](Desktop& d) {
             runningTwice(d);
             d.windows.requestsSent = false;
         },
         "failed", {}, {"activate 90"}},
        {"activate, running without a window: launched, which shows one", app(AppVerb::activate),
         [&](Desktop& d) {
             runningTwice(d);
             // The instances stay alive and only their windows go. Activate then falls back to a
             // launch, whereas hide with the same set-up further down reports "ok" and does
             // nothing.
             d.windows.list.clear();
         },
         "ok", {calcFile}},
        {"activate, not installed: nothing launched", app(AppVerb::activate), nothing, "not installed"},
        {"hide, the shown windows of every live instance", app(AppVerb::hide), runningTwice, "ok", {},
         {"minimise 70", "minimise 90"}},
        {"hide, refused", app(AppVerb::hide),
         [&](Desktop& d) {
             runningTwice(d);
             // Both windows are still expected in the calls: a refusal for 70 must not stop the
             // attempt on 90.
             d.windows.requestsSent = false;
         },
         "failed", {}, {"minimise 70", "minimise 90"}},
        {"hide, no display", app(AppVerb::hide),
         [&](Desktop& d) {
             runningTwice(d);
             // Unlike a refused request, this must fail before any window call is made, so the row
             // lists none.
             d.windows.trusted = false;
         },
         "failed"},
        {"hide, an app without windows has nothing to hide", app(AppVerb::hide),
         [&](Desktop& d) {
             runningTwice(d);
             d.windows.list.clear();
         },
         "ok"},
        {"hide, not running", app(AppVerb::hide), installed, "not running"},
        {"hide, only a terminated instance", app(AppVerb::hide),
         [](Desktop& d) { d.ws.running = {instance(5, true)}; }, "not running"},
        {"quit, every live instance", app(AppVerb::quit), runningTwice, "ok", {}, {}, {7, 9}},
        {"quit, refused", app(AppVerb::quit),
         [&](Desktop& d) {
             runningTwice(d);
             // As with hide, a refusal for pid 7 must not keep pid 9 from being asked.
             d.ws.terminateAccepted = false;
         },
         "failed", {}, {}, {7, 9}},
        {"quit, not running", app(AppVerb::quit), installed, "not running"},
        {"quit, another app's instance does not count", app(AppVerb::quit, "org.example.Nope"), runningTwice,
         "not running"},
        {"windows", app(AppVerb::windows), runningTwice, "not handled here"},
        {"volume", {Command::Volume{.level = 40}}, runningTwice, "not handled here"},
        {"lock", {Command::LockMac{}}, runningTwice, "not handled here"},
        {"open folder goes through open(folder:)", {Command::OpenFolder{.folder = {.label = "Home", .path = "~"}}},
         runningTwice, "not handled here"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Desktop d;
        k.setUp(d);
        test::FakePaths paths("/nonexistent");
        ActionRunner runner(d.apps(), paths);
        EXPECT_EQ(runner.perform(k.command), k.outcome);
        EXPECT_EQ(d.ws.launched, k.launched);
        EXPECT_EQ(d.windows.calls, k.windowCalls);
        EXPECT_EQ(d.ws.terminated, k.terminated);
        // Holds for the whole table, including the OpenFolder row: perform must leave folders to
        // open.
        EXPECT_TRUE(d.ws.opened.empty());
    }
}

// Moves into a folder for one test and back.
class InFolder {
public:
    // The old folder is saved in the initialiser, before the body changes it. The working folder
    // belongs to the whole process, so without the way back later tests would resolve relative
    // paths here.
    explicit InFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST(ActionRunner, OpensTheFolderThePathNames) {
    test::TempHome temp;
    test::FakePaths paths(temp.root().string());
    const fs::path home = paths.home();
    const fs::path cloud = home;  // the OneDrive clients sync into folders in the home folder
    const fs::path work = temp.root() / "work";
    fs::create_directories(home / "Documents");
    fs::create_directories(work / "Projects");
    // A different folder from Documents in the home folder, so a tilde wrongly expanded without
    // its slash would show up as the wrong opened path.
    fs::create_directories(work / "~Documents");
    test::TempHome::write(home / "notes.txt", "x");
    test::TempHome::write(temp.root() / "file.txt", "x");
    fs::create_directories(temp.root() / "elsewhere");
    fs::create_directory_symlink(temp.root() / "elsewhere", home / "Linked");
    // Needs the work folder to exist already. Being declared after temp, it is destroyed first, so
    // the process has left the tree before temp's destructor runs.
    InFolder in(work);

    struct Case {
        const char* name;
        std::string path;
        std::function<void()> setUp;
        std::string outcome;
        // Left empty when the workspace must not be asked to open anything.
        std::optional<fs::path> opened{};
    };
    auto none = [] {};
    std::vector<fs::path> made;
    auto removeCloud = [&] {
        for (const auto& p : made) fs::remove_all(p);
        made.clear();
    };
    // Only builds the set-up step; the entries appear when the loop calls it, so rows don't mix.
    // The two lists are captured by copy because these parameters are gone by then, while the
    // record of made paths is shared by reference.
    auto cloudEntries = [&](std::vector<std::string> folders, std::vector<std::string> files = {}) {
        return [&, folders, files] {
            removeCloud();
            for (const auto& f : folders) fs::create_directories(made.emplace_back(cloud / f));
            for (const auto& f : files) test::TempHome::write(made.emplace_back(cloud / f), "x");
        };
    };
    // The onedrive rows pin down the choice among several matches: names are compared by
    // character, so "OneDrive - Beta" comes before "OneDrive-Alpha". The first match is final:
    // when "OneDrive" is a file, the result is "not a folder", even though "OneDrive-Work" would
    // be one.
    const std::vector<Case> cases = {
        {"~ is the home folder", "~", none, "ok", home},
        {"~/ and the rest", "~/Documents", none, "ok", home / "Documents"},
        {"~/ alone", "~/", none, "ok", home / ""},
        {"~/ to a missing folder", "~/Downloads", none, "not a folder"},
        {"~/ to a file", "~/notes.txt", none, "not a folder"},
        {"~/ through a link to a folder", "~/Linked", none, "ok", home / "Linked"},
        {"an absolute folder", (temp.root() / "elsewhere").string(), none, "ok", temp.root() / "elsewhere"},
        {"an absolute file", (temp.root() / "file.txt").string(), none, "not a folder"},
        {"the Mac's applications folder", "/Applications", none, "not a folder"},
        {"relative to the working folder", "Projects", none, "ok", work / "Projects"},
        {"a tilde without a slash is relative", "~Documents", none, "ok", work / "~Documents"},
        {"a tilde without a slash, missing", "~Downloads", none, "not a folder"},
        {"onedrive: a space sorts before a hyphen", "onedrive",
         cloudEntries({"OneDrive-Alpha", "OneDrive - Beta", "onedrive-lower", "Dropbox"}), "ok",
         cloud / "OneDrive - Beta"},
        {"onedrive: case matters", "onedrive", cloudEntries({"onedrive-lower", "ONEDRIVE"}), "no OneDrive folder"},
        {"onedrive: no OneDrive folder at all", "onedrive", removeCloud, "no OneDrive folder"},
        {"onedrive: the first match is a file", "onedrive", cloudEntries({"OneDrive-Work"}, {"OneDrive"}),
         "not a folder"},
        {"onedrive: a single match", "onedrive", cloudEntries({"OneDrive-Work"}, {"Other"}), "ok",
         cloud / "OneDrive-Work"},
        {"a path that looks like an option is taken as a file path", "--help", none, "not a folder"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.setUp();
        Desktop d;
        auto& ws = d.ws;
        ActionRunner runner(d.apps(), paths);
        EXPECT_EQ(runner.open(Config::Apps::Folder{.label = "F", .path = k.path}), k.outcome);
        if (k.opened) {
            // Compared as text, so the form of the path counts: "~/" must keep its trailing slash,
            // and a link is passed on under its own name, not its target's.
            EXPECT_EQ(ws.opened, std::vector<std::string>{k.opened->string()});
        } else {
            EXPECT_TRUE(ws.opened.empty());
        }
    }
}

TEST(ActionRunner, AFolderTheWorkspaceRefusesFailed) {
    test::TempHome temp;
    test::FakePaths paths(temp.root().string());
    // The folder must exist, or the outcome would be "not a folder" and the workspace would never
    // be asked.
    fs::create_directories(paths.home());
    Desktop d;
    auto& ws = d.ws;
    ws.openAccepted = false;
    ActionRunner runner(d.apps(), paths);
    EXPECT_EQ(runner.open({.label = "Home", .path = "~"}), "failed");
    EXPECT_EQ(ws.opened, std::vector<std::string>{paths.home()});
}

}  // namespace
}  // namespace panelwick
