#include "platform/Workspace.hpp"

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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/apps/DesktopEntry.hpp"
#include "core/base/Image.hpp"
#include "platform/AppCatalogue.hpp"
#include "platform/Paths.hpp"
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

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<long long> decimal(std::string_view s) {
    long long v = 0;
    if (s.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<std::string> entryNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

struct ProcessStat {
    char state = '?';
    std::uint64_t started = 0;
};

// /proc/<pid>/stat: the state (field 3) and the start time (field 22). The command name in
// parentheses may hold anything, so fields are counted from the last ')'.
std::optional<ProcessStat> readStat(const std::string& proc, int pid) {
    auto text = readUpTo(proc + "/" + std::to_string(pid) + "/stat", 4096, false);
    if (!text) return std::nullopt;
    auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(close + 1);
    std::vector<std::string_view> fields;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        auto end = rest.find_first_of(" \n");
        if (end == std::string_view::npos) end = rest.size();
        if (end > 0) fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
        if (!rest.empty() && rest.front() == '\n') break;
    }
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    auto started = decimal(fields[19]);
    if (!started || *started < 0) return std::nullopt;
    return ProcessStat{.state = fields[0][0], .started = static_cast<std::uint64_t>(*started)};
}

// A theme icon folder's name, "48x48" or "48x48@2": its size in pixels, scale included.
std::optional<int> folderSize(std::string_view name) {
    auto x = name.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto at = name.find('@');
    auto w = decimal(name.substr(0, x));
    auto h = decimal(name.substr(x + 1, at == std::string_view::npos ? std::string_view::npos : at - x - 1));
    long long scale = 1;
    if (at != std::string_view::npos) {
        auto s = decimal(name.substr(at + 1));
        if (!s) return std::nullopt;
        scale = *s;
    }
    if (!w || !h || *w != *h || *w <= 0 || *w > 4096 || scale < 1 || scale > 8) return std::nullopt;
    return static_cast<int>(*w * scale);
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
        std::vector<RunningApplication> found;
        std::vector<int> pids;
        for (const auto& name : entryNames(folders_.proc)) {
            auto pid = decimal(name);
            if (pid && *pid > 0 && *pid <= INT_MAX) pids.push_back(static_cast<int>(*pid));
        }
        std::sort(pids.begin(), pids.end());
        const uid_t me = ::geteuid();
        for (int pid : pids) {
            const std::string dir = folders_.proc + "/" + std::to_string(pid);
            struct stat st {};
            if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
            auto environment = readUpTo(dir + "/environ", maxEnvironSize, false);
            if (!environment) continue;
            auto launched = launchedBy(*environment, pid);
            if (!launched) continue;
            auto stat = readStat(folders_.proc, pid);
            if (!stat) continue;
            found.push_back({.pid = pid,
                             .started = stat->started,
                             .applicationPath = std::move(*launched),
                             .terminated = stat->state == 'Z' || stat->state == 'X'});
        }
        if (found.empty()) return found;

        // Name each by its entry in the catalogue; launches from entries that are not
        // installed apps (hidden ones, files elsewhere) are left out.
        std::map<std::string, std::string> idByFile;
        for (const auto& app : catalogue_.apps()) {
            idByFile.emplace(app.file, app.id);
            if (char* real = ::realpath(app.file.c_str(), nullptr)) {
                idByFile.emplace(real, app.id);
                std::free(real);
            }
        }
        std::vector<RunningApplication> out;
        for (auto& app : found) {
            auto it = idByFile.find(app.applicationPath);
            if (it == idByFile.end()) {
                if (char* real = ::realpath(app.applicationPath.c_str(), nullptr)) {
                    it = idByFile.find(real);
                    std::free(real);
                }
            }
            if (it == idByFile.end()) continue;
            app.bundleID = it->second;
            out.push_back(std::move(app));
        }
        return out;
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
                auto pixels = folderSize(folder);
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
