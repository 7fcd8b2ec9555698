// What music is playing, as the music player reports it: made from a player's reading on
// the session bus, or read from the music app's status lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Json.hpp"
#include "core/base/Url.hpp"
#include "core/media/Mpris.hpp"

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
    // The music app's reading, by the rules of its status lines: none unless its status is
    // "Playing", "Paused" or "Stopped"; with a track, title, artists (joined by ", "),
    // album, artwork address, duration and position. Never a player or a bundle identifier.
    static std::optional<NowPlaying> fromSpotify(const mpris::Reading&);
    // Whatever plays, as the system record: the player's name (Identity) and its desktop
    // entry as the bundle identifier when valid; playing while "Playing" at a rate other
    // than 0. None unless a title or a valid bundle identifier remains. Never artwork.
    static std::optional<NowPlaying> fromSystem(const mpris::Reading&);

    // The artwork address when it is an https address of the artwork host, without a port
    // or a user part, and at most 200 characters long; none otherwise.
    std::optional<Url> artworkURL() const;

    json::Value toJSON() const;
    // None unless `playing` is a Boolean and every member present has its type.
    static std::optional<NowPlaying> fromJSON(const json::Value& value);
};

}  // namespace panelwick
