#include "platform/apps/AppCatalogue.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <mutex>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/apps/DesktopEntry.hpp"
#include "core/apps/RunningAppRules.hpp"
#include "platform/common/Fd.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

namespace {
constexpr int maxDepth = 8;
// Desktop entries are a few kilobytes; anything far larger is not one.
constexpr off_t maxEntrySize = 1 << 20;

// Whatever touches an entry or the folder's own name; the folder's own access time does not.
constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                       IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

struct Name {
    std::string name;
    bool link = false;  // a symlink, or a name whose kind the folder does not tell
    bool operator<(const Name& other) const { return name < other.name; }
};

std::vector<Name> sortedNames(const std::string& folder) {
    std::vector<Name> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;  // hidden entries, "." and ".."
        names.push_back({e->d_name, e->d_type == DT_LNK || e->d_type == DT_UNKNOWN});
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// What a root folder is now: its device and inode, or none when nothing is there.
std::optional<std::pair<dev_t, ino_t>> identity(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

CatalogueApp catalogueApp(std::string id, DesktopEntry entry, const std::string& path) {
    const auto argv = DesktopEntry::commandArguments(entry.exec);
    return {.id = std::move(id),
            .name = std::move(entry.name),
            .file = path,
            .startupWMClass = std::move(entry.startupWMClass),
            .command = argv ? std::string(RunningAppRules::commandName(argv->front())) : std::string()};
}

class LinuxAppCatalogue final : public AppCatalogue {
public:
    explicit LinuxAppCatalogue(std::vector<std::string> folders) : folders_(std::move(folders)) {}

    std::vector<CatalogueApp> apps() override {
        std::lock_guard lock(mutex_);
        if (!fresh()) rescan();
        return list_;
    }

    std::uint64_t version() override {
        std::lock_guard lock(mutex_);
        if (!fresh()) rescan();
        return watched_ ? scans_ : 0;
    }

    std::optional<CatalogueApp> find(const std::string& id) override {
        if (id.empty() || id.find('/') != std::string::npos || id.front() == '.') return std::nullopt;
        {
            // While a watched walk holds, its list answers without a look at any file.
            std::lock_guard lock(mutex_);
            if (watched_ && !fresh()) rescan();
            if (watched_) {
                for (const auto& app : list_)
                    if (app.id == id) return app;
                return std::nullopt;
            }
        }
        // An id's "-" may stand for a subfolder: "kde-konsole" is kde/konsole.desktop too.
        std::vector<std::size_t> dashes;
        for (std::size_t i = 0; i < id.size(); ++i)
            if (id[i] == '-') dashes.push_back(i);
        if (dashes.size() > maxDashes) dashes.resize(maxDashes);
        for (const auto& folder : folders_) {
            for (std::size_t mask = 0; mask < (std::size_t{1} << dashes.size()); ++mask) {
                std::string relative = id;
                for (std::size_t d = 0; d < dashes.size(); ++d)
                    if (mask & (std::size_t{1} << d)) relative[dashes[d]] = '/';
                const std::string path = folder + "/" + relative + ".desktop";
                struct stat st {};
                if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                // The first file with the id decides, as in apps(): a hidden one hides the id.
                if (st.st_size > maxEntrySize) return std::nullopt;
                auto text = files::read(path);
                if (!text) return std::nullopt;
                auto entry = DesktopEntry::parse(*text);
                if (!entry || !entry->isListedApp()) return std::nullopt;
                return catalogueApp(id, std::move(*entry), path);
            }
        }
        return std::nullopt;
    }

private:
    static constexpr std::size_t maxDashes = 6;

    struct Walk {
        std::vector<CatalogueApp> out;
        std::set<std::string> seenIDs;
        // Each folder once, so symlinks that loop back give nothing twice.
        std::set<std::pair<dev_t, ino_t>> seenFolders;
        std::set<std::string> watchedLinkFolders;
    };

    // Whether the last walk still holds: nothing happened in a watched folder and every root
    // is what it was. Drains the watch's queue.
    bool fresh() {
        if (!watched_) return false;
        bool changed = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
            if (got > 0) {
                changed = true;  // any event, an overflow among them
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno != EAGAIN) changed = true;
            break;
        }
        for (std::size_t i = 0; i < folders_.size() && !changed; ++i) changed = identity(folders_[i]) != roots_[i];
        return !changed;
    }

    void rescan() {
        // A fresh watch each time: the old one's folders may be gone or others.
        inotify_ = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        watched_ = inotify_.valid();
        roots_.clear();
        Walk w;
        for (const auto& folder : folders_) {
            // Taken before the walk: a change during it shows at the next call.
            roots_.push_back(identity(folder));
            walk(folder, "", 0, w);
        }
        list_ = std::move(w.out);
        ++scans_;
    }

    // Past a failed watch every call walks again, as with no watch at all.
    void watch(const std::string& folder) {
        if (watched_ && ::inotify_add_watch(inotify_.get(), folder.c_str(), folderEvents) < 0) {
            watched_ = false;
            inotify_.reset();
        }
    }

    void walk(const std::string& folder, const std::string& relative, int depth, Walk& w) {
        struct stat self {};
        if (::stat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return;
        if (!w.seenFolders.insert({self.st_dev, self.st_ino}).second) return;
        watch(folder);
        for (const auto& [name, link] : sortedNames(folder)) {
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (depth + 1 < maxDepth) walk(path, relative + name + "/", depth + 1, w);
                continue;
            }
            if (!S_ISREG(st.st_mode)) continue;
            auto id = DesktopEntry::idFor(relative + name);
            if (!id || !w.seenIDs.insert(*id).second) continue;
            if (st.st_size > maxEntrySize) continue;
            // A linked entry changes where its file is, so that folder is watched as well.
            if (link) {
                if (auto real = files::realPath(path)) {
                    auto slash = real->rfind('/');
                    auto parent = slash == 0 ? std::string("/") : real->substr(0, slash);
                    if (w.watchedLinkFolders.insert(parent).second) watch(parent);
                }
            }
            auto text = files::read(path);
            if (!text) continue;
            auto entry = DesktopEntry::parse(*text);
            if (!entry || !entry->isListedApp()) continue;
            w.out.push_back(catalogueApp(std::move(*id), std::move(*entry), path));
        }
    }

    std::vector<std::string> folders_;
    // The last walk's result, good while the watch has seen nothing and the roots are the same.
    std::mutex mutex_;
    Fd inotify_;
    bool watched_ = false;
    std::vector<std::optional<std::pair<dev_t, ino_t>>> roots_;
    std::vector<CatalogueApp> list_;
    std::uint64_t scans_ = 0;
};
}  // namespace

std::unique_ptr<AppCatalogue> makeLinuxAppCatalogue(std::vector<std::string> folders) {
    return std::make_unique<LinuxAppCatalogue>(std::move(folders));
}

}  // namespace panelwick
