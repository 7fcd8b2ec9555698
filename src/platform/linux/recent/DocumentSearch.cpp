/*
 * Finds files under a set of folders that were lately used or changed, and reports the whole list
 * again when it may be out of date. A search has its own thread, which walks the roots, watches
 * each folder with inotify on the way and posts the candidates to the main scheduler. It then
 * sleeps in poll until an event, a deadline or the stop descriptor wakes it. Dates of last use
 * come from the desktop's recently-used list, which is parsed again only when its modification
 * time changes.
 */
#include "platform/recent/DocumentSearch.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/runtime/Scheduler.hpp"
#include "platform/common/Fd.hpp"
#include "platform/common/Files.hpp"
#include "platform/linux/recent/DocumentWalk.hpp"

namespace panelwick {

namespace {

using namespace std::chrono_literals;

// A root has depth 0, so folders at depths 0 to 31 are read. Each level keeps its folder open
// while its children are walked, so this also bounds open descriptors and recursion.
constexpr int maxDepth = 32;
constexpr std::size_t maxRecentlyUsedSize = 16 << 20;
// Least time from the end of one walk to the start of the next. An event 1 s after a walk waits 4
// s more; one that comes 20 s after is acted on at once.
constexpr auto batching = 5s;
// Used only when some watch could not be set; otherwise the search waits for events alone.
constexpr auto rewalkWithoutWatches = 60s;
// Writing is noticed when the file is closed, not at each write, so a long save does not cause a
// stream of events.
constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t listEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB;

DocumentDate dateOf(const timespec& t) {
    return DocumentDate(std::chrono::duration_cast<DocumentDate::duration>(std::chrono::seconds(t.tv_sec) +
                                                                           std::chrono::nanoseconds(t.tv_nsec)));
}

// State of one walkDocuments call, shared by its roots, so the limit counts across all of them.
// The references are the caller's and must outlive the walk.
struct Walker {
    DocumentDate since;
    const std::unordered_map<std::string, DocumentDate>& used;
    std::size_t limit;
    const std::function<void(const std::string&)>& folder;
    DocumentWalk out;

    bool full() const { return out.candidates.size() >= limit; }

    // The list may name a file by either path. With a root /home/docs that links to /mnt/docs,
    // /home/docs/a.txt is tried first, then /mnt/docs/a.txt.
    std::optional<DocumentDate> usedDate(const std::string& shown, const std::string& real) const {
        if (auto it = used.find(shown); it != used.end()) return it->second;
        if (auto it = used.find(real); it != used.end()) return it->second;
        return std::nullopt;
    }

    // `fd` is an open folder, taken over. `shown` is its path under the root as given,
    // `real` the same folder without the root's symlinks.
    void walk(int fd, const std::string& shown, const std::string& real, int depth) {
        // Told before the entries are read, so the caller's watch is already set: a file created
        // during the reading then raises an event and is not missed.
        if (folder) folder(real);
        // On success the DIR owns the descriptor and closedir closes it; on failure it is still
        // ours to close.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        const int dfd = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name.empty() || name.front() == '.') continue;  // hidden entries, "." and ".."
            unsigned char type = e->d_type;
            struct stat st {};
            bool haveStat = false;
            // Some file systems do not give the type with the entry, so it has to be asked for.
            if (type == DT_UNKNOWN) {
                if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                haveStat = true;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (depth + 1 >= maxDepth) continue;
                // O_NOFOLLOW matters even after the type check: the entry may have been replaced
                // by a symlink since it was read.
                const int child = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) continue;
                walk(child, shown + "/" + e->d_name, real + "/" + e->d_name, depth + 1);
                if (full()) break;
                continue;
            }
            if (type != DT_REG) continue;  // symlinks, devices, pipes, sockets
            if (!haveStat && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // The type came from the folder entry, and the file may have been replaced before the
            // stat.
            if (!S_ISREG(st.st_mode)) continue;
            std::string path = shown + "/" + e->d_name;
            const auto changed = dateOf(st.st_mtim);
            const auto lastUsed = usedDate(path, real + "/" + e->d_name);
            // One recent date is enough. With `since` at 1 March, a file changed in January but
            // used on 5 March is kept.
            if (changed < since && !(lastUsed && *lastUsed >= since)) continue;
            // Tested only once another match is in hand: in a single folder with a limit of 2, the
            // third match is what marks the walk incomplete.
            if (full()) {
                out.complete = false;
                break;
            }
            out.candidates.push_back({std::move(path), lastUsed, changed});
        }
        ::closedir(dir);
    }
};

// "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Search final : public DocumentSearch::Running {
public:
    Search(Scheduler& main, std::string list, DocumentSearch::Query query, DocumentSearch::Results results)
        : main_(main), list_(std::move(list)), query_(std::move(query)), results_(std::move(results)) {}

    ~Search() override {
        token_.reset();
        // Nothing reads this eventfd, so it stays readable once written: a thread busy walking
        // sees it at its next poll. The join below can therefore last as long as the walk under
        // way.
        if (stop_.get() >= 0) {
            const std::uint64_t one = 1;
            (void)!::write(stop_.get(), &one, sizeof one);
        }
        if (thread_.joinable()) thread_.join();
    }

    bool begin() {
        inotify_ = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        stop_ = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (inotify_.get() < 0 || stop_.get() < 0) return false;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Token {};

    void run() {
        Clock::time_point lastWalk{};
        // The first walk is due at once; `walked` keeps the batching delay from applying to it.
        bool dirty = true, walked = false;
        for (;;) {
            const auto now = Clock::now();
            if (dirty && (!walked || now >= lastWalk + batching)) {
                walkOnce();
                walked = true;
                lastWalk = Clock::now();
                dirty = false;
                // The walk took time, so go round for a fresh `now` before working out a deadline.
                continue;
            }
            int timeout = -1;
            // Pending changes wait for the batching delay, missing watches for the slower timer.
            // With neither, the timeout stays -1 and poll waits for a descriptor alone.
            const auto due = dirty ? lastWalk + batching : short_ ? lastWalk + rewalkWithoutWatches : Clock::time_point::max();
            // The cast cuts off part milliseconds, so 0.4 ms left would become 0 and the loop
            // would spin; the added 1 makes poll wake after the deadline instead.
            if (due != Clock::time_point::max())
                timeout = static_cast<int>(std::max<std::int64_t>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1));
            pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            const int n = ::poll(fds, 2, timeout);
            // After EINTR both revents still hold their initial 0, so the checks below do nothing
            // harmful and the loop goes on.
            if (n < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (fds[0].revents & POLLIN && drain()) dirty = true;
            if (!dirty && short_ && Clock::now() >= lastWalk + rewalkWithoutWatches) dirty = true;
        }
    }

    // Reads every queued event; true when one may change the results.
    bool drain() {
        // The events are read in place through a cast, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[16384];
        bool relevant = false;
        const std::string listName = nameOf(list_);
        for (;;) {
            const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
            // The descriptor is non-blocking, so an empty queue ends the loop with an error
            // instead of waiting.
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events vary in length: `len` counts the name with its padding, and is 0 for an
                // event about the watched folder itself.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                const std::string_view name = e->len ? std::string_view(e->name) : std::string_view();
                // An overflow means events were lost, so anything may have changed. It is tested
                // first because it carries descriptor -1, which listWatch_ also holds when its
                // watch failed. In the list's folder only the list itself counts; elsewhere hidden
                // names are ignored, as the walk ignores them.
                if (e->mask & IN_Q_OVERFLOW) relevant = true;
                else if (e->wd == listWatch_) relevant = relevant || name == listName;
                else if (name.empty() || name.front() != '.') relevant = true;
            }
        }
        return relevant;
    }

    void walkOnce() {
        // Taken before the file is read, so a write in between shows up as a different time at the
        // next walk.
        const auto modified = files::modifiedTime(list_);
        if (modified != listModified_) {
            listModified_ = modified;
            // Cleared first, so a list that cannot be read leaves no old dates behind.
            used_.clear();
            auto bytes = files::readFile(list_, {.limit = maxRecentlyUsedSize, .regularOnly = true});
            if (bytes.ok()) used_ = parseRecentlyUsed(bytes.data);
        }
        bool watchesShort = false;
        // The folder is watched, not the file, because a list replaced by renaming would take a
        // watch on the file away with it. Adding the watch again each time returns the same
        // descriptor for the same folder and picks up one that was replaced.
        listWatch_ = ::inotify_add_watch(inotify_.get(), folderOf(list_).c_str(), listEvents | IN_ONLYDIR);
        if (listWatch_ < 0) watchesShort = true;
        std::set<int> seen;
        if (listWatch_ >= 0) seen.insert(listWatch_);
        auto walk = walkDocuments(query_.roots, query_.since, used_, query_.limit, [&](const std::string& folder) {
            const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), folderEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
            // Only running out of watches or memory calls for timed walks; a folder that vanished
            // meanwhile does not.
            if (wd >= 0) seen.insert(wd);
            else if (errno == ENOSPC || errno == ENOMEM) watchesShort = true;
        });
        // Folders no longer walked (moved away, now past the limit) are watched no more.
        for (int wd : watches_)
            if (!seen.contains(wd)) ::inotify_rm_watch(inotify_.get(), wd);
        watches_ = std::move(seen);
        short_ = watchesShort;
        // The callback is copied and the candidates moved, so the posted task uses nothing of the
        // Search itself.
        main_.post([token = std::weak_ptr<Token>(token_), results = results_,
                    candidates = std::move(walk.candidates)]() mutable {
            // The token is gone once the Search is destroyed, and results still queued then are
            // dropped.
            if (token.lock()) results(std::move(candidates));
        });
    }

    Scheduler& main_;
    const std::string list_;
    const DocumentSearch::Query query_;
    const DocumentSearch::Results results_;
    // Holds no data; only its lifetime counts, as the sign that the Search still exists.
    std::shared_ptr<Token> token_ = std::make_shared<Token>();
    Fd inotify_, stop_;
    std::thread thread_;
    // Only the search's thread touches these.
    std::set<int> watches_;
    int listWatch_ = -1;
    bool short_ = false;
    std::optional<std::chrono::nanoseconds> listModified_;
    std::unordered_map<std::string, DocumentDate> used_;
};

class LinuxDocumentSearch final : public DocumentSearch {
public:
    LinuxDocumentSearch(Scheduler& main, std::string list) : main_(main), list_(std::move(list)) {}

    std::unique_ptr<Running> start(Query query, Results results) override {
        auto search = std::make_unique<Search>(main_, list_, std::move(query), std::move(results));
        if (!search->begin()) return nullptr;
        return search;
    }

private:
    Scheduler& main_;
    std::string list_;
};

std::optional<DocumentDate> dateOf(GDateTime* t) {
    if (!t) return std::nullopt;
    // The list may hold any year; one outside what the clock holds (about 1678 to 2261)
    // would overflow, and no file was used then.
    constexpr auto lowest = std::chrono::duration_cast<std::chrono::seconds>(DocumentDate::duration::min()).count() + 1;
    // The second left free at each end gives room for the microseconds added below.
    constexpr auto highest = std::chrono::duration_cast<std::chrono::seconds>(DocumentDate::duration::max()).count() - 1;
    const std::int64_t seconds = g_date_time_to_unix(t);
    if (seconds < lowest || seconds > highest) return std::nullopt;
    return DocumentDate(std::chrono::duration_cast<DocumentDate::duration>(
        std::chrono::seconds(seconds) + std::chrono::microseconds(g_date_time_get_microsecond(t))));
}

}  // namespace

std::unordered_map<std::string, DocumentDate> parseRecentlyUsed(std::string_view xbel) {
    std::unordered_map<std::string, DocumentDate> out;
    GBookmarkFile* list = g_bookmark_file_new();
    if (!g_bookmark_file_load_from_data(list, xbel.data(), xbel.size(), nullptr)) {
        g_bookmark_file_free(list);
        return out;
    }
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(list, &count);
    for (gsize i = 0; i < count; ++i) {
        gchar* path = g_filename_from_uri(uris[i], nullptr, nullptr);
        // Null for an address that is not a file: one.
        if (!path) continue;
        // An app that records a use touches the entry's modification stamp. Its visit stamp
        // is no better: GLib reads a missing one as "now", which would make the file new.
        if (auto date = dateOf(g_bookmark_file_get_modified_date_time(list, uris[i], nullptr))) {
            auto [it, added] = out.emplace(path, *date);
            if (!added && *date > it->second) it->second = *date;
        }
        g_free(path);
    }
    g_strfreev(uris);
    g_bookmark_file_free(list);
    return out;
}

DocumentWalk walkDocuments(const std::vector<std::string>& roots, DocumentDate since,
                           const std::unordered_map<std::string, DocumentDate>& used, std::size_t limit,
                           const std::function<void(const std::string& folder)>& folder) {
    Walker walker{since, used, limit, folder, {}};
    for (const auto& root : roots) {
        if (walker.full()) break;
        // Relative and empty roots are skipped without an error, as are those that cannot be
        // resolved or opened.
        if (root.empty() || root.front() != '/') continue;
        // The root itself may be a symlink (a folder on another disk); nothing below it is followed.
        auto real = files::realPath(root);
        if (!real) continue;
        const int fd = ::open(real->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        // Trailing slashes go, so that "/docs/" yields "/docs/a.txt" and not "/docs//a.txt".
        std::string shown = root;
        while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        walker.walk(fd, shown, *real, 0);
    }
    // A member of a local variable is not moved on return by itself; without the move the
    // candidates would be copied.
    return std::move(walker.out);
}

std::unique_ptr<DocumentSearch> makeLinuxDocumentSearch(Scheduler& main, std::string recentlyUsedFile) {
    return std::make_unique<LinuxDocumentSearch>(main, std::move(recentlyUsedFile));
}

}  // namespace panelwick
