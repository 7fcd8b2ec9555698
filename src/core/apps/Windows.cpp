/*
 * Turns window titles and flags read from the window system into listed windows with short ids.
 * Each title is cleaned first, then numbered among equal titles, and the id is hashed from the
 * cleaned text, so ids depend on both the cleaning and the input order. The all-apps list runs the
 * single-app listing per group, then orders and cuts the joined result. A small table at the end
 * maps Desktop moves to their texts and back.
 */
#include "core/apps/Windows.hpp"

#include "core/base/Digest.hpp"
#include <algorithm>
#include <map>

#include "core/base/RawValues.hpp"
#include "core/base/Text.hpp"

namespace panelwick {

std::string AppWindows::clean(std::string_view input) {
    return text::truncateWithEllipsis(text::trimWhitespace(text::printable(input)), titleLength);
}

std::vector<AppWindow> AppWindows::list(std::string_view bundleID, std::string_view app,
                                        const std::vector<WindowItem>& windows) {
    std::vector<AppWindow> out;
    std::map<std::string, std::int64_t> seen;
    const std::string appName = clean(app);
    for (const auto& window : windows) {
        std::string title = clean(window.title);
        // A skipped window takes no ordinal, so untitled windows do not shift the ids of the
        // others.
        if (title.empty() || out.size() >= limit) continue;
        // Counts from 0: two windows titled "Inbox" get ordinals 0 and 1, and so different ids.
        const std::int64_t ordinal = seen[title]++;
        // Braced initialisers run left to right, so the id is computed before the title is moved
        // away.
        out.push_back({.id = id(bundleID, title, ordinal),
                       .bundleID = std::string(bundleID),
                       .title = std::move(title),
                       .minimised = window.minimised,
                       .fullScreen = window.fullScreen,
                       .app = appName,
                       .active = window.active});
    }
    return out;
}

std::vector<AppWindow> AppWindows::list(std::string_view bundleID, const std::vector<std::pair<std::string, bool>>& windows) {
    std::vector<WindowItem> items;
    items.reserve(windows.size());
    for (const auto& [title, minimised] : windows) items.push_back({.title = title, .minimised = minimised});
    return list(bundleID, "", items);
}

std::vector<AppWindow> AppWindows::all(const std::vector<AppWindowGroup>& groups) {
    std::vector<AppWindow> out;
    for (const auto& group : groups) {
        auto windows = list(group.bundleID, group.name, group.windows);
        out.insert(out.end(), std::make_move_iterator(windows.begin()), std::make_move_iterator(windows.end()));
    }
    // Partitioned before the cut, so a full-screen window of a late group is kept ahead of
    // ordinary ones.
    std::stable_partition(out.begin(), out.end(), [](const AppWindow& w) { return w.fullScreen; });
    if (out.size() > allLimit) out.resize(allLimit);
    return out;
}

std::string AppWindows::id(std::string_view bundleID, std::string_view title, std::int64_t ordinal) {
    std::string key;
    // 22 is the two line breaks plus at most 20 characters of a signed 64-bit ordinal.
    key.reserve(bundleID.size() + title.size() + 22);
    key.append(bundleID).push_back('\n');
    key.append(title).push_back('\n');
    key.append(std::to_string(ordinal));
    return SHA256::shortID(key);
}

namespace {
constexpr RawRow<DesktopMove> desktopMoveRows[]{
    {DesktopMove::left, "left"},
    {DesktopMove::right, "right"},
    {DesktopMove::overview, "overview"},
};
constexpr RawValues desktopMoves(desktopMoveRows);
}  // namespace

std::span<const DesktopMove> DesktopMoves::allCases() { return desktopMoves.allCases(); }
std::string_view DesktopMoves::rawValue(DesktopMove move) { return desktopMoves.rawValue(move); }
std::optional<DesktopMove> DesktopMoves::fromRaw(std::string_view text) { return desktopMoves.fromRaw(text); }

}  // namespace panelwick
