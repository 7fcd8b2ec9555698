// What is playing and the media commands, as the music player needs them: the players on
// the session bus, each named by its bus name, read as typed values for Core.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/media/MediaCommand.hpp"
#include "core/media/Mpris.hpp"

namespace asio {
class io_context;
}

namespace panelwick {

class MediaSource {
public:
    virtual ~MediaSource() = default;

    // From now on, calls `changed` on the main thread whenever a player announces a change
    // (its state, its track, a jump of its position), appears or leaves. A player that has
    // announced nothing is asked instead: every mpris::pollInterval once it was seen to change
    // without a word, less often while it does not change; `changed` follows an answer that
    // differs. An empty callback stops following and forgets the players. Main thread only; a
    // later call replaces the callback.
    virtual void follow(std::function<void()> changed) = 0;

    // Whether the music app's player is on the bus now. Answers from what the source last
    // heard while following and never waits; main thread only.
    virtual bool spotifyRunning() = 0;

    // The bus name of the player that stands for the system's record of what is playing;
    // none without players. Never waits; main thread only.
    virtual std::optional<std::string> currentPlayer() = 0;

    // What the player `name` reports of itself and its track; none when it is not there,
    // does not answer in time or answers something malformed. Blocks for a few seconds at
    // most: call it only from the music player's queue, never side by side.
    virtual std::optional<mpris::Reading> read(const std::string& name) = 0;

    // The bytes of the artwork the player `name` offers for its track, at most `maxBytes`;
    // none when there is none, it is larger, or it cannot be read. Blocks like read.
    virtual std::optional<std::string> artwork(const std::string& name, std::size_t maxBytes) = 0;

    // Play/pause, next or previous to the player `name`. True when the player accepted it.
    // Blocks like read.
    virtual bool send(const std::string& name, MediaCommand command) = 0;
};

// MPRIS 2 players on the session bus (DBUS_SESSION_BUS_ADDRESS). The players, their order
// and their signals are followed on `context`, which the main thread runs and which must
// outlive the source; reads and commands use a connection of their own, with a time limit on
// every call.
std::unique_ptr<MediaSource> makeLinuxMediaSource(asio::io_context& context);

}  // namespace panelwick
