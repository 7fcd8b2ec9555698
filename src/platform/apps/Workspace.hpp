// The desktop as the agent acts on it: opening things, the installed and running apps,
// and their icons.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panelwick {

class AppCatalogue;
class Paths;

// One running instance of an installed app.
struct RunningApplication {
    int pid = 0;
    std::uint64_t started = 0;     // the kernel's start time: a reused pid is never taken for it
    std::string bundleID{};        // the desktop-file id of its app's entry
    std::string applicationPath{}; // that entry's file
    bool terminated = false;       // it has exited and waits to be reaped
    bool operator==(const RunningApplication&) const = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens a URL, file or folder in the user's default app. True when the request was
    // accepted (the opener started); a target that could pass for an option is refused.
    // Never waits for the opened app.
    virtual bool open(const std::string& target) = 0;
    // The app that would open links of this URL scheme ("msteams"): its desktop-file id, or
    // none when no app claims the scheme. Reads the desktop's settings; may block briefly.
    virtual std::optional<std::string> applicationForScheme(const std::string& scheme) = 0;
    // The desktop file of the installed app with this bundle identifier, or none. Looks at
    // the few files that can carry the id; may block briefly.
    virtual std::optional<std::string> applicationPath(const std::string& bundleID) = 0;
    // Starts the app's own command, its entry's Exec with the field codes left out, with
    // `arguments` after it: an argument vector, never a shell, in a session of its own. Not
    // awaited. None when it started, else why not (the system's words).
    virtual std::optional<std::string> launchCommand(const std::string& applicationPath,
                                                     const std::vector<std::string>& arguments) = 0;
    // Launches the app at that path, or lets a running one come forward. True when the
    // launch was started; it is not awaited, so a launch that fails later still answered true.
    virtual bool launch(const std::string& applicationPath) = 0;
    // The running instances of installed apps, by pid: the processes their entries
    // launched. Reads /proc; may block briefly.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // What the last runningApplications() gave, without a look at any process; empty
    // before the first.
    virtual std::vector<RunningApplication> lastRunningApplications() = 0;
    // The process with this pid as it is now, with no app named: none when it is gone or
    // another user's. Reads that one process's files.
    virtual std::optional<RunningApplication> process(int pid) = 0;
    // Brings the instance to the front; false when it cannot be done.
    virtual bool activate(const RunningApplication& app) = 0;
    // Hides the instance; false when it cannot be done.
    virtual bool hide(const RunningApplication& app) = 0;
    // The polite request to quit (never a forced one). False when it was not delivered,
    // also when that process is gone.
    virtual bool terminate(const RunningApplication& app) = 0;
    // The app's icon as a PNG of size x size pixels with alpha, or none when it has no icon
    // that can be read. Reads files; may block briefly.
    virtual std::optional<std::string> icon(const std::string& applicationPath, int size) = 0;
};

// How the Linux workspace starts its openers: the program (looked up in PATH) with its
// arguments, and variables ("NAME=value") added to the environment. Gives why it could
// not start, or none.
using DetachedStart =
    std::function<std::optional<std::string>(const std::vector<std::string>& argv, const std::vector<std::string>& environment)>;

// Starts the program in a session of its own, standard streams on /dev/null and no other
// descriptor inherited, with default signal handling. Never waits for it: a thread of its
// own reaps it.
std::optional<std::string> startDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

struct WorkspaceFolders {
    std::vector<std::string> icons{};    // icon theme base folders, in search order
    std::vector<std::string> pixmaps{};  // the unthemed icon folders
    std::string proc = "/proc";
};

// The standard folders: "~/.icons", then "icons" in every data folder (the parents of the
// applications folders), and "pixmaps" in every data folder.
WorkspaceFolders standardWorkspaceFolders(const Paths& paths);

// Opens with xdg-open and launches with `gio launch`; scheme handlers are GIO's defaults. Installed apps are the catalogue's;
// running ones are this user's processes that a desktop entry launched: GIO's
// GIO_LAUNCHED_DESKTOP_FILE, with its _PID naming the process itself, or the first process
// of a systemd app scope that names an installed app (what a process is is learnt once per
// process, by its /proc inode, and only apps and those younger than 2 s are read again;
// while no process was made, the folder is not listed again). Hiding and
// activating are not possible on a plain session and answer false; quitting sends SIGTERM
// through a pidfd. Icons are the entry's Icon as a PNG from the hicolor theme or the
// pixmaps folders; an icon that exists only as SVG or XPM counts as none.
std::unique_ptr<Workspace> makeLinuxWorkspace(AppCatalogue& catalogue, WorkspaceFolders folders,
                                              DetachedStart start = startDetached);

}  // namespace panelwick
