// Media players on the session bus (the MPRIS 2 interface): what one reports, and which
// player stands for the system's own record of what is playing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick::mpris {

constexpr std::string_view namePrefix = "org.mpris.MediaPlayer2.";
constexpr std::string_view spotifyName = "org.mpris.MediaPlayer2.spotify";
// How often a player that has announced nothing of its own is asked again.
constexpr std::chrono::milliseconds pollInterval{2000};

// What one player reports of itself and of its track, as the bus gives it.
struct Reading {
    std::string status{};                  // PlaybackStatus: "Playing", "Paused", "Stopped"
    std::optional<double> rate{};          // Rate
    std::optional<std::int64_t> position{};  // Position, microseconds
    bool hasTrack = false;                 // Metadata holds anything at all
    std::optional<std::string> title{};    // xesam:title
    std::vector<std::string> artists{};    // xesam:artist
    std::optional<std::string> album{};    // xesam:album
    std::optional<std::string> artUrl{};   // mpris:artUrl
    std::optional<std::int64_t> length{};  // mpris:length, microseconds
    std::optional<std::string> identity{};      // Identity
    std::optional<std::string> desktopEntry{};  // DesktopEntry
    bool operator==(const Reading&) const = default;
};

// Every run of carriage returns and line feeds becomes one space, so no field breaks a line.
std::string oneLine(std::string_view);

// The players on the bus and the order they played in. The record is the player playing
// that started last; with none playing, the one that was playing last; with none ever seen
// playing, the first by name.
class Players {
public:
    // `name` (a well-known player name) is now owned by the unique name `owner`; an empty
    // owner means the player left.
    void owner(std::string_view name, std::string_view owner);
    // The player owned by `owner` reports its playback status.
    void status(std::string_view owner, std::string_view playbackStatus);
    // The record's well-known name; none without players.
    std::optional<std::string> current() const;
    bool has(std::string_view name) const;
    // The unique name that owns `name`; empty when none.
    std::string ownerOf(std::string_view name) const;

private:
    struct Player {
        std::string name;
        std::string owner;
        bool playing = false;
        std::uint64_t played = 0;  // when last seen playing; 0: never
    };
    const Player* find(std::string_view name) const;
    std::vector<Player> players_;  // by name
    std::uint64_t clock_ = 0;
};

// True for names a player may hold: the prefix and at least one more character.
bool isPlayerName(std::string_view);

}  // namespace panelwick::mpris
