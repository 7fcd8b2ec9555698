/*
 * Turns a tool's output and launcher-entry signals into badge text or a desktop id. The functions
 * share no state and answer none for input they can't use, and both makers of badge text cut it to
 * the same limit.
 */
#include "core/apps/Badge.hpp"

#include "core/base/Text.hpp"
#include "core/config/Config.hpp"

namespace panelwick {

std::optional<std::string> Badge::parse(std::string_view output) {
    static constexpr std::string_view key = "\"label\"=\"";
    const std::size_t at = output.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    const std::size_t end = output.find('"', start);
    if (end == std::string_view::npos || end == start) return std::nullopt;
    return text::prefix(output.substr(start, end - start), maxCharacters);
}

std::optional<std::string> Badge::launcherEntryID(std::string_view uri) {
    static constexpr std::string_view scheme = "application://";
    static constexpr std::string_view suffix = ".desktop";
    if (!uri.starts_with(scheme)) return std::nullopt;
    uri.remove_prefix(scheme.size());
    if (!uri.ends_with(suffix)) return std::nullopt;
    uri.remove_suffix(suffix.size());
    if (!ConfigLoader::isValidBundleID(uri)) return std::nullopt;
    return std::string(uri);
}

std::optional<std::string> Badge::launcherEntryText(std::int64_t count, bool visible) {
    if (!visible) return std::nullopt;
    // Zero still gives a badge, "0", because visibility alone decides. A count of 123456789
    // becomes "12345678": the end is cut off, not rounded.
    return text::prefix(std::to_string(count), maxCharacters);
}

}  // namespace panelwick
