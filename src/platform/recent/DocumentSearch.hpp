// The documents under some folders that were used or changed lately, kept up to date as
// they change: what the recent-documents list is made from.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/recent/RecentFiles.hpp"

namespace panelwick {

class Scheduler;

class DocumentSearch {
public:
    struct Query {
        std::vector<std::string> roots;  // absolute folders
        DocumentDate since{};            // last used or changed at or after this
        std::size_t limit = 5000;        // candidates per result at most
    };
    using Results = std::function<void(std::vector<RecentCandidate>)>;

    // A running search; destroying it stops the search, and no result arrives after that.
    class Running {
    public:
        virtual ~Running() = default;
    };

    virtual ~DocumentSearch() = default;
    // Starts a search. `results` runs on the main thread with the matching files (dates of
    // last use and of the content's last change each absent when unknown): once when the
    // first look is done, then after every change, at most once per 5 seconds. None when
    // the search cannot be started. Never blocks.
    virtual std::unique_ptr<Running> start(Query query, Results results) = 0;
};

// A walk of the roots on a thread of its own (hidden entries skipped, no symlink followed,
// at most `limit` files) and inotify watches on the folders walked and on the desktop's
// recently-used list, whose dates of use it reads with GLib. When the watches run out, the
// walk is also made every 60 seconds.
std::unique_ptr<DocumentSearch> makeLinuxDocumentSearch(Scheduler& main, std::string recentlyUsedFile);

}  // namespace panelwick
