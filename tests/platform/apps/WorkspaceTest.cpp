/*
 * Checks the Linux workspace against folders the tests build themselves: desktop entries, icon
 * themes and a made-up /proc tree. The fixture holds those folders, a catalogue that reads the
 * entries and a starter that records a command in place of running it. A listing of running apps
 * goes from a process's environment or cgroup to a desktop entry, and from there to the
 * catalogue's name for it. Many tests list, change the tree and list again, to show what may be
 * remembered between listings and what must be read anew. A few use the real /proc, real children
 * or real shells, and wait for results in loops with a limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/apps/AppCatalogue.hpp"
#include "platform/common/Png.hpp"
#include "platform/apps/Workspace.hpp"
#include "support/fakes/FakeAppCatalogue.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/PngFiles.hpp"
#include "support/TempHome.hpp"

// POSIX leaves it to the program to declare this one. launchedChild copies it so that its child
// keeps the test's own environment.
extern char** environ;

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// One call of the recording starter: the command as separate arguments, and the variables added to
// the environment, not the whole environment.
struct Started {
    std::vector<std::string> argv, environment;
};

// GoogleTest makes a new fixture for each test, so entries, processes and recorded commands don't
// carry over from one test to the next. Within a table of cases they do, which is why the loops
// clear folders themselves.
class LinuxWorkspace : public ::testing::Test {
public:  // the case tables' lambdas reach in
    // Must stay the first member: the paths below are initialised from it, in the order of
    // declaration.
    TempHome home;
    fs::path apps = home.root() / "apps";
    fs::path icons1 = home.root() / "icons1";
    fs::path icons2 = home.root() / "icons2";
    fs::path pixmaps = home.root() / "pixmaps";
    fs::path proc = home.root() / "proc";
    // Made while the folder is still empty. Tests write their entries afterwards, so this relies
    // on the catalogue reading the folder when asked and not when made.
    std::unique_ptr<AppCatalogue> catalogue = makeLinuxAppCatalogue({apps.string()});
    std::vector<Started> started;
    // What the starter hands back: none means the program started, a text is the reason it did
    // not.
    std::optional<std::string> startFailure;

    // An empty procRoot means the fake tree; the tests with real children pass "/proc". The
    // starter captures the fixture, so a workspace must not be used after the test's end. A call
    // is recorded also when startFailure is set.
    std::unique_ptr<Workspace> workspace(std::string procRoot = {}) {
        WorkspaceFolders folders{.icons = {icons1.string(), icons2.string()}, .pixmaps = {pixmaps.string()}};
        folders.proc = procRoot.empty() ? proc.string() : procRoot;
        return makeLinuxWorkspace(*catalogue, folders, [this](const auto& argv, const auto& env) {
            started.push_back({argv, env});
            return startFailure;
        });
    }

    // Writes an installed app whose file name, Name and Exec all come from the id, and returns the
    // path by which the workspace knows it. Without an icon the Icon key is left out, which
    // differs from an empty one.
    std::string entry(const std::string& id, const std::string& icon = "") {
        const auto file = apps / (id + ".desktop");
        TempHome::write(file, "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + id + "\n" +
                                  (icon.empty() ? "" : "Icon=" + icon + "\n"));
        return file.string();
    }

    // Lets the case tables write through the fixture reference they are given.
    static void write(const fs::path& file, const std::string& bytes) { TempHome::write(file, bytes); }

    // A themed PNG of one colour (its red channel tells the files apart).
    void themed(const fs::path& base, const std::string& folder, const std::string& name, std::uint8_t red, int side = 8) {
        // For example icons1/hicolor/48x48/apps/calc.png. The picture is 8 pixels a side unless
        // told otherwise, whatever the folder is called, so in the size cases the folder's name
        // decides and not the picture in it.
        write(base / "hicolor" / folder / "apps" / (name + ".png"),
              test::solidPng(static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side), red, 0, 0));
    }
};

// The icon's picture: 128 x 128, and the red of its middle pixel.
std::optional<int> redOf(const std::optional<std::string>& bytes) {
    // None stays none, for "no icon". Bytes that don't decode or have another size give -1, which
    // no case expects, so they can't pass for a missing icon.
    if (!bytes) return std::nullopt;
    auto image = png::decode(*bytes);
    if (!image || image->width != 128 || image->height != 128) return -1;
    // Four bytes a pixel with red first: row 64, column 64 is pixel 64 * 128 + 64 = 8256, so byte
    // 33024. The middle also lies inside a picture that is not square, such as the 300 x 200 one.
    return image->pixels[(64 * 128 + 64) * 4];
}

TEST_F(LinuxWorkspace, IconsComeFromTheBestHicolorSizeThenThePixmaps) {
    struct Case {
        const char* name;
        std::function<void(LinuxWorkspace&)> files;
        std::string icon;
        std::optional<int> red;  // none: no icon
    };
    // Every case asks for 128 pixels. Where an icon is expected, each valid file of the case has
    // its own red, so the number found tells which file was chosen.
    const std::vector<Case> cases = {
        {"the smallest size at least as large",
         [](LinuxWorkspace& t) {
             // 48 is too small for 128; of 256 and 512, both large enough, the nearer wins, so red
             // is 20.
             t.themed(t.icons1, "48x48", "calc", 10);
             t.themed(t.icons1, "256x256", "calc", 20);
             t.themed(t.icons1, "512x512", "calc", 30);
         },
         "calc", 20},
        {"an exact size", [](LinuxWorkspace& t) { t.themed(t.icons1, "256x256", "calc", 20); t.themed(t.icons2, "128x128", "calc", 40); },
         "calc", 40},
        {"else the largest below",
         [](LinuxWorkspace& t) {
             // No folder reaches 128, so 48 is the best. It is written between the others so that
             // neither the first nor the last file written gives the right answer by luck.
             t.themed(t.icons1, "16x16", "calc", 10);
             t.themed(t.icons1, "48x48", "calc", 50);
             t.themed(t.icons1, "32x32", "calc", 60);
         },
         "calc", 50},
        {"scaled folders count at their pixel size",
         [](LinuxWorkspace& t) {
             // 64x64@2 holds pictures of 64 * 2 = 128 pixels, an exact match that beats 256.
             // Counted as 64 it would lose to the larger folder.
             t.themed(t.icons1, "256x256", "calc", 20);
             t.themed(t.icons1, "64x64@2", "calc", 70);
         },
         "calc", 70},
        {"the earlier base folder wins a tie",
         [](LinuxWorkspace& t) {
             // Both are exact matches. icons2 is written first, yet icons1 comes first in the
             // workspace's list of folders, and that order decides.
             t.themed(t.icons2, "128x128", "calc", 80);
             t.themed(t.icons1, "128x128", "calc", 90);
         },
         "calc", 90},
        {"a damaged file gives way to the next best",
         [](LinuxWorkspace& t) {
             // The bytes start with a full PNG signature and sit in the folder of the exact size,
             // so this file is the first choice. It shows its damage only on decoding, and the
             // search must then go on to 256x256 and not end without an icon.
             t.write(t.icons1 / "hicolor" / "128x128" / "apps" / "calc.png", "\x89PNG\r\n\x1a\nbroken");
             t.themed(t.icons1, "256x256", "calc", 20);
         },
         "calc", 20},
        {"the pixmaps when the theme has none", [](LinuxWorkspace& t) { t.write(t.pixmaps / "calc.png", test::solidPng(32, 32, 100, 0, 0)); },
         "calc", 100},
        {"the theme before the pixmaps",
         [](LinuxWorkspace& t) {
             // The pixmap is 32 pixels and the theme's folder only 16: the theme is preferred as a
             // whole, before sizes are compared.
             t.write(t.pixmaps / "calc.png", test::solidPng(32, 32, 100, 0, 0));
             t.themed(t.icons1, "16x16", "calc", 10);
         },
         "calc", 10},
        {"a name written with its extension", [](LinuxWorkspace& t) { t.themed(t.icons1, "48x48", "calc", 10); }, "calc.png", 10},
        {"an absolute PNG path",
         [](LinuxWorkspace& t) { t.write(t.home.root() / "opt" / "icon.png", test::solidPng(300, 200, 110, 0, 0)); },
         "", 110},
        {"SVG only counts as none",
         [](LinuxWorkspace& t) { t.write(t.icons1 / "hicolor" / "scalable" / "apps" / "calc.svg", "<svg/>"); }, "calc",
         std::nullopt},
        {"an absolute SVG path counts as none",
         [](LinuxWorkspace& t) { t.write(t.home.root() / "opt" / "icon.svg", "<svg/>"); }, "/ABS/opt/icon.svg", std::nullopt},
        {"XPM only counts as none", [](LinuxWorkspace& t) { t.write(t.pixmaps / "calc.xpm", "/* XPM */"); }, "calc",
         std::nullopt},
        {"folders that are not sizes are not looked in",
         [](LinuxWorkspace& t) {
             // "symbolic" is no size, and 48x32 is not square. Either one being used would give
             // red 10 in place of none.
             t.themed(t.icons1, "symbolic", "calc", 10);
             t.themed(t.icons1, "48x32", "calc", 10);
         },
         "calc", std::nullopt},
        {"a name that climbs out of the theme",
         [](LinuxWorkspace& t) { t.themed(t.icons1, "48x48", "calc", 10); }, "../48x48/apps/calc", std::nullopt},
        {"no Icon key", [](LinuxWorkspace& t) { t.themed(t.icons1, "48x48", "calc", 10); }, "", std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // All cases share one fixture, so a file left by the case before could win the choice in
        // this one.
        fs::remove_all(icons1);
        fs::remove_all(icons2);
        fs::remove_all(pixmaps);
        fs::remove_all(home.root() / "opt");
        k.files(*this);
        std::string icon = k.icon;
        // The temporary folder's path is known only at run time, so the table can't hold it. This
        // case is found by its name: rename it there and here together.
        if (std::string_view(k.name) == "an absolute PNG path") icon = (home.root() / "opt" / "icon.png").string();
        // "/ABS" stands for the temporary folder: dropping its 4 characters from
        // "/ABS/opt/icon.svg" leaves "/opt/icon.svg", which is put after the folder's path.
        if (icon.starts_with("/ABS")) icon = home.root().string() + icon.substr(4);
        const auto file = entry("org.example.Calc", icon);
        // A new workspace for each case, so nothing an earlier one learnt about icons can answer
        // here.
        auto ws = workspace();
        EXPECT_EQ(redOf(ws->icon(file, 128)), k.red);
    }
}

// The only source is 48 pixels a side, so 16 has to be scaled down, and 128 and 300 scaled up past
// the size of the source.
TEST_F(LinuxWorkspace, EveryIconIsTheAskedSizeWithAlpha) {
    themed(icons1, "48x48", "calc", 10, 48);
    const auto file = entry("org.example.Calc", "calc");
    auto ws = workspace();
    for (int size : {16, 128, 300}) {
        SCOPED_TRACE(size);
        auto bytes = ws->icon(file, size);
        ASSERT_TRUE(bytes);
        auto image = png::decode(*bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, static_cast<std::uint32_t>(size));
        EXPECT_EQ(image->height, static_cast<std::uint32_t>(size));
        // Colour type 6: RGBA, 8 bits.
        EXPECT_EQ(static_cast<unsigned char>((*bytes)[25]), 6);
        // A PNG starts with 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 of width
        // and 4 of height, so the bit depth is byte 24 and the colour type byte 25. They are read
        // from the raw bytes, as decoding could hide what was written.
        EXPECT_EQ(static_cast<unsigned char>((*bytes)[24]), 8);
    }
    // Sizes out of range and an entry that does not exist give none. As 300 is accepted above, the
    // upper limit lies somewhere from 300 to below 5000.
    EXPECT_FALSE(ws->icon(file, 0));
    EXPECT_FALSE(ws->icon(file, 5000));
    EXPECT_FALSE(ws->icon((apps / "missing.desktop").string(), 128));
}

TEST_F(LinuxWorkspace, InstalledAppsAreTheCataloguesEntries) {
    const auto calc = entry("org.example.Calc");
    auto ws = workspace();
    // The id is the entry's file name without ".desktop", and the answer is the full path that
    // icon() and launch() take.
    EXPECT_EQ(ws->applicationPath("org.example.Calc"), calc);
    EXPECT_EQ(ws->applicationPath("org.example.Other"), std::nullopt);
}

// The starter gets a list of arguments and no shell line, so the address with a space in it must
// arrive as one argument.
TEST_F(LinuxWorkspace, OpensAndLaunchesThroughDetachedTools) {
    const auto calc = entry("org.example.Calc");
    auto ws = workspace();
    EXPECT_TRUE(ws->open("/home/someone/Documents"));
    EXPECT_TRUE(ws->open("https://example.com/a b"));
    EXPECT_TRUE(ws->launch(calc));
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].argv, (std::vector<std::string>{"xdg-open", "/home/someone/Documents"}));
    EXPECT_TRUE(started[0].environment.empty());
    EXPECT_EQ(started[1].argv, (std::vector<std::string>{"xdg-open", "https://example.com/a b"}));
    EXPECT_EQ(started[2].argv, (std::vector<std::string>{"gio", "launch", calc}));
    // The added variable holds the entry's path. It is the same variable that
    // runningApplications() reads from a process to tell which entry launched it, so the two must
    // keep to one form.
    EXPECT_EQ(started[2].environment, std::vector<std::string>{"GIO_LAUNCHED_DESKTOP_FILE=" + calc});

    // What could pass for an option never reaches the tool.
    started.clear();
    // Refusal has to come before the starter is called: the empty record below proves that, where
    // the false results alone would not.
    EXPECT_FALSE(ws->open("--help"));
    EXPECT_FALSE(ws->open("-"));
    EXPECT_FALSE(ws->open(""));
    EXPECT_FALSE(ws->launch("--help"));
    // launch() wants the absolute path of an entry, as applicationPath() gives it.
    EXPECT_FALSE(ws->launch("relative.desktop"));
    EXPECT_TRUE(started.empty());

    // From here on the starter reports a failure, which open() and launch() turn into false.
    startFailure = "No such file or directory";
    EXPECT_FALSE(ws->open("/tmp"));
    EXPECT_FALSE(ws->launch(calc));
}

TEST_F(LinuxWorkspace, HidingAndActivatingCannotBeDone) {
    auto ws = workspace();
    // The test's own pid is surely alive, so the refusal is not for want of a process.
    RunningApplication app{.pid = ::getpid(), .bundleID = "x"};
    EXPECT_FALSE(ws->hide(app));
    EXPECT_FALSE(ws->activate(app));
}

// One fake /proc entry.
void process(const fs::path& proc, const std::string& pid, const std::string& environment, char state = 'S',
             std::string comm = "app", std::uint64_t started = 5000, int parent = 1) {
    // Follows the layout of /proc/<pid>/stat: pid, name in brackets, state, parent, then filler up
    // to the start time, which is field 22. Adding or removing a filler number would make the
    // reader take another field for the start time.
    std::string stat = pid + " (" + comm + ") " + state + " " + std::to_string(parent) +
                       " 1 1 0 -1 4194560 100 0 0 0 1 1 0 0 20 0 1 0 " +
                       std::to_string(started) + " 1000 100\n";
    TempHome::write(proc / pid / "stat", stat);
    TempHome::write(proc / pid / "environ", environment);
    // Tgid equal to Pid marks a process of its own. The case with a thread overwrites this file
    // with another Tgid. No cgroup file is made here; tests that need one write it themselves.
    TempHome::write(proc / pid / "status", "Name:\t" + comm + "\nTgid:\t" + pid + "\nPid:\t" + pid + "\n");
}

// Each item ends in a zero byte, the last one too, as in /proc/<pid>/environ: {"A=1", "B=2"}
// becomes 8 bytes.
std::string env(std::initializer_list<std::string> items) {
    std::string out;
    for (const auto& i : items) {
        out += i;
        out += '\0';
    }
    return out;
}

// The environment GIO gives a process it launched from `entry`.
std::string launchedFrom(const std::string& entry, const std::string& pid) {
    // The second variable equal to the process's own pid marks the process that was launched. A
    // child inherits both, but has another pid, and is so told apart from the app.
    return env({"GIO_LAUNCHED_DESKTOP_FILE=" + entry, "GIO_LAUNCHED_DESKTOP_FILE_PID=" + pid});
}

TEST_F(LinuxWorkspace, RunningAppsAreProcessesThatADesktopEntryLaunched) {
    const auto calc = entry("org.example.Calc");
    const auto editor = entry("org.example.Editor");
    const std::string F = "GIO_LAUNCHED_DESKTOP_FILE=";
    const std::string P = "GIO_LAUNCHED_DESKTOP_FILE_PID=";
    // Start times differ between the listed processes, so that a mix-up between them would show.
    process(proc, "100", env({"HOME=/x", F + calc, P + "100"}), 'S', "calc", 7000);
    process(proc, "101", env({F + calc, P + "100"}));                       // a child that inherited it
    // The name itself holds a bracket and what looks like a state. Read up to the first ")" the
    // fields would be shifted by two and the start time wrong; the name ends at the last ")".
    process(proc, "99", env({F + editor}), 'R', "a) R (b", 6000);            // older GIO: no _PID
    process(proc, "102", env({F + (apps / "gone.desktop").string(), P + "102"}));  // not an installed app
    process(proc, "103", env({F + calc, P + "103"}), 'Z', "calc", 8000);    // exited, not reaped
    process(proc, "104", env({"HOME=/x"}));                                  // not launched from an entry
    process(proc, "105", env({F + "org.example.Calc.desktop", P + "105"}));  // not a path
    process(proc, "106", env({F + calc, P + "x106"}));                       // a _PID that is no number
    TempHome::write(proc / "self" / "environ", env({F + calc}));             // not a process number
    TempHome::write(proc / "107" / "environ", env({F + calc, P + "107"}));   // no stat
    // Only root can give a folder to another user, so the case is left out for others. It has
    // everything a listed app has except the owner, which alone must keep it out.
    if (::geteuid() == 0) {
        process(proc, "108", env({F + calc, P + "108"}));
        ASSERT_EQ(::chown((proc / "108").c_str(), 12345, 12345), 0);  // someone else's
    }

    auto got = workspace()->runningApplications();
    // Compared as a whole, so order counts too: by pid as a number, 99 before 100, though 99 was
    // made later and would come after "100" as text. The exited process 103 stays listed, marked
    // as terminated.
    const std::vector<RunningApplication> want = {
        {.pid = 99, .started = 6000, .bundleID = "org.example.Editor", .applicationPath = editor},
        {.pid = 100, .started = 7000, .bundleID = "org.example.Calc", .applicationPath = calc},
        {.pid = 103, .started = 8000, .bundleID = "org.example.Calc", .applicationPath = calc, .terminated = true},
    };
    EXPECT_EQ(got, want);
}

// Launchers that start apps in a systemd scope of their own (the desktop's shell, Flatpak)
// name the app in the scope, however little of their environment the app keeps.
TEST_F(LinuxWorkspace, AnAppScopeNamesTheAppOfItsFirstProcess) {
    const auto term = entry("org.example.Term");
    const auto standin = entry("standin");
    const std::string slice = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
    // The start time is 5000 plus the pid, so 200 starts at 5200. With the uptime of 6000 ticks
    // written below, it is 800 ticks or 8 s old, past the 2 s during which a scope is not yet
    // relied on.
    const auto scoped = [&](const std::string& pid, const std::string& unit, int parent, const std::string& environment = "",
                            char state = 'S') {
        process(proc, pid, environment, state, "app", 5000 + std::stoull(pid), parent);
        // One line in the form of cgroup v2, "0::" and the path. The last part of the path is the
        // unit, and the app's id stands in it between the launcher's name and the closing number.
        write(proc / pid / "cgroup", slice + unit + "\n");
    };
    scoped("200", "app-gnome-org.example.Term-200.scope", 1);
    // Has the same scope as its parent, so it is not the first process there. Without that rule
    // every helper of an app would be listed as an app.
    scoped("201", "app-gnome-org.example.Term-200.scope", 200);   // its child, in its scope
    scoped("202", "vte-spawn-abc.scope", 200);                     // its child in a scope of its own
    scoped("203", "app-flatpak-standin-77.scope", 1);               // a dot-less id
    scoped("204", "app-gnome-org.example.Gone-1.scope", 1);        // no such app
    scoped("205", "app-gnome-standin-9.scope", 203, env({"GIO_LAUNCHED_DESKTOP_FILE=" + term,
                                                          "GIO_LAUNCHED_DESKTOP_FILE_PID=205"}));  // the launch decides
    // An exited process is still named by its scope, here with an empty environment.
    scoped("206", "app-gnome-org.example.Term-206.scope", 1, "", 'Z');
    process(proc, "207", env({"HOME=/x"}));                         // no cgroup file
    // Younger than 2 s: its launcher may not have moved it into the scope yet.
    process(proc, "208", "", 'S', "app", 5900);
    write(proc / "208" / "cgroup", slice + "app-gnome-standin-208.scope\n");
    // Process 208 started at 5900, so it is 100 ticks or 1 s old. Its scope names an installed
    // app, and its age alone keeps it out of the list.
    write(proc / "uptime", "60.00 12345.50\n");  // 6000 ticks of 1/100 s

    auto ws = workspace();
    // lastRunningApplications() gives the result of the latest runningApplications() call and does
    // not look for itself, so it is empty before the first.
    EXPECT_TRUE(ws->lastRunningApplications().empty());
    const auto got = ws->runningApplications();
    const std::vector<RunningApplication> want = {
        {.pid = 200, .started = 5200, .bundleID = "org.example.Term", .applicationPath = term},
        {.pid = 203, .started = 5203, .bundleID = "standin", .applicationPath = standin},
        {.pid = 205, .started = 5205, .bundleID = "org.example.Term", .applicationPath = term},
        {.pid = 206, .started = 5206, .bundleID = "org.example.Term", .applicationPath = term, .terminated = true},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(ws->lastRunningApplications(), want);

    // One process as it is now, with no app named; none for one that is gone.
    EXPECT_EQ(ws->process(201), (RunningApplication{.pid = 201, .started = 5201}));
    // process() reports pid, start time and state, and leaves the app's fields empty even for 206,
    // which the listing above did name.
    EXPECT_EQ(ws->process(206), (RunningApplication{.pid = 206, .started = 5206, .terminated = true}));
    EXPECT_EQ(ws->process(999), std::nullopt);
    EXPECT_EQ(ws->process(0), std::nullopt);
    // An unreadable folder gives an empty list, and that replaces the remembered one: the last
    // result must not outlive the processes in it.
    fs::remove_all(proc);
    EXPECT_TRUE(ws->runningApplications().empty());
    EXPECT_TRUE(ws->lastRunningApplications().empty());
}

TEST_F(LinuxWorkspace, WithoutLaunchedProcessesTheCatalogueIsNotRead) {
    test::FakeAppCatalogue fake;
    fs::create_directories(proc);
    process(proc, "100", env({"HOME=/x"}));
    // The first root has a process that nothing launched, the second does not exist. In both there
    // is nothing to name, so the count of calls on the catalogue must stay 0.
    for (const auto& root : {proc.string(), std::string("/nonexistent/proc")}) {
        SCOPED_TRACE(root);
        auto ws = makeLinuxWorkspace(fake, {.proc = root}, [](const auto&, const auto&) { return std::nullopt; });
        EXPECT_TRUE(ws->runningApplications().empty());
    }
    EXPECT_EQ(fake.calls, 0);
}

// A real child, launched as an entry would have launched it.
pid_t launchedChild(const std::string& desktopFile) {
    // The variable with the pid is not set, since the pid is unknown before the spawn; the child
    // is listed by the same rule as process 99 of the older GIO above. Whoever calls this must
    // reap the child; if a test stops early, the sleep ends by itself after 30 s.
    std::vector<std::string> envItems;
    for (char** e = environ; *e; ++e) envItems.emplace_back(*e);
    envItems.push_back("GIO_LAUNCHED_DESKTOP_FILE=" + desktopFile);
    std::vector<char*> envp;
    // The pointers lead into envItems, so all items must be there before this loop: a later
    // push_back could move the strings and leave the pointers dangling.
    for (auto& i : envItems) envp.push_back(i.data());
    envp.push_back(nullptr);
    // posix_spawn takes pointers to writable characters, hence arrays and not string literals.
    char program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

TEST_F(LinuxWorkspace, QuitsARealInstanceWithSigterm) {
    const auto calc = entry("org.example.Calc");
    auto ws = workspace("/proc");
    const pid_t pid = launchedChild(calc);
    ASSERT_GT(pid, 0);
    std::optional<RunningApplication> app;
    // Looks up to 100 times, 20 ms apart, so for at least 2 s before giving up.
    for (int i = 0; i < 100 && !app; ++i) {
        for (auto& a : ws->runningApplications())
            if (a.pid == pid) app = a;
        if (!app) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleID, "org.example.Calc");
    EXPECT_FALSE(app->terminated);

    // A listing whose start time is not the process's names another process: refused.
    auto impostor = *app;
    // Pid and start time together name a process. A pid alone may since have gone to another one,
    // and the signal would then end the wrong program.
    impostor.started += 1;
    EXPECT_FALSE(ws->terminate(impostor));
    // With WNOHANG, 0 means the child is there and has not ended: the refused call did it no harm.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);

    EXPECT_TRUE(ws->terminate(*app));
    int status = 0;
    // Waits and reaps, so that the pid is really gone for the next check. Until then the child
    // would still exist as an exited process.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Gone now: nothing is delivered.
    EXPECT_FALSE(ws->terminate(*app));
    EXPECT_FALSE(ws->terminate(RunningApplication{}));
}

// What a later listing must see when a process changed since the one before: the first
// listing learns each process, the change is made, the second must agree with the change.
TEST_F(LinuxWorkspace, ALaterListingSeesWhatChangedInAProcess) {
    const auto calc = entry("org.example.Calc");
    const std::string launched = env({"GIO_LAUNCHED_DESKTOP_FILE=" + calc, "GIO_LAUNCHED_DESKTOP_FILE_PID=300"});
    const std::string plain = env({"HOME=/x"});
    // A new folder under the same name, as the kernel makes for a new process with a reused pid.
    auto another = [](const fs::path& proc, const std::string& environment, char state, const std::string& comm,
                      std::uint64_t started) {
        // Built beside the old folder and then moved into its place, so path, pid and even start
        // time can be the same while the folder is a different one. Calling process() on the
        // existing folder rewrites its files in place and so stands for an exec, where the process
        // remains the same.
        process(proc / "next", "300", environment, state, comm, started);
        fs::remove_all(proc / "300");
        fs::rename(proc / "next" / "300", proc / "300");
    };
    struct Case {
        const char* name;
        // With 100000 s a start at tick 5000 is long ago. With 100 s, and the quarter second added
        // below, the clock is at tick 10025, so a start at 9950 is 75 ticks or 0.75 s ago: a young
        // process, whose exec may still come.
        std::uint64_t uptimeSeconds;  // start times below are in ticks of 1/100 s
        std::function<void(const fs::path&)> before, change;
        std::vector<std::pair<int, bool>> after;  // pid, terminated
    };
    const std::vector<Case> cases = {
        {"another process takes the pid within the same start tick", 100000,
         [&](const fs::path& p) { process(p, "300", plain, 'S', "app", 5000); },
         [&](const fs::path& p) { another(p, launched, 'S', "app", 5000); }, {{300, false}}},
        {"another process takes the pid later", 100000,
         [&](const fs::path& p) { process(p, "300", plain, 'S', "app", 5000); },
         [&](const fs::path& p) { another(p, launched, 'S', "calc", 9000); }, {{300, false}}},
        {"the app quits and another process takes the pid", 100000,
         [&](const fs::path& p) { process(p, "300", launched, 'S', "calc", 5000); },
         [&](const fs::path& p) { another(p, plain, 'S', "calc", 5000); }, {}},
        {"a young process's launcher execs the app", 100,
         [&](const fs::path& p) { process(p, "300", plain, 'S', "launcher", 9950); },
         [&](const fs::path& p) { process(p, "300", launched, 'S', "calc", 9950); }, {{300, false}}},
        {"a young process execs one of the same name", 100,
         [&](const fs::path& p) { process(p, "300", plain, 'S', "calc", 9950); },
         [&](const fs::path& p) { process(p, "300", launched, 'S', "calc", 9950); }, {{300, false}}},
        {"the app execs a program without the variables", 100000,
         [&](const fs::path& p) { process(p, "300", launched, 'S', "calc", 5000); },
         [&](const fs::path& p) { process(p, "300", plain, 'S', "other", 5000); }, {}},
        {"the app exits and waits to be reaped", 100000,
         [&](const fs::path& p) { process(p, "300", launched, 'S', "calc", 5000); },
         [&](const fs::path& p) { process(p, "300", launched, 'Z', "calc", 5000); }, {{300, true}}},
        {"the app is gone", 100000, [&](const fs::path& p) { process(p, "300", launched, 'S', "calc", 5000); },
         [&](const fs::path& p) { fs::remove_all(p / "300"); }, {}},
        {"a process starts beside the others", 100000,
         [&](const fs::path& p) { process(p, "300", plain, 'S', "app", 5000); },
         [&](const fs::path& p) {
             // Process 300 is left untouched, and known from before as no app; the new folder
             // beside it must still be found.
             process(p, "301", env({"GIO_LAUNCHED_DESKTOP_FILE=" + calc, "GIO_LAUNCHED_DESKTOP_FILE_PID=301"}), 'S',
                     "calc", 9000);
         },
         {{301, false}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(proc);
        write(proc / "uptime", std::to_string(k.uptimeSeconds) + ".25 12345.50\n");
        k.before(proc);
        // The same workspace must make all three listings, as what it remembers is under test. The
        // second one, before any change, lets it use what the first one learnt.
        auto ws = workspace();
        (void)ws->runningApplications();
        (void)ws->runningApplications();
        k.change(proc);
        std::vector<std::pair<int, bool>> got;
        for (const auto& app : ws->runningApplications()) {
            EXPECT_EQ(app.bundleID, "org.example.Calc");
            got.emplace_back(app.pid, app.terminated);
        }
        EXPECT_EQ(got, k.after);
    }
}

// While the kernel's last pid stays the same no process was made, so the listing is skipped
// and only the apps and young processes already known are looked at again; while it moved by
// a little, the pids after the old one are looked at too. Each case looks twice, makes its
// change, and looks again; where the last pid is then is the case's own.
TEST_F(LinuxWorkspace, WhileNoProcessIsMadeOnlyTheKnownAppsAreLookedAtAgain) {
    const auto calc = entry("org.example.Calc");
    auto launched = [&](const std::string& pid) {
        return env({"GIO_LAUNCHED_DESKTOP_FILE=" + calc, "GIO_LAUNCHED_DESKTOP_FILE_PID=" + pid});
    };
    const std::string plain = env({"HOME=/x"});
    // In a real /proc, "self" leads to the reader's own pid. A link that agrees with it shows that
    // the folder counts pids as this process does.
    const auto self = std::to_string(::getpid());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> before, change;
        int lastPid;  // after the change; 500 before it
        std::vector<std::pair<int, bool>> after;  // pid, terminated
    };
    // The app every case starts with, and an app made with the given pid.
    const auto calcRuns = [&](const fs::path& p) { process(p, "300", launched("300")); };
    const auto made = [&](const std::string& pid) {
        // The pid is captured by copy because the parameter is gone when the case is run; the rest
        // refers to locals that live until the end of the test.
        return [&, pid](const fs::path& p) { process(p, pid, launched(pid)); };
    };
    // The last pid starts at 500. At 501 just pid 501 is new; at 5000 some 4500 pids would have to
    // be tried, more than listing costs; 400 is lower than 500, so the count wrapped. Pid 301,
    // made without being announced, is the witness: it appears in the result exactly when the
    // whole folder was listed.
    const std::vector<Case> cases = {
        {"nothing listed anew while the last pid stays (a folder the kernel would not make)",
         calcRuns, made("301"), 500, {{300, false}}},
        {"a process made: looked at by its pid, the one after the last",
         calcRuns, made("501"), 501, {{300, false}, {501, false}}},
        {"a pid the kernel would not have given out since is not looked for",
         calcRuns, made("301"), 501, {{300, false}}},
        {"more pids given out than a listing costs: the folder is listed",
         calcRuns, made("301"), 5000, {{300, false}, {301, false}}},
        {"the pids wrapped round: the folder is listed",
         calcRuns, made("301"), 400, {{300, false}, {301, false}}},
        {"a thread made: /proc answers for its id, but it is no process of its own",
         calcRuns,
         [&](const fs::path& p) {
             // Environment and stat are those of a launched app, so the Tgid of 300 is all that
             // tells this thread from a process. A listing of the folder would not show it, but
             // asking for its id directly does.
             process(p, "501", launched("501"));
             TempHome::write(p / "501" / "status", "Name:\tworker\nTgid:\t300\nPid:\t501\n");
         },
         501, {{300, false}}},
        {"the app exits and waits to be reaped", calcRuns,
         [&](const fs::path& p) { process(p, "300", launched("300"), 'Z'); }, 500, {{300, true}}},
        {"the app is gone", calcRuns,
         [&](const fs::path& p) { fs::remove_all(p / "300"); }, 500, {}},
        {"the app execs a program without the variables",
         calcRuns,
         [&](const fs::path& p) { process(p, "300", plain, 'S', "other"); }, 500, {}},
        {"a young process was seen: looked at again, as its exec may come",
         [&](const fs::path& p) {
             // The clock is at tick 10000: process 300 started at 5000, 50 s ago, while 302
             // started at 9950, half a second ago. Only the second is young enough for its
             // launcher to be watched for an exec.
             process(p, "300", launched("300"));
             process(p, "302", plain, 'S', "launcher", 9950);
         },
         [&](const fs::path& p) { process(p, "302", launched("302"), 'S', "calc", 9950); }, 500,
         {{300, false}, {302, false}}},
        {"the folder is not this process's namespace: listed each time",
         [&](const fs::path& p) {
             process(p, "300", launched("300"));
             // "self" now leads to 1, not to the test's pid, so last pids and folder names may be
             // counted differently and can't be compared. The old link must go first, as a link is
             // not made over an existing one.
             fs::remove(p / "self");
             fs::create_symlink("1", p / "self");
         },
         made("301"), 500, {{300, false}, {301, false}}},
        {"no loadavg: listed each time",
         [&](const fs::path& p) {
             process(p, "300", launched("300"));
             // Missing for the first two listings only: the file is written again after the
             // change, with 500. With no earlier number to compare it to, the folder still has to
             // be listed.
             fs::remove(p / "loadavg");
         },
         made("301"), 500, {{300, false}, {301, false}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(proc);
        write(proc / "uptime", "100.00 12345.50\n");  // start times here are in ticks of 1/100 s
        write(proc / "loadavg", "0.10 0.20 0.30 1/90 500\n");
        fs::create_symlink(self, proc / "self");
        // Runs after the common files are written, because some cases remove or replace them.
        k.before(proc);
        auto ws = workspace();
        (void)ws->runningApplications();
        (void)ws->runningApplications();
        k.change(proc);
        write(proc / "loadavg", "0.10 0.20 0.30 1/91 " + std::to_string(k.lastPid) + "\n");
        std::vector<std::pair<int, bool>> got;
        for (const auto& app : ws->runningApplications()) got.emplace_back(app.pid, app.terminated);
        EXPECT_EQ(got, k.after);
    }
}

// A /proc whose last pid is 500, with the calculator launched from its entry as pid 300.
std::string calcRunsAs300(LinuxWorkspace& t) {
    const auto calc = t.entry("org.example.Calc");
    TempHome::write(t.proc / "uptime", "100.00 12345.50\n");
    TempHome::write(t.proc / "loadavg", "0.10 0.20 0.30 1/90 500\n");
    // Throws if the link is already there, so call this once in a test.
    fs::create_symlink(std::to_string(::getpid()), t.proc / "self");
    process(t.proc, "300", launchedFrom(calc, "300"));
    return calc;
}

// What is learnt of the processes made since the last listing is kept until the next one:
// it comes once they could be as many as were listed (64 at least), so it stays bounded.
TEST_F(LinuxWorkspace, ProcessesMadeBetweenListingsAreForgottenByTheNext) {
    const auto calc = calcRunsAs300(*this);
    auto ws = workspace();
    ASSERT_EQ(ws->runningApplications().size(), 1u);
    // Seen only by a listing: no pid after the last is its.
    process(proc, "299", launchedFrom(calc, "299"));
    // Pid 299 lies below the last pid of 500, so trying the new pids one by one can't find it. The
    // result growing from 1 to 2 apps is therefore the sign that the folder was listed.
    int lookedUntilListed = 0;
    // Each pass makes one more process and moves the last pid by one. The end at 1000 stops the
    // loop after 499 passes if no listing comes, and the upper bound below then fails.
    for (int pid = 501; pid < 1000 && ws->runningApplications().size() == 1; ++pid) {
        process(proc, std::to_string(pid), env({"HOME=/x"}));
        write(proc / "loadavg", "0.10 0.20 0.30 1/91 " + std::to_string(pid) + "\n");
        ++lookedUntilListed;
    }
    EXPECT_GT(lookedUntilListed, 64);
    // Not an exact count: from 65 to 130 passes are accepted, which shows both that listings are
    // skipped and that they do come back.
    EXPECT_LE(lookedUntilListed, 2 * 64 + 2);
}

// An app whose stat could not be read for a moment is dropped from a skipped listing; the
// next one reads the whole folder, though no process was made, and finds it again.
TEST_F(LinuxWorkspace, AnAppDroppedWithoutAListingIsLookedForInTheNext) {
    const auto calc = calcRunsAs300(*this);
    auto ws = workspace();
    EXPECT_EQ(ws->runningApplications().size(), 1u);
    // Moved within the temporary folder, so that it comes back as the very same folder with the
    // same files. The last pid stays 500 throughout, so nothing but the dropped app can cause the
    // next full listing.
    fs::rename(proc / "300", home.root() / "away");
    EXPECT_TRUE(ws->runningApplications().empty());
    fs::rename(home.root() / "away", proc / "300");
    EXPECT_EQ(ws->runningApplications().size(), 1u);
}

// The running apps are named from the catalogue as it is now, also when a process was
// named before the change.
TEST_F(LinuxWorkspace, RunningAppsAreNamedFromTheCatalogueAsItIsNow) {
    const auto calc = entry("org.example.Calc");
    // Lies outside the folder the catalogue reads, so it is no entry of its own. Process 301 gets
    // its name only because the link leads to an installed one.
    const auto link = home.root() / "links" / "calc.desktop";
    fs::create_directories(link.parent_path());
    fs::create_symlink(calc, link);
    write(proc / "uptime", "100000.00 1.00\n");
    const std::string F = "GIO_LAUNCHED_DESKTOP_FILE=", P = "GIO_LAUNCHED_DESKTOP_FILE_PID=";
    process(proc, "300", env({F + calc, P + "300"}), 'S', "calc", 5000);
    process(proc, "301", env({F + link.string(), P + "301"}), 'S', "calc", 5000);  // a link to the entry
    auto ws = workspace();
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& app : ws->runningApplications()) out.push_back(std::to_string(app.pid) + " " + app.bundleID);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"300 org.example.Calc", "301 org.example.Calc"}));
    // Takes the target from under the link as well, so both processes lose their name though
    // neither has changed. Writing the entry again at the same path gives both back.
    fs::remove(calc);
    EXPECT_EQ(ids(), std::vector<std::string>{});
    entry("org.example.Calc");
    EXPECT_EQ(ids(), (std::vector<std::string>{"300 org.example.Calc", "301 org.example.Calc"}));
    // The link now leads elsewhere: that process is no installed app's any more.
    fs::remove(link);
    write(home.root() / "links" / "other.desktop", "[Desktop Entry]\nType=Application\nName=O\nExec=o\n");
    fs::create_symlink(home.root() / "links" / "other.desktop", link);
    EXPECT_EQ(ids(), std::vector<std::string>{"300 org.example.Calc"});
}

// A real pid taken again by a real process at once, so fast that both have one start time:
// the second, launched from an entry, is listed. Needs the right to set the next pid.
TEST_F(LinuxWorkspace, ARealPidTakenAgainIsSeenAsTheNewProcess) {
    // The kernel gives the next process the first free pid after the number in this file; writing
    // it needs special rights.
    if (::access("/proc/sys/kernel/ns_last_pid", W_OK) != 0) GTEST_SKIP() << "cannot choose the next pid here";
    const auto calc = entry("org.example.Calc");
    auto ws = workspace("/proc");
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Names an entry that is not installed, so the workspace looks at the process and learns
        // that it is no app. That is the knowledge that must not pass to the next holder of the
        // pid.
        const pid_t first = launchedChild("/nonexistent/not-an-entry.desktop");
        ASSERT_GT(first, 0);
        for (const auto& app : ws->runningApplications()) EXPECT_NE(app.pid, first);
        ::kill(first, SIGKILL);
        ASSERT_EQ(::waitpid(first, nullptr, 0), first);
        {
            // The block closes the file before the next child is spawned. Otherwise the number
            // could still be in the stream's buffer, and the kernel would choose the pid without
            // it.
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            last << first - 1;
        }
        const pid_t second = launchedChild(calc);
        ASSERT_GT(second, 0);
        if (second != first) {  // another process took it first: try again
            ::kill(second, SIGKILL);
            ::waitpid(second, nullptr, 0);
            continue;
        }
        // The exec of the child may not have happened yet.
        bool listed = false;
        // Up to 100 looks, 10 ms apart: at least 1 s for the new child to show up.
        for (int i = 0; i < 100 && !listed; ++i) {
            for (const auto& app : ws->runningApplications()) listed = listed || app.pid == second;
            if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(listed);
        ::kill(second, SIGKILL);
        ::waitpid(second, nullptr, 0);
        return;
    }
    GTEST_SKIP() << "the pid was always taken by another process first";
}

TEST(StartDetached, RunsTheProgramWithTheAddedEnvironment) {
    TempHome home;
    const auto out = home.root() / "out.txt";
    // With "sh -c" the argument after the script becomes $0, so the path needs no quoting inside
    // the script. HOME exists already in the environment as a rule, and the added value must win
    // over it.
    auto failure = startDetached({"sh", "-c", "echo \"$PANELWICK_T1 $HOME\" > \"$0\"", out.string()},
                                 {"PANELWICK_T1=hello", "HOME=/replaced"});
    ASSERT_FALSE(failure) << *failure;
    std::optional<std::string> text;
    // The program is detached, so there is no exit to wait for. The shell creates the file before
    // echo fills it, hence the test for empty text; the loop gives up after 250 rounds of 20 ms,
    // some 5 s.
    for (int i = 0; i < 250 && (!text || text->empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = TempHome::read(out);
    }
    EXPECT_EQ(text, "hello /replaced\n");
}

TEST(StartDetached, AMissingProgramFailsAtOnce) {
    // The error of the exec reaches the caller as the system's text for it, and is not lost in a
    // child that was started and then failed.
    EXPECT_EQ(startDetached({"panelwick-no-such-tool"}, {}), "No such file or directory");
    // An empty command has no program to run and counts as a failure too.
    EXPECT_TRUE(startDetached({}, {}));
}

TEST(StartDetached, TheAppInheritsNoDescriptorAndRunsInItsOwnSession) {
    TempHome home;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);  // deliberately without close-on-exec
    const auto out = home.root() / "stat.txt";
    // $$ is the shell's own pid, so the file gets the stat of the started process and not that of
    // cat. The sleep of 2 s outlasts the 1.5 s of the poll below, so a kept descriptor would make
    // the poll time out.
    ASSERT_FALSE(startDetached({"sh", "-c", "cat /proc/$$/stat > \"$0\"; sleep 2", out.string()}, {}));
    ::close(fds[1]);
    // Had the child kept the write end, this would wait for the whole sleep.
    pollfd p{fds[0], POLLIN, 0};
    // With the test's own write end closed, no writer is left and poll reports the hang-up at
    // once. The read of 0 bytes then confirms the end of the pipe, as opposed to data in it.
    EXPECT_EQ(::poll(&p, 1, 1500), 1);
    char c;
    EXPECT_EQ(::read(fds[0], &c, 1), 0);
    ::close(fds[0]);

    std::optional<std::string> stat;
    for (int i = 0; i < 250 && (!stat || stat->empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stat = TempHome::read(out);
    }
    ASSERT_TRUE(stat && !stat->empty());
    // Fields after the command name: state, parent, group, session.
    std::istringstream fields(stat->substr(stat->rfind(')') + 2));
    std::string state;
    long parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    // stol stops at the space after the first number, which is the pid.
    const long pid = std::stol(*stat);
    // A process whose session and group both have its own pid leads both. It is therefore cut off
    // from the test's terminal and from signals sent to the test's group.
    EXPECT_EQ(session, pid);
    EXPECT_EQ(group, pid);
    EXPECT_NE(session, static_cast<long>(::getsid(0)));
}

TEST(WorkspaceFolders, StandardFoldersFollowTheDataFolders) {
    test::FakePaths paths("/r");
    auto folders = standardWorkspaceFolders(paths);
    // The order matters, as the earlier folder wins a tie between icons: the user's own folders
    // come first, then the shared ones. The .icons folder of the home has no counterpart among the
    // pixmaps.
    EXPECT_EQ(folders.icons, (std::vector<std::string>{"/r/home/.icons", "/r/data/icons", "/r/share1/icons", "/r/share2/icons"}));
    EXPECT_EQ(folders.pixmaps, (std::vector<std::string>{"/r/data/pixmaps", "/r/share1/pixmaps", "/r/share2/pixmaps"}));
    EXPECT_EQ(folders.proc, "/proc");
}


TEST_F(LinuxWorkspace, LaunchesAnAppsOwnCommandWithArguments) {
    const auto file = apps / "google-chrome.desktop";
    write(file, "[Desktop Entry]\nType=Application\nName=Chrome\nExec=\"/opt/google chrome/chrome\" --new %U\n");
    auto ws = workspace();
    EXPECT_EQ(ws->applicationPath("google-chrome"), file.string());
    // Unlike launch(), this gives none for success and a text for a failure. The quoted program
    // stays one argument without its quotes, %U is dropped, and the given argument comes last, its
    // space kept.
    EXPECT_EQ(ws->launchCommand(file.string(), {"--profile-directory=Profile 1"}), std::nullopt);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].argv,
              (std::vector<std::string>{"/opt/google chrome/chrome", "--new", "--profile-directory=Profile 1"}));

    startFailure = "No such file or directory";
    EXPECT_EQ(ws->launchCommand(file.string(), {"-x"}), "No such file or directory");
    // The quote is not closed, so no command can be read from the line.
    write(apps / "broken.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=\"open\n");
    EXPECT_EQ(ws->launchCommand((apps / "broken.desktop").string(), {}), "the app's desktop entry names no command");
    EXPECT_EQ(ws->launchCommand((apps / "missing.desktop").string(), {}), "the app's desktop entry cannot be read");
    // The first start and the failed one with "-x". The broken and the missing entry were turned
    // down before the starter was called.
    EXPECT_EQ(started.size(), 2u);
}

}  // namespace
}  // namespace panelwick
