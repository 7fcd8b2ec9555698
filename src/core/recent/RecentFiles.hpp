// Recent documents: which search results are shown, as the dispatcher sees them and as
// dashboards receive them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

using DocumentDate = std::chrono::system_clock::time_point;

// One search result before selection.
struct RecentCandidate {
    std::string path{};
    std::optional<DocumentDate> used{};     // last used
    std::optional<DocumentDate> changed{};  // content last changed
    bool operator==(const RecentCandidate&) const = default;
};

// A recent document without its path: what a dashboard may know of it.
struct RecentView {
    std::string id{};
    std::string name{};
    std::string folder{};
    std::string kind{};
    std::int64_t used = 0;  // seconds since 1970
    std::optional<std::string> app{};
    bool operator==(const RecentView&) const = default;
};

struct RecentFile {
    std::string id{};  // RecentFiles::id of the path
    std::string path{};
    std::string name{};    // without the extension, at most 120 characters
    std::string folder{};  // the holding folder's name, at most 80 characters
    std::string kind{};    // the lower-case extension
    std::int64_t used = 0;
    std::optional<std::string> app{};  // bundle id of the default app
    bool operator==(const RecentFile&) const = default;
    RecentView view() const { return {id, name, folder, kind, used, app}; }
};

namespace RecentFiles {
// The extensions that count as documents, lower case.
bool isKind(std::string_view extension);
// First 8 bytes of SHA-256 over the path's UTF-8, as 16 lower-case hex characters.
std::string id(std::string_view path);
// Exactly 16 bytes, each 0-9 or a-f: the form of document, window and light ids.
bool isValidID(std::string_view);
// The documents to show: candidates under a root, neither hidden nor office lock files,
// of a known kind, with a date no later than a minute past `now`; the first of each path.
// Newest first (ties by path), at most `limit`. Never fails.
std::vector<RecentFile> pick(const std::vector<RecentCandidate>& candidates, const std::vector<std::string>& roots,
                             std::int64_t limit, DocumentDate now);
}  // namespace RecentFiles

}  // namespace panelwick
