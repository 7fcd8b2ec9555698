// The output volume: the read script's number rules, and the sound server's channel volumes
// as the level shown and back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace panelwick::volume {

// The trimmed text as a whole decimal number: an optional sign, ASCII digits and nothing
// else, within 64 bits; it counts only when 0 to 100. "+40" is 40; "40%", "4 0", "101" and
// "" are nothing.
std::optional<int> parse(std::string_view output);

// The average of the channels' volumes, where `normal` is 100 %, as a whole percent (halves
// away from zero); a sink turned up past 100 % shows 100. None without channels or with
// `normal` 0.
std::optional<int> level(std::span<const std::uint32_t> channels, std::uint32_t normal);

// The channel volume for a percent of `normal` (nearest whole step).
std::uint32_t channelVolume(int percent, std::uint32_t normal);

}  // namespace panelwick::volume
