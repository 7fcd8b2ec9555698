#include "platform/apps/Workspace.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <gio/gio.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/apps/DesktopEntry.hpp"
#include "core/apps/IconTheme.hpp"
#include "core/apps/ProcessStat.hpp"
#include "core/apps/RunningAppRules.hpp"
#include "core/base/Image.hpp"
#include "platform/apps/AppCatalogue.hpp"
#include "platform/runtime/Paths.hpp"
#include "platform/common/Fd.hpp"
#include "platform/common/Files.hpp"
#include "platform/common/Png.hpp"
#include "platform/common/Spawn.hpp"

namespace panelwick {

namespace {

constexpr std::size_t maxEntrySize = 1 << 20;
constexpr std::size_t maxIconFileSize = 8 << 20;
constexpr std::size_t maxEnvironSize = 1 << 20;
constexpr int maxIconSize = 1024;
constexpr std::string_view launchedFile = "GIO_LAUNCHED_DESKTOP_FILE=";
constexpr std::string_view launchedPid = "GIO_LAUNCHED_DESKTOP_FILE_PID=";

// At most `limit` bytes of a file; none when it cannot be read or is longer. Works for
// /proc files, whose size the system does not tell.
std::optional<std::string> readUpTo(const std::string& path, std::size_t limit, bool regularOnly) {
    auto result = files::readFile(path, {.limit = limit, .regularOnly = regularOnly});
    if (!result.ok()) return std::nullopt;
    return std::move(result.data);
}

bool isRegularFile(const std::string& path) { return files::status(path).kind == files::Status::Kind::file; }

std::optional<long long> decimal(std::string_view s) {
    long long v = 0;
    if (s.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The folder's names, hidden ones left out, sorted.
std::vector<std::string> entryNames(const std::string& folder) {
    auto names = files::names(folder).value_or(std::vector<std::string>{});
    std::erase_if(names, [](const std::string& name) { return name.front() == '.'; });
    std::sort(names.begin(), names.end());
    return names;
}

// A short /proc file under the folder `at`, in one read; none when it cannot be read or is
// 4 KiB or longer.
std::optional<std::string> readSmall(int at, const std::string& relative) {
    Fd fd(::openat(at, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::nullopt;
    char buffer[4096];
    ssize_t got = -1;
    do {
        got = ::read(fd.get(), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0 || static_cast<std::size_t>(got) == sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
}

// How long a process is looked at again before what it is counts as settled: far longer
// than a launcher takes from fork to exec.
constexpr std::uint64_t settleSeconds = 2;
const std::uint64_t ticksPerSecond = static_cast<std::uint64_t>(std::max(1L, ::sysconf(_SC_CLK_TCK)));
const std::uint64_t settleTicks = settleSeconds * ticksPerSecond;

// The time since boot in the clock ticks of a process's start time, from the folder's
// "uptime"; none when it cannot be read.
std::optional<std::uint64_t> uptimeTicks(int proc) {
    auto text = readSmall(proc, "uptime");
    if (!text) return std::nullopt;
    double seconds = 0;
    auto end = text->data() + text->size();
    auto [at, ec] = std::from_chars(text->data(), end, seconds);
    if (ec != std::errc() || at == text->data() || seconds < 0 || (at != end && *at != ' ')) return std::nullopt;
    return static_cast<std::uint64_t>(seconds * static_cast<double>(ticksPerSecond));
}

// The last pid the kernel gave out, from the folder's "loadavg".
std::optional<std::uint64_t> lastPid(int proc) {
    auto text = readSmall(proc, "loadavg");
    if (!text) return std::nullopt;
    return lastPidOfLoadavg(*text);
}

// Whether the folder lists this process's own pid namespace, the one whose last pid
// "loadavg" gives to the reader: its "self" is this process.
bool ownNamespace(int proc) {
    char link[32];
    const auto got = ::readlinkat(proc, "self", link, sizeof link);
    return got > 0 && static_cast<std::size_t>(got) < sizeof link &&
           std::string_view(link, static_cast<std::size_t>(got)) == std::to_string(::getpid());
}

bool shortOfResources(int error) {
    return error == ENOMEM || error == EMFILE || error == ENFILE || error == EAGAIN || error == EINTR;
}

// /proc/<pid>/stat, read whole; a process that is gone gives none.
std::optional<ProcessStat> readStat(const std::string& proc, int pid) {
    auto text = readUpTo(proc + "/" + std::to_string(pid) + "/stat", 4096, false);
    if (!text) return std::nullopt;
    return ProcessStat::parse(*text);
}

bool endsWithFolded(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    auto tail = s.substr(s.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

class LinuxWorkspace final : public Workspace {
public:
    LinuxWorkspace(AppCatalogue& catalogue, WorkspaceFolders folders, DetachedStart start)
        : catalogue_(catalogue), folders_(std::move(folders)), start_(std::move(start)) {}

    bool open(const std::string& target) override {
        // An argument starting with '-' would be read as an option of the opener.
        if (target.empty() || target.front() == '-') return false;
        return !start_({"xdg-open", target}, {});
    }

    std::optional<std::string> applicationForScheme(const std::string& scheme) override {
        GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
        if (!app) return std::nullopt;
        std::optional<std::string> id;
        if (const char* name = g_app_info_get_id(app)) id = name;
        else id = "";
        g_object_unref(app);
        return id;
    }

    std::optional<std::string> applicationPath(const std::string& bundleID) override {
        auto app = catalogue_.find(bundleID);
        if (!app) return std::nullopt;
        return std::move(app->file);
    }

    std::optional<std::string> launchCommand(const std::string& applicationPath,
                                             const std::vector<std::string>& arguments) override {
        auto text = readUpTo(applicationPath, maxEntrySize, true);
        if (!text) return "the app's desktop entry cannot be read";
        auto entry = DesktopEntry::parse(*text);
        auto argv = entry ? DesktopEntry::commandArguments(entry->exec) : std::nullopt;
        if (!argv) return "the app's desktop entry names no command";
        argv->insert(argv->end(), arguments.begin(), arguments.end());
        return start_(*argv, {});
    }

    bool launch(const std::string& applicationPath) override {
        if (applicationPath.empty() || applicationPath.front() != '/') return false;
        // GIO names the launched process in _PID, but the file only when a launch context
        // is given; passed down here, both reach the app and mark it as launched by us.
        return !start_({"gio", "launch", applicationPath}, {std::string(launchedFile) + applicationPath});
    }

    std::vector<RunningApplication> runningApplications() override {
        std::lock_guard lock(mutex_);
        DIR* dir = ::opendir(folders_.proc.c_str());
        if (!dir) {
            known_.clear();
            last_.clear();
            return {};
        }
        const int proc = ::dirfd(dir);
        // Read before the listing, so that a process made while it runs shows next time.
        const auto last = lastPid(proc);
        // The kernel gives out pids in increasing order until it wraps, so the processes made
        // since the last look have the pids after the last one then. While those are few, they
        // are looked at by pid, and the apps and young processes of the last look in place:
        // only they can have changed (an exit or an exec). The listing, the kernel's dearest
        // part, is skipped. What is known of the processes made since is kept until the next
        // listing, which forgets those that are gone: it comes once they could be as many as
        // were listed.
        const bool skip = last && lastPid_ && *last >= *lastPid_ && *last - *lastPid_ <= probeLimit() &&
                          known_.size() <= 2 * probeLimit() && lookedAtAll_ && ownNamespace(proc);
        std::vector<Listed> pids;
        if (skip) {
            pids = kept();
            made(proc, *lastPid_ + 1, *last, pids);
        } else {
            pids = listing(dir);
            listed_ = pids.size();
        }
        lastPid_ = last;
        const auto found = lookAt(proc, pids, skip);
        ::closedir(dir);
        last_ = named(found);
        return last_;
    }

    std::vector<RunningApplication> lastRunningApplications() override {
        std::lock_guard lock(mutex_);
        return last_;
    }

    std::optional<RunningApplication> process(int pid) override {
        if (pid <= 0) return std::nullopt;
        const std::string folder = folders_.proc + "/" + std::to_string(pid);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return std::nullopt;
        auto stat = readStat(folders_.proc, pid);
        if (!stat) return std::nullopt;
        return RunningApplication{.pid = pid, .started = stat->started, .terminated = stat->state == 'Z' || stat->state == 'X'};
    }

    bool activate(const RunningApplication&) override { return false; }
    bool hide(const RunningApplication&) override { return false; }

    bool terminate(const RunningApplication& app) override {
        if (app.pid <= 0) return false;
        Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, app.pid, 0)));
        if (pidfd.get() < 0) return false;
        // The pidfd holds the process that had this pid when it was opened; the same start
        // time afterwards proves it is the one that was listed, not a newcomer.
        auto now = readStat("/proc", app.pid);
        if (!now || now->started != app.started) return false;
        return ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0) == 0;
    }

    std::optional<std::string> icon(const std::string& applicationPath, int size) override {
        if (size < 1 || size > maxIconSize) return std::nullopt;
        auto text = readUpTo(applicationPath, maxEntrySize, true);
        if (!text) return std::nullopt;
        auto entry = DesktopEntry::parse(*text);
        if (!entry || entry->icon.empty()) return std::nullopt;
        const auto side = static_cast<std::uint32_t>(size);
        for (const auto& file : iconFiles(entry->icon, size)) {
            auto bytes = readUpTo(file, maxIconFileSize, true);
            if (!bytes) continue;
            auto picture = png::decode(*bytes);
            if (!picture) continue;
            return png::encode(image::scaled(*picture, side, side));
        }
        return std::nullopt;
    }

private:
    // What was learnt of one process, good while its /proc/<pid> is the same.
    struct Known {
        ino_t inode = 0;  // of its /proc/<pid>
        std::uint64_t started = 0;
        std::string head{};                      // "pid (command" from its stat
        bool mine = false;                       // this user's
        std::optional<std::string> launched{};   // the desktop file that launched it, when one did
        std::optional<std::string> scope{};      // the desktop id of its systemd app scope
        int parent = 0;
        bool terminated = false;
        bool settled = false;                    // past a launcher's fork and exec when last read
        bool instance = false;                   // an app's at the last look
        std::optional<std::string> bundleID{};   // its app
        std::uint64_t idVersion = 0;             // the catalogue's version bundleID holds for; 0: none
    };

    struct Listed {
        int pid;
        ino_t inode;
        bool instance = false;  // an app's at the last look
    };

    // Every process in the folder, by pid.
    static std::vector<Listed> listing(DIR* dir) {
        std::vector<Listed> pids;
        while (const dirent* e = ::readdir(dir)) {
            auto pid = decimal(e->d_name);
            if (pid && *pid > 0 && *pid <= INT_MAX) pids.push_back({static_cast<int>(*pid), e->d_ino});
        }
        std::sort(pids.begin(), pids.end(), [](const Listed& a, const Listed& b) { return a.pid < b.pid; });
        return pids;
    }

    // The apps of the last look and the processes still young then, for a look in place.
    std::vector<Listed> kept() const {
        std::vector<Listed> pids;
        for (const auto& [pid, seen] : known_)
            if (seen.instance || !seen.settled) pids.push_back({pid, seen.inode, seen.instance});
        return pids;
    }

    // More new pids than this, and the whole folder is listed instead: a listing costs about
    // as much per process as a look by pid, most of which find nothing.
    std::uint64_t probeLimit() const { return std::max<std::uint64_t>(64, listed_); }

    // The processes among the pids from `first` to `last` (threads have pids too, and are
    // looked up by them, but are not listed), added to `pids` in order.
    static void made(int proc, std::uint64_t first, std::uint64_t last, std::vector<Listed>& pids) {
        for (std::uint64_t pid = first; pid <= last && pid <= INT_MAX; ++pid) {
            const std::string name = std::to_string(pid);
            struct stat st {};
            if (::fstatat(proc, name.c_str(), &st, 0) != 0) continue;
            auto status = readSmall(proc, name + "/status");
            if (!status || threadGroupOfStatus(*status) != pid) continue;
            if (std::none_of(pids.begin(), pids.end(), [&](const Listed& l) { return l.pid == static_cast<int>(pid); }))
                pids.push_back({static_cast<int>(pid), st.st_ino});
        }
        std::sort(pids.begin(), pids.end(), [](const Listed& a, const Listed& b) { return a.pid < b.pid; });
    }

    // What the process is: its stat, and once per program its owner, launch variables and
    // app scope. None when it could not be read now.
    std::optional<Known> learn(int proc, int pid, ino_t inode, std::optional<Known> seen, std::optional<std::uint64_t> now) {
        const std::string name = std::to_string(pid);
        auto text = readSmall(proc, name + "/stat");
        if (!text) return std::nullopt;
        auto stat = ProcessStat::parse(*text);
        if (!stat) return std::nullopt;
        const auto head = std::string_view(*text).substr(0, text->rfind(')'));
        // A child between a launcher's fork and its exec still has the launcher's
        // variables and scope, so a young process is read afresh each time.
        const bool settled = now && stat->started + settleTicks <= *now;
        // Another start time or command name (an exec) is another program: read again.
        if (seen && (!seen->settled || !settled || seen->started != stat->started || seen->head != head)) seen.reset();
        if (!seen) {
            struct stat st {};
            if (::fstatat(proc, name.c_str(), &st, 0) != 0) return std::nullopt;
            seen = Known{.inode = inode, .started = stat->started, .head = std::string(head), .mine = st.st_uid == ::geteuid()};
            if (seen->mine) {
                auto environment = files::readFile(folders_.proc + "/" + name + "/environ", {.limit = maxEnvironSize});
                // A kernel thread's or an unreadable one's stays so; a lack of memory or
                // descriptors does not, and is tried again next time.
                if (!environment.ok() && shortOfResources(environment.error)) return std::nullopt;
                if (environment.ok()) seen->launched = launchedBy(environment.data, pid);
                // A launcher moves its child into the app's scope after the fork: read once settled.
                if (settled)
                    if (auto cgroup = readSmall(proc, name + "/cgroup")) seen->scope = RunningAppRules::scopeAppID(*cgroup);
            }
        }
        seen->parent = stat->parent;
        seen->terminated = stat->state == 'Z' || stat->state == 'X';
        seen->settled = settled;
        return seen;
    }

    // Looks at the listed processes and keeps what was learnt of them; the instances of
    // apps among them: a process an entry launched, or the first of its app scope.
    std::vector<int> lookAt(int proc, const std::vector<Listed>& pids, bool skip) {
        std::map<int, Known> listed;
        std::map<int, Known>& known = skip ? known_ : listed;
        const auto now = uptimeTicks(proc);
        lookedAtAll_ = now.has_value();
        std::vector<int> looked;
        // Only the processes listed now are kept: one that is gone is forgotten.
        for (const auto& [pid, inode, instance] : pids) {
            // The kernel gives every process a /proc/<pid> of its own, so the same inode is
            // the same process; a pid taken again, even within the start time's 10 ms, shows
            // another. (1 is what the listing gives when it could not tell.)
            std::optional<Known> seen;
            if (auto it = known_.find(pid); it != known_.end() && inode > 1 && it->second.inode == inode) {
                seen = std::move(it->second);
                if (skip) known_.erase(it);
            }
            // What a settled process is holds while it runs: nothing to read again for one
            // that is no app's.
            if (seen && seen->settled && !seen->instance) {
                known.emplace(pid, std::move(*seen));
                continue;
            }
            auto learnt = learn(proc, pid, inode, std::move(seen), now);
            // Unread for now (or gone meanwhile): the next look lists the folder and finds it.
            if (!learnt) {
                lookedAtAll_ = false;
                continue;
            }
            known.emplace(pid, std::move(*learnt));
            looked.push_back(pid);
        }
        if (!skip) known_ = std::move(listed);
        std::vector<int> instances;
        for (int pid : looked) {
            auto& k = known_.at(pid);
            // A process in the scope of its parent is a part of that app, not an instance.
            const auto parent = known_.find(k.parent);
            const bool inherited = parent != known_.end() && parent->second.scope == k.scope;
            k.instance = k.mine && (k.launched || (k.scope && !inherited));
            if (k.instance) instances.push_back(pid);
        }
        // An app dropped without a listing (gone, or a read that failed for now) is looked
        // for in a whole listing next time.
        if (skip)
            for (const auto& [pid, inode, instance] : pids)
                if (instance && (!known_.contains(pid) || !known_.at(pid).instance)) lookedAtAll_ = false;
        return instances;
    }

    // The instances named by their entries in the catalogue; launches from entries that are
    // not installed apps (hidden ones, files elsewhere) and scopes of no installed app are
    // left out. The names hold while the catalogue is the same.
    std::vector<RunningApplication> named(const std::vector<int>& instances) {
        std::vector<RunningApplication> out;
        if (instances.empty()) return out;
        const auto version = catalogue_.version();
        const bool same = version != 0 && version == idVersion_;
        if (!same) {
            idByFile_.clear();
            fileByID_.clear();
            for (const auto& app : catalogue_.apps()) {
                idByFile_.emplace(app.file, app.id);
                fileByID_.emplace(app.id, app.file);
                if (auto real = files::realPath(app.file)) idByFile_.emplace(std::move(*real), app.id);
            }
            idVersion_ = version;
        }
        for (int pid : instances) {
            auto& seen = known_.at(pid);
            if (!same || seen.idVersion != version) {
                seen.idVersion = 0;
                seen.bundleID.reset();
                if (seen.launched) {
                    if (auto it = idByFile_.find(*seen.launched); it != idByFile_.end()) {
                        seen.bundleID = it->second;
                        seen.idVersion = version;
                    } else if (auto real = files::realPath(*seen.launched)) {
                        // Reached through links outside the catalogue, which may change: looked up each time.
                        if (auto named = idByFile_.find(*real); named != idByFile_.end()) seen.bundleID = named->second;
                    }
                }
                if (!seen.bundleID && seen.scope && fileByID_.contains(*seen.scope)) {
                    seen.bundleID = *seen.scope;
                    seen.idVersion = version;
                }
            }
            if (!seen.bundleID) continue;
            const auto file = seen.launched && idByFile_.contains(*seen.launched) ? *seen.launched
                              : fileByID_.contains(*seen.bundleID)               ? fileByID_.at(*seen.bundleID)
                                                                                 : seen.launched.value_or("");
            out.push_back({.pid = pid,
                           .started = seen.started,
                           .bundleID = *seen.bundleID,
                           .applicationPath = file,
                           .terminated = seen.terminated});
        }
        return out;
    }

    // The desktop file that launched this process itself (not a child that inherited the
    // variables), from its environment.
    static std::optional<std::string> launchedBy(std::string_view environment, int pid) {
        std::optional<std::string> file;
        std::optional<long long> launchedPID;
        bool pidGiven = false;
        while (!environment.empty()) {
            auto end = environment.find('\0');
            auto item = environment.substr(0, end);
            environment.remove_prefix(end == std::string_view::npos ? environment.size() : end + 1);
            if (item.starts_with(launchedFile)) {
                file = std::string(item.substr(launchedFile.size()));
            } else if (item.starts_with(launchedPid)) {
                pidGiven = true;
                launchedPID = decimal(item.substr(launchedPid.size()));
            }
        }
        if (!file || file->empty() || file->front() != '/') return std::nullopt;
        if (pidGiven && launchedPID != pid) return std::nullopt;
        return file;
    }

    // Candidate PNG files for an entry's Icon, best first: the hicolor size closest above
    // the wanted one (else the largest below), then the pixmaps folders.
    std::vector<std::string> iconFiles(std::string name, int size) const {
        if (name.front() == '/') {
            if (endsWithFolded(name, ".png")) return {name};
            return {};
        }
        for (std::string_view ext : {".png", ".svg", ".xpm"})
            if (endsWithFolded(name, ext)) name.resize(name.size() - ext.size());
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};

        struct Candidate {
            int size;
            std::size_t order;
            std::string file;
        };
        std::vector<Candidate> themed;
        for (const auto& base : folders_.icons) {
            const std::string theme = base + "/hicolor";
            for (const auto& folder : entryNames(theme)) {
                auto pixels = IconTheme::folderSize(folder);
                if (!pixels) continue;
                std::string file = theme + "/" + folder + "/apps/" + name + ".png";
                if (isRegularFile(file)) themed.push_back({*pixels, themed.size(), std::move(file)});
            }
        }
        std::stable_sort(themed.begin(), themed.end(), [size](const Candidate& a, const Candidate& b) {
            const bool aBig = a.size >= size, bBig = b.size >= size;
            if (aBig != bBig) return aBig;
            if (a.size != b.size) return aBig ? a.size < b.size : a.size > b.size;
            return a.order < b.order;
        });
        std::vector<std::string> out;
        for (auto& c : themed) out.push_back(std::move(c.file));
        for (const auto& folder : folders_.pixmaps) {
            std::string file = folder + "/" + name + ".png";
            if (isRegularFile(file)) out.push_back(std::move(file));
        }
        return out;
    }

    AppCatalogue& catalogue_;
    WorkspaceFolders folders_;
    DetachedStart start_;
    std::mutex mutex_;
    std::map<int, Known> known_;
    std::optional<std::uint64_t> lastPid_;  // as the last look began
    std::size_t listed_ = 0;                // processes in the last listing
    bool lookedAtAll_ = false;              // the last look read every process it found, and the time
    std::map<std::string, std::string> idByFile_;  // entry files and their real paths, as of idVersion_
    std::map<std::string, std::string> fileByID_;  // entry files by id, as of idVersion_
    std::vector<RunningApplication> last_;         // what the last listing found
    std::uint64_t idVersion_ = 0;
};

}  // namespace

std::optional<std::string> startDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    const auto started =
        spawn::start(argv, {.environment = environment, .group = spawn::Options::Group::newSession});
    if (started.error != 0) return std::string(std::strerror(started.error));
    const pid_t pid = started.pid;
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the opener stays a zombie until the agent exits.
    }
    return std::nullopt;
}

WorkspaceFolders standardWorkspaceFolders(const Paths& paths) {
    WorkspaceFolders folders;
    folders.icons.push_back(paths.home() + "/.icons");
    constexpr std::string_view suffix = "/applications";
    for (const auto& applications : paths.applicationFolders()) {
        if (!applications.ends_with(suffix)) continue;
        const std::string data = applications.substr(0, applications.size() - suffix.size());
        folders.icons.push_back(data + "/icons");
        folders.pixmaps.push_back(data + "/pixmaps");
    }
    return folders;
}

std::unique_ptr<Workspace> makeLinuxWorkspace(AppCatalogue& catalogue, WorkspaceFolders folders, DetachedStart start) {
    return std::make_unique<LinuxWorkspace>(catalogue, std::move(folders), std::move(start));
}

}  // namespace panelwick
