/*
 * Turns the name of an icon size folder into a pixel size by splitting it at 'x' and an optional
 * '@' and checking each piece as a number.
 */
#include "core/apps/IconTheme.hpp"

#include <charconv>

namespace panelwick::IconTheme {

namespace {

// Only digits, the whole text, within [1, upper].
std::optional<int> number(std::string_view s, int upper) {
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that is no digit, so end must reach the end of the
    // text: "48px" is refused.
    if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > upper) return std::nullopt;
    return v;
}

}  // namespace

std::optional<int> folderSize(std::string_view name) {
    const auto x = name.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto at = name.find('@', x);
    const auto width = number(name.substr(0, x), 4096);
    const auto height = number(name.substr(x + 1, at == std::string_view::npos ? at : at - x - 1), 4096);
    // No '@' means scale 1, but "48x48@" has an empty scale and is refused.
    const auto scale = at == std::string_view::npos ? std::optional<int>(1) : number(name.substr(at + 1), 8);
    if (!width || !height || !scale || *width != *height) return std::nullopt;
    // "48x48@2" gives 96.
    return *width * *scale;
}

}  // namespace panelwick::IconTheme
