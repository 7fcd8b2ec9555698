// The parts of the Linux document search that tests, benchmarks and fuzzers reach.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/recent/RecentFiles.hpp"

namespace panelwick {

// When each file of the desktop's recently-used list (GLib's bookmark file) was last used,
// by path; only file: addresses count. Empty for a list that cannot be read.
std::unordered_map<std::string, DocumentDate> parseRecentlyUsed(std::string_view xbel);

struct DocumentWalk {
    std::vector<RecentCandidate> candidates;
    bool complete = true;  // false when the limit cut the walk short
};

// Every regular file under the roots whose last use (from `used`, by path) or modification
// time is at or after `since`, as "<root>/<relative path>". Hidden entries are skipped and
// no symlink is followed below a root; at most `limit` files. `folder` (when set) is told
// each folder walked, by path.
DocumentWalk walkDocuments(const std::vector<std::string>& roots, DocumentDate since,
                           const std::unordered_map<std::string, DocumentDate>& used, std::size_t limit,
                           const std::function<void(const std::string& folder)>& folder = {});

}  // namespace panelwick
