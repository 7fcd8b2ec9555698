#include "core/apps/Windows.hpp"

#include "core/base/Digest.hpp"
#include "core/base/RawValues.hpp"

namespace panelwick {

std::string AppWindows::id(std::string_view bundleID, std::string_view title, std::int64_t ordinal) {
    std::string key;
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
