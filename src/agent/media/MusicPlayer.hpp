// Now playing: what the player reports, its artwork, and the media commands.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/media/MediaCommand.hpp"
#include "core/media/Mpris.hpp"
#include "core/media/NowPlaying.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

class HttpClient;
class MediaSource;
class WorkQueue;
class WorkerPool;

class MusicPlayer {
public:
    // The current artwork: its name under "/art/" and its JPEG bytes.
    using Art = std::pair<std::string, std::string>;

    // Players are read when they announce a change; one that did not answer is asked again
    // this much later. (The source itself asks again those that announce nothing.)
    static constexpr std::chrono::milliseconds pollInterval = mpris::pollInterval;
    // After a command sent to whatever plays, the player is read again this much later.
    static constexpr std::chrono::milliseconds mediaKeyRefresh{400};
    // System artwork that is not there yet is asked for again this much later, so many times in all.
    static constexpr std::chrono::milliseconds artRetry{1500};
    static constexpr int artTries = 3;
    static constexpr std::chrono::seconds downloadLimit{10};

    // Off, nothing playing, no artwork, empty source; without a source it never reads.
    MusicPlayer();
    // Reads through `source` on a serial queue of its own from `workers`; downloads artwork
    // with `http` on the shared queue.
    MusicPlayer(Scheduler& scheduler, WorkerPool& workers, MediaSource& source, HttpClient& http);
    virtual ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // Refreshes at once; while on, the players' changes are followed.
    virtual void start();
    // Off empties the card and drops the artwork at once; switched on, it reads.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // Follow whatever the system reports as playing. A change forgets the source and reads.
    virtual void setAnyPlayer(bool on);
    bool anyPlayer() const { return anyPlayer_; }
    // "system", "spotify", or empty before the first reading.
    virtual void setSource(std::string source);
    const std::string& source() const { return source_; }
    // Stores it, asks for its artwork when that is new; onChange when anything but the
    // position changed, or the position moved by 4 s or more.
    virtual void set(std::optional<NowPlaying> playing);
    // Reads what is playing, once more after the reading under way if there is one; clears
    // it while music is off.
    virtual void refresh();
    // What is playing, its position run on by the time since it was read while it plays.
    std::optional<NowPlaying> nowPlaying() const;
    virtual std::optional<Art> art() const;
    // The outcome text of one media command. It goes to the player the shown reading came
    // from, else to the music app.
    virtual std::string perform(MediaCommand command);

    // Artwork bytes as the JPEG the dashboards get (at most 600 px, quality 85); none when
    // they are not a picture.
    static std::optional<std::string> jpeg(std::string_view bytes);

protected:
    bool enabled_ = false;
    bool anyPlayer_ = false;
    std::string source_;
    std::optional<NowPlaying> nowPlaying_;

private:
    struct Services;
    struct Reading;
    void took(Reading reading);
    void fetchSystemArt(const std::string& key, int triesLeft);
    void fetchArt(const std::optional<Url>& url);

    std::unique_ptr<Services> services_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    TimerHandle retry_;
    TimerHandle keyRefresh_;
    TimerHandle poll_;
    bool asking_ = false;
    bool again_ = false;      // a refresh came while a read was under way
    bool following_ = false;  // the source tells of changes
    std::string playerName_;  // the bus name the shown reading came from
    Scheduler::MonotonicTime readAt_{};
    std::optional<std::string> artAddress_;
    std::optional<Art> art_;
};

}  // namespace panelwick
