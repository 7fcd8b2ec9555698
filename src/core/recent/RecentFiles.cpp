/*
 * Turns raw file candidates into the short list of recent documents. Each candidate passes through
 * path, root, hidden-name, extension and date checks in turn, and is dropped at the first one it
 * fails. Survivors get an id derived from the path, which also removes duplicates, then are sorted
 * newest first and cut to the limit. The disk is not read here: paths are handled as text, and the
 * current time comes from the caller.
 */
#include "core/recent/RecentFiles.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "core/base/Digest.hpp"
#include "core/base/Text.hpp"

namespace panelwick {

namespace {

constexpr std::size_t maxName = 120;
constexpr std::size_t maxFolder = 80;
constexpr auto futureAllowance = std::chrono::seconds(60);

// Drops one trailing slash and keeps only absolute roots: "/docs/" becomes "/docs", while "docs"
// is left out. "/" shrinks to nothing and is left out too.
std::vector<std::string> cleanRoots(const std::vector<std::string>& roots) {
    std::vector<std::string> out;
    for (std::string root : roots) {
        if (root.ends_with('/')) root.pop_back();
        if (root.size() >= 2 && root.front() == '/') out.push_back(std::move(root));
    }
    return out;
}

// The pieces are views into the caller's text and must not outlive it. Empty pieces are kept, so
// "a//b" gives three and pick can reject the path.
std::vector<std::string_view> components(std::string_view relative) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto slash = relative.find('/');
        out.push_back(relative.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        relative.remove_prefix(slash + 1);
    }
}

// The last non-empty piece of a root: the folder a file directly in it is said to be in.
std::string_view lastPiece(std::string_view root) {
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    const auto slash = root.rfind('/');
    return slash == std::string_view::npos ? root : root.substr(slash + 1);
}

}  // namespace

bool RecentFiles::isKind(std::string_view extension) {
    static constexpr std::array<std::string_view, 22> kinds{"docx", "doc",   "dotx",  "xlsx",    "xls",  "xlsm",
                                                            "csv",  "pptx",  "ppt",   "ppsx",    "pdf",  "vsdx",
                                                            "md",   "txt",   "rtf",   "pages",   "numbers", "key",
                                                            "png",  "jpg",   "jpeg",  "drawio"};
    return std::find(kinds.begin(), kinds.end(), extension) != kinds.end();
}

std::string RecentFiles::id(std::string_view path) { return SHA256::shortID(path); }

bool RecentFiles::isValidID(std::string_view text) {
    if (text.size() != 16) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::vector<RecentFile> RecentFiles::pick(const std::vector<RecentCandidate>& candidates,
                                          const std::vector<std::string>& roots, std::int64_t limit, DocumentDate now) {
    const auto cleaned = cleanRoots(roots);
    std::vector<RecentFile> out;
    std::set<std::string> seen;
    for (const RecentCandidate& c : candidates) {
        const std::string_view path = c.path;
        if (path.find('\n') != std::string_view::npos || path.find("/../") != std::string_view::npos) continue;

        const std::string* root = nullptr;
        // The first matching root wins. Testing for the slash keeps "/docs" from claiming
        // "/docs2/a.txt".
        for (const auto& r : cleaned)
            if (path.size() > r.size() && path.starts_with(r) && path[r.size()] == '/') {
                root = &r;
                break;
            }
        if (!root) continue;

        const std::string_view relative = path.substr(root->size() + 1);
        const auto parts = components(relative);
        // Applies to folders as well as the file, so anything below a dot folder is skipped.
        // Office puts "~$" in front of its owner files for open documents.
        const bool hidden = std::any_of(parts.begin(), parts.end(), [](std::string_view p) {
            return p.empty() || p.front() == '.' || p.starts_with("~$");
        });
        if (hidden) continue;

        const std::string_view file = parts.back();
        const auto dot = file.rfind('.');
        if (dot == std::string_view::npos || dot == 0) continue;
        std::string kind = text::toLowerASCII(file.substr(dot + 1));
        if (!isKind(kind)) continue;

        std::optional<DocumentDate> date;
        // Takes the later of the two dates, ignoring any more than 60 seconds ahead of now. If
        // used lies an hour ahead and changed is yesterday, yesterday counts.
        for (const auto& d : {c.used, c.changed})
            if (d && *d <= now + futureAllowance && (!date || *d > *date)) date = d;
        if (!date) continue;

        std::string id = RecentFiles::id(path);
        // The first accepted candidate for a path stays; later ones are skipped whatever their
        // dates.
        if (!seen.insert(id).second) continue;

        // Under the root "/docs", "/docs/a/b.pdf" is in "a", while "/docs/b.pdf" has a single
        // piece and takes the root's own name, "docs".
        const std::string_view folder = parts.size() >= 2 ? parts[parts.size() - 2] : lastPiece(*root);
        out.push_back({.id = std::move(id),
                       .path = std::string(path),
                       .name = text::prefix(file.substr(0, dot), maxName),
                       .folder = text::prefix(folder, maxFolder),
                       .kind = std::move(kind),
                       // Whole seconds, toward zero on both sides of 1970.
                       .used = std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count(),
                       .app = std::nullopt});
    }

    // Paths compare as canonically equivalent text; the keys are made once.
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) order.emplace_back(text::canonical(out[i].path), i);
    // Sorts indexes, not records. Equal times fall back to the canonical path and then to the
    // exact bytes, so the order does not depend on that of the candidates.
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (out[a.second].used != out[b.second].used) return out[a.second].used > out[b.second].used;
        if (a.first != b.first) return a.first < b.first;
        return out[a.second].path < out[b.second].path;
    });
    std::vector<RecentFile> sorted;
    // The sign is tested before the cast, because a negative limit would turn into a huge unsigned
    // count.
    const auto keep = limit <= 0 ? std::size_t{0} : std::min<std::size_t>(out.size(), static_cast<std::size_t>(limit));
    sorted.reserve(keep);
    // Each index occurs once in order, so no record is moved from twice.
    for (std::size_t i = 0; i < keep; ++i) sorted.push_back(std::move(out[order[i].second]));
    return sorted;
}

}  // namespace panelwick
