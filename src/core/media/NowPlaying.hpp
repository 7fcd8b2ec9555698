// What music is playing, as the music player reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace panelwick {

struct NowPlaying {
    bool playing = false;
    std::optional<std::string> title{};    // at most 120 characters
    std::optional<std::string> artist{};   // at most 120 characters
    std::optional<std::string> album{};    // at most 120 characters
    std::optional<std::string> artwork{};  // the player's own address; never sent to dashboards
    std::optional<std::int64_t> duration{};  // seconds
    std::optional<std::int64_t> position{};  // seconds, only with a duration
    std::optional<std::string> player{};     // the playing app's name, at most 60 characters
    std::optional<std::string> bundleID{};   // the app that owns the playback
    bool operator==(const NowPlaying&) const = default;
};

}  // namespace panelwick
