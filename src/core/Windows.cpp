/*
 * Makes short window identifiers and translates desktop moves to and from their words. An
 * identifier depends only on the app, title and ordinal, so equal inputs give the same one again.
 */
#include "core/Windows.hpp"

#include <array>

#include "core/Digest.hpp"

namespace panelwick {

std::string AppWindows::id(std::string_view bundleID, std::string_view title, std::int64_t ordinal) {
    std::string key;
    // Room for two line feeds and the longest 64-bit number, which takes 20 characters with its
    // sign.
    key.reserve(bundleID.size() + title.size() + 22);
    // The separator keeps "ab" with "c" apart from "a" with "bc".
    key.append(bundleID).push_back('\n');
    key.append(title).push_back('\n');
    key.append(std::to_string(ordinal));
    return SHA256::shortID(key);
}

namespace {
constexpr std::array<DesktopMove, 3> desktopMoves{DesktopMove::left, DesktopMove::right,
                                                  DesktopMove::overview};
}

std::span<const DesktopMove> DesktopMoves::allCases() { return desktopMoves; }

std::string_view DesktopMoves::rawValue(DesktopMove move) {
    switch (move) {
    case DesktopMove::left: return "left";
    case DesktopMove::right: return "right";
    case DesktopMove::overview: return "overview";
    }
    return "";
}

std::optional<DesktopMove> DesktopMoves::fromRaw(std::string_view text) {
    for (DesktopMove move : desktopMoves)
        if (rawValue(move) == text) return move;
    return std::nullopt;
}

}  // namespace panelwick
