// What is playing and the media commands, as the music player needs them: the music app
// (Spotify) and the system's own record of whatever plays, each answering in the form its
// reader in Core takes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/config/Config.hpp"

namespace asio {
class io_context;
}

namespace panelwick {

class MediaSource {
public:
    enum class Player { spotify, system };

    virtual ~MediaSource() = default;

    // Whether the music app runs now. Answers from what the source last heard and never
    // waits; main thread only.
    virtual bool spotifyRunning() = 0;

    // The music app's status lines (for NowPlaying::parse): its state, and with a track six
    // more lines. Empty when it cannot be asked or does not answer in time. Blocks for a few
    // seconds at most: call it only from the music player's queue, never side by side.
    virtual std::string spotifyStatus() = 0;

    // The system record's ten lines (for NowPlaying::parseSystem); empty when there is no
    // record or it cannot be read in time. Blocks like spotifyStatus.
    virtual std::string systemStatus() = 0;

    // The bytes of the system record's artwork as its player offers them, at most
    // `maxBytes`; none when there is none, it is larger, or it cannot be read. Blocks like
    // spotifyStatus.
    virtual std::optional<std::string> systemArtwork(std::size_t maxBytes) = 0;

    // Play/pause, next or previous to the music app or to the system record's player. True
    // when the player accepted it. Blocks like spotifyStatus.
    virtual bool send(Player player, MediaCommand command) = 0;
};

// MPRIS 2 players on the session bus (DBUS_SESSION_BUS_ADDRESS), with a time limit on every
// call. The music app is the player "org.mpris.MediaPlayer2.spotify"; the system record is
// the player playing that started last, else the one that played last. The music app's
// presence is followed on `context`, which the main thread runs and which must outlive the
// source; reads and commands use a connection of their own.
std::unique_ptr<MediaSource> makeLinuxMediaSource(asio::io_context& context);

}  // namespace panelwick
