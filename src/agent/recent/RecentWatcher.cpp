/*
 * Keeps the list of recent documents found in the OneDrive folders of the home folder and opens
 * entries from it. restart() drops the running search, rereads the folders and begins a new
 * search; its results reach read(), which picks the files, adds an app to each and hands them to
 * set(). The timer's tick() restarts the search when the folders differ or the search has grown
 * old. Without services nothing is searched and open() refuses.
 */
#include "agent/recent/RecentWatcher.hpp"

#include <algorithm>

#include "platform/apps/DefaultApps.hpp"
#include "platform/runtime/Paths.hpp"
#include "platform/apps/Workspace.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

RecentWatcher::RecentWatcher(Services services) : services_(services) {}

std::vector<std::string> RecentWatcher::oneDriveFolders(const std::string& home) {
    auto names = files::names(home);
    if (!names) return {};
    std::erase_if(*names, [](const std::string& name) { return !name.starts_with("OneDrive"); });
    std::sort(names->begin(), names->end());
    std::vector<std::string> out;
    for (const auto& name : *names) out.push_back(home + "/" + name);
    return out;
}

void RecentWatcher::start() {
    if (!services_) return;
    timer_ = services_->scheduler.every(checkInterval, [this] { tick(); });
    // A cleared reported_ lets the first note after a start through even when it repeats the last
    // one.
    reported_.clear();
    restart();
}

void RecentWatcher::setSettings(std::optional<Config::Recent> settings) {
    const bool changed = settings != settings_;
    settings_ = std::move(settings);
    if (changed && services_) restart();
}

void RecentWatcher::restart() {
    stop();
    if (!settings_) {
        set({});
        return;
    }
    auto& s = *services_;
    roots_ = oneDriveFolders(s.paths.home());
    // The remembered apps last for one search, so a changed default app is noticed at the next
    // restart.
    apps_.clear();
    started_ = s.scheduler.monotonic();
    if (roots_.empty()) {
        report("Recent documents: no OneDrive folder found on this computer");
        set({});
        return;
    }
    const auto since = s.scheduler.now() - std::chrono::seconds(settings_->days * 86400);
    // The search stops when query_ goes, and then nothing more is delivered: `this` stays valid.
    query_ = s.search.start({.roots = roots_, .since = since, .limit = maxResults},
                            [this](std::vector<RecentCandidate> candidates) { read(std::move(candidates)); });
    // started_ is already set, so tick() tries again only when the folders change or the renewal
    // time has passed.
    if (!query_) report("Recent documents: the search could not be started");
}

void RecentWatcher::stop() { query_.reset(); }

void RecentWatcher::read(std::vector<RecentCandidate> candidates) {
    // query_ is still empty while search.start() runs, so results delivered before it returns are
    // dropped.
    if (!query_ || !settings_) return;
    if (candidates.size() > maxResults) candidates.resize(maxResults);
    auto list = RecentFiles::pick(candidates, roots_, settings_->count, services_->scheduler.now());
    for (auto& file : list) file.app = app(file.kind);
    report("Recent documents: " + std::to_string(list.size()) + " listed from " + std::to_string(candidates.size()) +
           " found in " + std::to_string(roots_.size()) + " OneDrive folder(s)");
    set(std::move(list));
}

std::optional<std::string> RecentWatcher::app(const std::string& kind) {
    // A kind without a usable app is remembered as none, so it is not asked for again either.
    if (auto it = apps_.find(kind); it != apps_.end()) return it->second;
    auto id = services_->defaultApps.forExtension(kind);
    if (id && !ConfigLoader::isValidBundleID(*id)) id.reset();
    apps_.emplace(kind, id);
    return id;
}

void RecentWatcher::set(std::vector<RecentFile> files) {
    if (files == files_) return;
    files_ = std::move(files);
    if (onChange) onChange();
}

void RecentWatcher::report(const std::string& text) {
    // Only a direct repeat is held back: the texts A, A, B, A give the notes A, B, A.
    if (text == reported_) return;
    reported_ = text;
    if (note) note(text);
}

void RecentWatcher::tick() {
    if (!settings_) return;
    // An unreadable home folder gives an empty list, which also differs from known roots and so
    // empties the documents.
    if (oneDriveFolders(services_->paths.home()) != roots_) {
        restart();
        return;
    }
    if (!started_ || services_->scheduler.monotonic() - *started_ > renewal) restart();
}

std::string RecentWatcher::open(const RecentFile& file) {
    if (!services_) return "refused: outside OneDrive";
    for (const auto& root : roots_) {
        // The added slash keeps the root "OneDrive" from matching a file in "OneDrive2".
        if (!file.path.starts_with(root + "/")) continue;
        // The list may be older than the folders: a symlink or ".." put in since the walk
        // must not lead out of the root, so the real paths are compared now.
        const auto real = files::realPath(file.path);
        const auto realRoot = files::realPath(root);
        if (!real || !realRoot) return "failed";
        if (!real->starts_with(*realRoot + "/")) return "refused: outside OneDrive";
        return services_->workspace.open(*real) ? "ok" : "failed";
    }
    return "refused: outside OneDrive";
}

}  // namespace panelwick
