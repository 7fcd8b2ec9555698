/*
 * Reads process facts out of the text of three /proc files, which the caller supplies. The three
 * parsers are independent and keep no state. Each cuts the text into views without copying it,
 * then accepts a number only if the whole field is decimal digits that fit 64 bits. Anything else
 * gives none, so a caller never sees a partly read result.
 */
#include "core/apps/ProcessStat.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>
#include <vector>

namespace panelwick {

std::optional<ProcessStat> ProcessStat::parse(std::string_view text) {
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    std::vector<std::string_view> fields;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        auto end = rest.find_first_of(" \n");
        if (end == std::string_view::npos) end = rest.size();
        if (end > 0) fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
        if (!rest.empty() && rest.front() == '\n') break;
    }
    // Field 3 of the file lands at index 0, so field n is at n - 3: the parent (4) at 1 and the
    // start time (22) at 19, which is why 20 fields are needed.
    if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
    // from_chars takes no sign for an unsigned type: "-1" and "+1" are refused.
    const auto number = [](std::string_view field) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
        return value;
    };
    const auto parent = number(fields[1]);
    const auto started = number(fields[19]);
    // The bound must be tested before the cast below, as a larger value would not fit an int.
    if (!parent || *parent > INT_MAX || !started) return std::nullopt;
    return ProcessStat{.state = fields[0][0], .parent = static_cast<int>(*parent), .started = *started};
}

std::optional<std::uint64_t> lastPidOfLoadavg(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const auto end = std::min(text.find(' '), text.size());
        // Two spaces in a row make an empty field here, so such a line fails the count of five.
        fields.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    if (fields.size() != 5 || fields[3].find('/') == std::string_view::npos) return std::nullopt;
    const std::string_view last = fields[4];
    std::uint64_t pid = 0;
    auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), pid);
    if (ec != std::errc() || last.empty() || end != last.data() + last.size()) return std::nullopt;
    return pid;
}

std::optional<std::uint64_t> threadGroupOfStatus(std::string_view text) {
    constexpr std::string_view key = "Tgid:";
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        // This may step one past the end after a last line without a line feed; the loop condition
        // then ends the search.
        at = end + 1;
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
        std::uint64_t pid = 0;
        auto [stop, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
        // The first matching line decides: if its number is bad, no later line is tried.
        if (ec != std::errc() || line.empty() || stop != line.data() + line.size()) return std::nullopt;
        return pid;
    }
    return std::nullopt;
}

}  // namespace panelwick
