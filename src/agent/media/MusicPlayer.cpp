/*
 * Keeps the latest reading of what plays and its cover picture. One read at a time runs on a
 * worker queue; its result is stored on return, which decides whether listeners are told and
 * whether a picture must be fetched. Reads start when the source reports a change, after a
 * command, or on a timer when a player gave no answer. Callbacks hold a weak life_ token and do
 * nothing once the object is gone. Picture callbacks also compare artAddress_, so one that belongs
 * to an earlier track is dropped.
 */
#include "agent/media/MusicPlayer.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/media/Artwork.hpp"
#include "core/media/Mpris.hpp"
#include "core/protocol/Dispatcher.hpp"
#include "platform/http/HttpClient.hpp"
#include "platform/media/MediaSource.hpp"
#include "platform/runtime/WorkerPool.hpp"
#include "platform/common/ArtworkJpeg.hpp"

namespace panelwick {

// The default constructor leaves this unset, and methods that need a service check for that first.
struct MusicPlayer::Services {
    Scheduler& scheduler;
    std::unique_ptr<WorkQueue> queue;
    WorkQueue& downloads;
    MediaSource& source;
    HttpClient& http;
};

namespace {
// A position that only ran on with the music is not worth a state message.
bool worthTelling(const std::optional<NowPlaying>& before, const std::optional<NowPlaying>& after) {
    if (before.has_value() != after.has_value()) return true;
    if (!before) return false;
    NowPlaying a = *before, b = *after;
    // Before is the position already run on to now, so only a jump shows up: 61 against 63 is 2
    // and stays quiet, 61 against 70 is 9 and is told. A missing position counts as 0.
    const std::int64_t pa = a.position.value_or(0), pb = b.position.value_or(0);
    // Blanked in both copies, so the comparison below covers everything except the position.
    a.position = b.position = std::nullopt;
    if (a != b) return true;
    return std::llabs(pa - pb) >= 4;
}

}  // namespace

// Carries the worker's result to took. Source and name are filled only together with a value, so
// an empty source means no player gave one.
struct MusicPlayer::Reading {
    std::optional<NowPlaying> value{};
    std::string source{};
    std::string name{};  // the player the value came from
    bool anyPlayer = false;
    bool failed = false;  // a player asked did not answer
};

MusicPlayer::MusicPlayer(Scheduler& scheduler, WorkerPool& workers, MediaSource& source, HttpClient& http)
    : services_(new Services{scheduler, workers.serialQueue(), workers.sharedQueue(), source, http}) {}

MusicPlayer::MusicPlayer() = default;
MusicPlayer::~MusicPlayer() = default;

void MusicPlayer::start() { refresh(); }

void MusicPlayer::setEnabled(bool on) {
    const bool was = enabled_;
    enabled_ = on;
    if (!on) {
        poll_.cancel();
        // Off, nothing on the bus wakes the agent.
        if (following_) services_->source.follow({});
        // following_ is set only where services_ exists, so the call above needs no check for it.
        // Cleared, it lets refresh follow the source again after switching on.
        following_ = false;
        set(std::nullopt);
    } else if (!was) {
        refresh();
    }
}

void MusicPlayer::setAnyPlayer(bool on) {
    if (on == anyPlayer_) return;
    anyPlayer_ = on;
    // Forgetting the source makes the next successful read count as a new one, so the note is
    // given again for the new mode. If a read is under way, refresh marks another to follow with
    // the new setting.
    source_.clear();
    refresh();
}

void MusicPlayer::setSource(std::string source) { source_ = std::move(source); }

std::optional<NowPlaying> MusicPlayer::nowPlaying() const {
    if (!services_ || !nowPlaying_ || !nowPlaying_->playing || !nowPlaying_->position || !nowPlaying_->duration)
        return nowPlaying_;
    // Players announce a jump, not every second played: the position runs on here.
    const auto ran = std::chrono::duration_cast<std::chrono::seconds>(services_->scheduler.monotonic() - readAt_);
    NowPlaying out = *nowPlaying_;
    // Read at 100 s of 180 s, the position is 130 after 30 s and stops at 180 after 90 s.
    out.position = std::min(*nowPlaying_->position + std::max<std::int64_t>(ran.count(), 0), *nowPlaying_->duration);
    return out;
}

void MusicPlayer::set(std::optional<NowPlaying> playing) {
    // Taken before nowPlaying_ changes, as it is the run-on value that listeners could last have
    // seen.
    const std::optional<NowPlaying> before = nowPlaying();
    if (playing == before) return;
    nowPlaying_ = std::move(playing);
    // Position and read time belong together: nowPlaying adds the time since readAt_ to the stored
    // position.
    if (services_) readAt_ = services_->scheduler.monotonic();
    if (!nowPlaying_) playerName_.clear();
    if (source_ == "system" && nowPlaying_) {
        // For system players artAddress_ holds this key, for others the picture's URL text. A new
        // track or a change of source thus differs from what is stored and starts a fetch, while
        // the same track does not.
        const std::string key = artwork::key(*nowPlaying_);
        if (!artAddress_ || *artAddress_ != key) fetchSystemArt(key, artTries);
    } else {
        fetchArt(nowPlaying_ ? nowPlaying_->artworkURL() : std::nullopt);
    }
    if (worthTelling(before, nowPlaying_) && onChange) onChange();
}

void MusicPlayer::refresh() {
    if (!enabled_) {
        set(std::nullopt);
        return;
    }
    if (!services_) return;
    auto& source = services_->source;
    if (!following_) {
        // Set before the call, so a refresh made from within follow would not follow a second
        // time.
        following_ = true;
        std::weak_ptr<int> alive = life_;
        source.follow([this, alive] {
            if (alive.lock()) refresh();
        });
    }
    const bool spotify = source.spotifyRunning();
    // With only Spotify wanted and not running there is nobody to ask; the source stays followed,
    // so its next change brings a refresh.
    if (!anyPlayer_ && !spotify) {
        poll_.cancel();
        set(std::nullopt);
        return;
    }
    // Any number of requests during a read merge into one further read: three changes meanwhile
    // set again_ once, and took starts a single refresh.
    if (asking_) {
        again_ = true;
        return;
    }
    asking_ = true;
    poll_.cancel();
    const std::optional<std::string> system = anyPlayer_ ? source.currentPlayer() : std::nullopt;
    std::weak_ptr<int> alive = life_;
    services_->queue->run(
        [&source, any = anyPlayer_, spotify, system] {
            Reading r;
            r.anyPlayer = any;
            auto ask = [&](const std::string& name, auto make, const char* from) {
                const auto reading = source.read(name);
                // One player without an answer marks the whole reading failed, even if the next
                // one gives a value. An answer that holds nothing usable is not a failure.
                r.failed = r.failed || !reading;
                if (reading) r.value = make(*reading);
                if (!r.value) return;
                r.source = from;
                r.name = name;
            };
            if (system) ask(*system, &NowPlaying::fromSystem, "system");
            // Spotify is the fallback, asked only when the system's player gave no value.
            if (!r.value && spotify) ask(std::string(mpris::spotifyName), &NowPlaying::fromSpotify, "spotify");
            return r;
        },
        [this, alive](Reading r) {
            if (alive.lock()) took(std::move(r));
        });
}

void MusicPlayer::took(Reading r) {
    // Cleared before the refresh at the end, which would otherwise only set again_ and read
    // nothing.
    asking_ = false;
    // A reading without a value leaves source_ alone, so a pause between tracks does not repeat
    // the note.
    if (!r.source.empty() && r.source != source_) {
        source_ = r.source;
        if (note) {
            if (source_ == "system") note("Music: following whatever is playing on this computer");
            else
                note(std::string("Music: reading from Spotify") +
                     (r.anyPlayer ? " (the system's own record of what is playing could not be read)" : ""));
        }
    }
    // Must come before set, which may start a picture fetch that uses this name, and which clears
    // the name when nothing plays.
    if (r.value) playerName_ = r.name;
    // Switched off meanwhile: what it read is cleared at once, as the next reading would.
    set(enabled_ ? std::move(r.value) : std::nullopt);
    // A player that did not answer may not say when it answers again: it is asked again.
    std::weak_ptr<int> alive = life_;
    if (r.failed && enabled_)
        poll_ = services_->scheduler.after(pollInterval, [this, alive] {
            if (alive.lock()) refresh();
        });
    if (again_) {
        again_ = false;
        refresh();
    }
}

std::optional<MusicPlayer::Art> MusicPlayer::art() const { return art_; }

std::string MusicPlayer::perform(MediaCommand command) {
    if (!enabled_) return "no player set";
    if (!services_) return "failed: no player is running";
    std::weak_ptr<int> alive = life_;
    auto& source = services_->source;
    // With no reading yet, the command goes to Spotify.
    const std::string target = playerName_.empty() ? std::string(mpris::spotifyName) : playerName_;
    const bool mediaKey = anyPlayer_ && source_ == "system" && nowPlaying_ && nowPlaying_->bundleID &&
                          *nowPlaying_->bundleID != Dispatcher::spotifyBundleID && target != mpris::spotifyName;
    if (mediaKey) {
        // Nothing is called back on this path; the timer below does the re-reading, after giving
        // the player time to change. The answer "ok" means the command was queued, not that the
        // player obeyed.
        services_->queue->run([&source, target, command] { source.send(target, command); });
        keyRefresh_ = services_->scheduler.after(mediaKeyRefresh, [this, alive] {
            if (alive.lock()) refresh();
        });
        return "ok (media key)";
    }
    services_->queue->run([&source, target, command] { source.send(target, command); },
                          [this, alive] {
                              if (alive.lock()) refresh();
                          });
    return "ok";
}

std::optional<std::string> MusicPlayer::jpeg(std::string_view bytes) { return artwork::jpeg(bytes); }

void MusicPlayer::fetchSystemArt(const std::string& key, int triesLeft) {
    // A retry comes in with the same key and leaves the state alone; a new key drops the old
    // track's picture at once.
    if (!artAddress_ || *artAddress_ != key) {
        artAddress_ = key;
        art_.reset();
    }
    if (!services_) return;
    std::weak_ptr<int> alive = life_;
    services_->queue->run(
        [&source = services_->source, name = playerName_]() -> std::optional<std::string> {
            auto bytes = source.artwork(name, artwork::maxSystemBytes);
            if (!bytes) return std::nullopt;
            // Converted on the worker, so the main thread gets a finished JPEG or none.
            return jpeg(*bytes);
        },
        [this, alive, key, triesLeft](std::optional<std::string> picture) {
            if (!alive.lock() || artAddress_ != key) return;
            if (picture) {
                std::string name = artwork::systemName(*picture, key);
                // The same picture under the same name needs no new message.
                if (art_ && art_->first == name) return;
                art_ = Art{std::move(name), std::move(*picture)};
                if (onChange) onChange();
                return;
            }
            // The current try is counted in triesLeft: starting with 3, the source is asked at
            // most three times, since the call with 1 schedules no other.
            if (triesLeft <= 1) return;
            retry_ = services_->scheduler.after(artRetry, [this, alive, key, triesLeft] {
                if (alive.lock() && artAddress_ == key) fetchSystemArt(key, triesLeft - 1);
            });
        });
}

void MusicPlayer::fetchArt(const std::optional<Url>& url) {
    std::optional<std::string> address;
    if (url) address = url->text;
    // Two missing addresses are equal as well, so repeated readings without a picture end here.
    if (address == artAddress_) return;
    // Stored before the download starts, so further readings of the same track do not start a
    // second one, not even after a failure.
    artAddress_ = address;
    art_.reset();
    if (!address || !services_) return;
    std::weak_ptr<int> alive = life_;
    services_->downloads.run(
        [&http = services_->http, address = *address]() -> std::optional<Art> {
            HttpGet request{.url = address,
                            .maxBytes = static_cast<std::int64_t>(artwork::maxDownloadBytes),
                            .stallLimit = downloadLimit,
                            .timeLimit = downloadLimit,
                            .allowAddress = [](const Url& u) { return u.scheme == "https"; }};
            const HttpAnswer answer = http.get(request);
            // A complete transfer is not enough: the status must be 200 and the body non-empty,
            // within the size limit and in JPEG form. Otherwise there is no picture.
            if (answer.outcome != HttpAnswer::Outcome::received || answer.status != 200 || answer.body.empty() ||
                answer.body.size() > artwork::maxDownloadBytes || !artwork::looksLikeJPEG(answer.body))
                return std::nullopt;
            return Art{artwork::spotifyName(address), answer.body};
        },
        [this, alive, address = *address](std::optional<Art> art) {
            // If the track changed during the download, artAddress_ holds the new address and the
            // late picture is dropped.
            if (!alive.lock() || artAddress_ != address || !art) return;
            art_ = std::move(art);
            if (onChange) onChange();
        });
}

}  // namespace panelwick
