// Now playing: what the player reports, its artwork, and the media commands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/config/Config.hpp"
#include "core/media/NowPlaying.hpp"

namespace panelwick {

class MusicPlayer {
public:
    // The current artwork: its name under "/art/" and its JPEG bytes.
    using Art = std::pair<std::string, std::string>;

    // Off, nothing playing, no artwork, empty source.
    MusicPlayer() = default;
    virtual ~MusicPlayer() = default;
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // Refreshes every 2 s and at once.
    virtual void start();
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // Follow whatever the system reports as playing.
    virtual void setAnyPlayer(bool on);
    bool anyPlayer() const { return anyPlayer_; }
    // "system", "spotify", or empty before the first reading.
    virtual void setSource(std::string source);
    const std::string& source() const { return source_; }
    // Stores it; onChange when anything but the position changed, or the position moved by
    // 4 s or more.
    virtual void set(std::optional<NowPlaying> playing);
    // Reads what is playing unless a reading is under way; clears it while music is off.
    virtual void refresh();
    const std::optional<NowPlaying>& nowPlaying() const { return nowPlaying_; }
    virtual std::optional<Art> art() const;
    // The outcome text of one media command.
    virtual std::string perform(MediaCommand command);

protected:
    bool enabled_ = false;
    bool anyPlayer_ = false;
    std::string source_;
    std::optional<NowPlaying> nowPlaying_;
};

}  // namespace panelwick
