// What music is playing, as the music player reports it, and the readers of the two
// sources' output: the player's own status lines and the system's ten-line record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Json.hpp"
#include "core/base/Url.hpp"

namespace panelwick {

struct NowPlaying {
    // The one host the music service serves its artwork from.
    static constexpr std::string_view artworkHost = "i.scdn.co";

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

    // The music app's status lines: state, title, artist, album, artwork address, duration
    // in milliseconds, position in seconds. None unless the state is "playing", "paused" or
    // "stopped". Total: any text gives a value or none.
    static std::optional<NowPlaying> parse(std::string_view output);
    // The system record's ten lines: "ok", bundle identifier, player name, rate, title,
    // artist, album, duration, elapsed time, moving flag. None unless the first line is "ok"
    // and a title or a valid bundle identifier remains.
    static std::optional<NowPlaying> parseSystem(std::string_view output);

    // The artwork address when it is an https address of the artwork host, without a port
    // or a user part, and at most 200 characters long; none otherwise.
    std::optional<Url> artworkURL() const;

    json::Value toJSON() const;
    // None unless `playing` is a Boolean and every member present has its type.
    static std::optional<NowPlaying> fromJSON(const json::Value& value);
};

}  // namespace panelwick
