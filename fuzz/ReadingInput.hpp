// A player's reading made from fuzz input, shared by the target and its gate.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/NowPlaying.hpp"

namespace panelwick::fuzz {

// A player's reading from the input: its lines are the texts, in the order of the record's
// fields; the first 24 bytes, when there are as many, give the length, position and rate.
inline panelwick::mpris::Reading readingOf(std::string_view text) {
    panelwick::mpris::Reading r;
    std::vector<std::string_view> lines;
    for (std::size_t at = 0;;) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    auto line = [&](std::size_t n) { return n < lines.size() ? std::optional<std::string>(lines[n]) : std::nullopt; };
    r.status = line(0).value_or("");
    r.hasTrack = lines.size() > 1;
    r.title = line(1);
    for (std::size_t n = 2; n < lines.size() && n < 4; ++n) r.artists.emplace_back(lines[n]);
    r.album = line(4);
    r.artUrl = line(5);
    r.identity = line(6);
    r.desktopEntry = line(7);
    if (text.size() >= 24) {
        std::int64_t length = 0, position = 0;
        double rate = 0;
        std::memcpy(&length, text.data(), 8);
        std::memcpy(&position, text.data() + 8, 8);
        std::memcpy(&rate, text.data() + 16, 8);
        r.length = length;
        r.position = position;
        r.rate = rate;
    }
    return r;
}

}  // namespace panelwick::fuzz
