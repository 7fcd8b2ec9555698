/*
 * Reads a volume percent from text and converts between a percent and raw channel volumes.
 * Out-of-range values are treated differently: parse refuses them, level caps its result at 100,
 * and channelVolume stops at 0 below but has no upper cap. The functions share no state.
 */
#include "core/media/Volume.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/Text.hpp"

namespace panelwick::volume {

std::optional<int> parse(std::string_view output) {
    const std::string trimmed = text::trimWhitespace(output);
    std::string_view s = trimmed;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Past 64 bits is no number at all; within them, only 0...100 counts.
    constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication so that value cannot wrap: with digit 8 and no minus
        // sign, 922337203685477580 is already refused.
        if (value > (limit + (negative ? 1 : 0) - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // "-0" still reads as 0, while "-5" is nothing.
    if (negative && value != 0) return std::nullopt;
    if (value > 100) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> level(std::span<const std::uint32_t> channels, std::uint32_t normal) {
    if (channels.empty() || normal == 0) return std::nullopt;
    double sum = 0;
    for (auto c : channels) sum += c;
    // Channels 32768 and 65536 with normal 65536 average to 75.
    const double percent = sum / static_cast<double>(channels.size()) * 100.0 / normal;
    return static_cast<int>(std::min(std::round(percent), 100.0));
}

std::uint32_t channelVolume(int percent, std::uint32_t normal) {
    // Also keeps a negative percent away from the unsigned cast below.
    if (percent <= 0) return 0;
    return static_cast<std::uint32_t>(std::llround(static_cast<double>(percent) * normal / 100.0));
}

}  // namespace panelwick::volume
