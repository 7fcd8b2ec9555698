#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/media/MusicPlayer.hpp"
#include "core/media/Artwork.hpp"
#include "support/fakes/FakeHttpClient.hpp"
#include "support/fakes/FakeMediaSource.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkerPool.hpp"
#include "support/PngFiles.hpp"

namespace panelwick {
namespace {

using namespace test;

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

NowPlaying song(std::optional<std::int64_t> position) {
    return {.playing = true, .title = "Song", .artist = "Band", .duration = 200, .position = position,
            .player = "Spotify", .bundleID = "com.spotify.client"};
}

TEST(MusicPlayer, TellsOfChangesButNotOfThePositionRunningOn) {
    struct Case {
        const char* name;
        std::optional<NowPlaying> before, after;
        bool told;
    };
    auto paused = song(10);
    paused.playing = false;
    const std::vector<Case> cases = {
        {"nothing to nothing", std::nullopt, std::nullopt, false},
        {"something starts", std::nullopt, song(0), true},
        {"cleared", song(5), std::nullopt, true},
        {"same", song(5), song(5), false},
        {"position 3 s on", song(5), song(8), false},
        {"position 4 s on", song(5), song(9), true},
        {"position 4 s back", song(9), song(5), true},
        // An absent position counts as 0.
        {"position appears near the start", song(std::nullopt), song(1), false},
        {"position appears 4 s in", song(std::nullopt), song(4), true},
        {"position goes from 3 s", song(3), song(std::nullopt), false},
        {"paused", song(10), paused, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        MusicPlayer player;
        player.set(k.before);
        int changes = 0;
        player.onChange = [&] { ++changes; };
        player.set(k.after);
        EXPECT_EQ(changes, k.told ? 1 : 0);
        EXPECT_EQ(player.nowPlaying(), k.after);
    }
}

TEST(MusicPlayer, OffItRefusesCommandsAndRefreshClears) {
    MusicPlayer player;
    EXPECT_EQ(player.perform(MediaCommand::playPause), "no player set");
    player.set(song(1));
    player.refresh();
    EXPECT_EQ(player.nowPlaying(), std::nullopt);

    // On, with nothing found to drive, a command fails rather than claiming success.
    player.setEnabled(true);
    EXPECT_EQ(player.perform(MediaCommand::next).rfind("failed", 0), 0u);
    EXPECT_EQ(player.art(), std::nullopt);
}

const std::string spotifyArt = "https://i.scdn.co/image/ab67616d0000b273";
const std::string spotifySong = "playing\nSong\nBand\nRecord\n" + spotifyArt + "\n200000\n12";
const std::string systemSong = "ok\norg.example.Standin\nStand-in\n1\nTrack\nArtist\nAlbum\n300\n5\ntrue";

struct Rig {
    explicit Rig(ManualWorkQueue::Mode mode = ManualWorkQueue::Mode::immediate) : pool(scheduler, mode) {
        player.onChange = [this] { ++changes; };
        player.note = [this](const std::string& text) { notes.push_back(text); };
    }
    ManualWorkQueue& queue() { return *pool.serialQueues().at(0); }
    // Switched on, reading at once.
    void on(bool anyPlayer) {
        player.setEnabled(true);
        player.setAnyPlayer(anyPlayer);
        player.start();
        scheduler.runPending();
    }

    ManualScheduler scheduler;
    ManualWorkerPool pool;
    FakeMediaSource source;
    FakeHttpClient http;
    MusicPlayer player{scheduler, pool, source, http};
    int changes = 0;
    std::vector<std::string> notes;
};

TEST(MusicPlayer, ReadsTheSystemRecordFirstAndSpotifyWhenItGivesNothing) {
    Rig rig;
    rig.source.spotify = true;
    rig.source.systemLines = systemSong;
    rig.source.spotifyLines = spotifySong;
    rig.on(true);
    EXPECT_EQ(rig.player.source(), "system");
    EXPECT_EQ(rig.player.nowPlaying()->title, "Track");
    EXPECT_EQ(rig.player.nowPlaying()->bundleID, "org.example.Standin");
    EXPECT_THAT(rig.notes, ElementsAre("Music: following whatever is playing on this computer"));

    // The record empties: Spotify is read instead, and the note says why.
    rig.source.systemLines = "ok\n\n\n\n";
    rig.scheduler.advance(MusicPlayer::pollInterval);
    EXPECT_EQ(rig.player.source(), "spotify");
    EXPECT_EQ(rig.player.nowPlaying()->title, "Song");
    EXPECT_EQ(rig.notes.back(),
              "Music: reading from Spotify (the system's own record of what is playing could not be read)");

    // A read that gives nothing at all leaves the source, writes no note, and empties the card.
    rig.source.spotifyLines = "";
    rig.scheduler.advance(MusicPlayer::pollInterval);
    EXPECT_EQ(rig.player.source(), "spotify");
    EXPECT_EQ(rig.player.nowPlaying(), std::nullopt);
    EXPECT_EQ(rig.notes.size(), 2u);

    // Not following any player: only Spotify is asked, and the note has no reason.
    rig.source.spotifyLines = spotifySong;
    rig.source.asked.clear();
    rig.player.setAnyPlayer(false);
    rig.scheduler.runPending();
    EXPECT_THAT(rig.source.asked, ElementsAre("spotify"));
    EXPECT_EQ(rig.notes.back(), "Music: reading from Spotify");
}

TEST(MusicPlayer, NothingIsAskedWithoutSpotifyWhenNotFollowingAnyPlayer) {
    Rig rig;
    rig.on(false);
    rig.player.set(song(0));  // whatever was shown goes at the next tick
    rig.scheduler.advance(3 * MusicPlayer::pollInterval);
    EXPECT_THAT(rig.source.asked, IsEmpty());
    EXPECT_EQ(rig.player.nowPlaying(), std::nullopt);
    EXPECT_EQ(rig.player.source(), "");
}

TEST(MusicPlayer, OneReadAtATime) {
    Rig rig(ManualWorkQueue::Mode::stepped);
    rig.source.systemLines = systemSong;
    rig.source.artwork = {solidPng(4, 4, 1, 1, 1)};
    rig.on(true);
    EXPECT_EQ(rig.queue().waiting(), 1u);
    // Ticks and a command's refresh find the read under way and do nothing.
    rig.scheduler.advance(2 * MusicPlayer::pollInterval);
    EXPECT_EQ(rig.queue().waiting(), 1u);
    rig.queue().runAll();
    rig.scheduler.runPending();
    EXPECT_EQ(rig.player.nowPlaying()->title, "Track");
    // The new track's artwork is asked for behind it.
    EXPECT_EQ(rig.queue().waiting(), 1u);
    rig.queue().runAll();
    rig.scheduler.runPending();
    // Done: the next tick reads again.
    rig.scheduler.advance(MusicPlayer::pollInterval);
    EXPECT_EQ(rig.queue().waiting(), 1u);
}

TEST(MusicPlayer, SwitchingOffEmptiesTheCardAndDropsTheArtAtOnce) {
    Rig rig;
    rig.source.systemLines = systemSong;
    rig.source.artwork = {solidPng(8, 8, 200, 0, 0)};
    rig.on(true);
    ASSERT_TRUE(rig.player.art());
    rig.changes = 0;
    rig.player.setEnabled(false);
    EXPECT_EQ(rig.player.nowPlaying(), std::nullopt);
    EXPECT_EQ(rig.player.art(), std::nullopt);
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.player.perform(MediaCommand::playPause), "no player set");
    rig.source.asked.clear();
    rig.scheduler.advance(MusicPlayer::pollInterval);
    EXPECT_THAT(rig.source.asked, IsEmpty());
}

TEST(MusicPlayer, SystemArtworkIsTriedThreeTimes) {
    const std::string png = solidPng(8, 8, 0, 0, 200);
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        bool shown;
    };
    const Case cases[] = {
        {"at once", {png}, true},
        {"on the third try", {std::nullopt, std::nullopt, png}, true},
        {"on the fourth: too late", {std::nullopt, std::nullopt, std::nullopt, png}, false},
        {"not a picture", {std::string("GIF89a")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.source.systemLines = systemSong;
        rig.source.artwork = c.answers;
        rig.on(true);
        rig.scheduler.advance(MusicPlayer::artRetry * 3);
        const auto asks = std::count(rig.source.asked.begin(), rig.source.asked.end(), "artwork");
        EXPECT_EQ(rig.player.art().has_value(), c.shown);
        if (!c.shown) {
            EXPECT_EQ(asks, MusicPlayer::artTries);
        }
        if (auto art = rig.player.art()) {
            EXPECT_EQ(art->first, artwork::systemName(art->second, artwork::key(*rig.player.nowPlaying())));
            EXPECT_TRUE(artwork::looksLikeJPEG(art->second));
        }
    }
}

TEST(MusicPlayer, SystemArtworkNamesFollowTheTrackNotOnlyThePicture) {
    Rig rig;
    rig.source.systemLines = systemSong;
    rig.source.artwork = {solidPng(8, 8, 0, 200, 0)};
    rig.on(true);
    const auto first = rig.player.art();
    ASSERT_TRUE(first);
    EXPECT_EQ(rig.changes, 2);  // the track, then its artwork

    // The position runs on: the same key, no new artwork read.
    rig.source.systemLines = "ok\norg.example.Standin\nStand-in\n1\nTrack\nArtist\nAlbum\n300\n7\ntrue";
    rig.source.asked.clear();
    rig.scheduler.advance(MusicPlayer::pollInterval);
    EXPECT_THAT(rig.source.asked, ElementsAre("system"));
    EXPECT_EQ(rig.player.art(), first);

    // Another title with the very same picture still gets a new name.
    rig.source.systemLines = "ok\norg.example.Standin\nStand-in\n1\nOther\nArtist\nAlbum\n300\n0\ntrue";
    rig.scheduler.advance(MusicPlayer::pollInterval);
    ASSERT_TRUE(rig.player.art());
    EXPECT_NE(rig.player.art()->first, first->first);
    EXPECT_EQ(rig.player.art()->second, first->second);
}

TEST(MusicPlayer, SpotifyArtworkIsDownloadedOncePerAddress) {
    Rig rig;
    rig.source.spotify = true;
    rig.source.spotifyLines = spotifySong;
    const std::string jpeg = "\xFF\xD8\xFFjpeg bytes";
    rig.http.answer = FakeHttpClient::answering(jpeg);
    rig.on(false);
    ASSERT_EQ(rig.http.requests().size(), 1u);
    const auto request = rig.http.requests()[0];
    EXPECT_EQ(request.url, spotifyArt);
    EXPECT_EQ(request.maxBytes, 2'000'000);
    EXPECT_EQ(request.timeLimit, std::chrono::seconds(10));
    ASSERT_TRUE(request.allowAddress);
    EXPECT_FALSE(request.allowAddress(*Url::parse("http://i.scdn.co/x")));
    // The track, then its artwork, exactly as downloaded.
    EXPECT_EQ(rig.changes, 2);
    EXPECT_EQ(rig.player.art(), (MusicPlayer::Art{artwork::spotifyName(spotifyArt), jpeg}));

    // Another track with the same artwork keeps it, without a new download.
    rig.source.spotifyLines = "playing\nNext\nBand\nRecord\n" + spotifyArt + "\n200000\n0";
    rig.scheduler.advance(MusicPlayer::pollInterval);
    EXPECT_EQ(rig.http.requests().size(), 1u);
    EXPECT_TRUE(rig.player.art());

    // An address off the artwork host is never fetched, and the art goes with the track.
    rig.source.spotifyLines = "playing\nThird\nBand\nRecord\nhttps://example.com/a.jpg\n200000\n0";
    rig.scheduler.advance(MusicPlayer::pollInterval);
    EXPECT_EQ(rig.http.requests().size(), 1u);
    EXPECT_EQ(rig.player.art(), std::nullopt);
}

TEST(MusicPlayer, RefusedDownloadsLeaveTheCardWithoutArt) {
    struct Case {
        const char* name;
        HttpAnswer answer;
    };
    const std::string jpeg = "\xFF\xD8\xFF";
    const Case cases[] = {
        {"not found", {.outcome = HttpAnswer::Outcome::received, .status = 404, .body = jpeg}},
        {"not a JPEG", {.outcome = HttpAnswer::Outcome::received, .status = 200, .body = "\x89PNG"}},
        {"too big", {.outcome = HttpAnswer::Outcome::cut, .status = 200, .body = jpeg}},
        {"failed", {.outcome = HttpAnswer::Outcome::failed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.source.spotify = true;
        rig.source.spotifyLines = spotifySong;
        rig.http.answer = [&](const HttpGet&) { return c.answer; };
        rig.on(false);
        rig.scheduler.advance(MusicPlayer::pollInterval * 2);
        EXPECT_EQ(rig.player.art(), std::nullopt);
        // The same address is not asked again.
        EXPECT_EQ(rig.http.requests().size(), 1u);
        EXPECT_EQ(rig.changes, 1);
    }
}

TEST(MusicPlayer, CommandsGoToWhateverPlaysOrToSpotify) {
    struct Case {
        const char* name;
        bool anyPlayer;
        std::string systemLines;
        const char* outcome;
        const char* sent;
    };
    const Case cases[] = {
        {"another app in the record", true, systemSong, "ok (media key)", "send system next"},
        {"Spotify in the record", true, "ok\ncom.spotify.client\nSpotify\n1\nSong", "ok", "send spotify next"},
        {"no bundle identifier", true, "ok\n\nSomething\n1\nSong", "ok", "send spotify next"},
        {"not following any player", false, systemSong, "ok", "send spotify next"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.source.spotify = true;
        rig.source.spotifyLines = spotifySong;
        rig.source.systemLines = c.systemLines;
        rig.on(c.anyPlayer);
        rig.source.asked.clear();
        EXPECT_EQ(rig.player.perform(MediaCommand::next), c.outcome);
        rig.scheduler.runPending();
        ASSERT_FALSE(rig.source.asked.empty());
        EXPECT_EQ(rig.source.asked[0], c.sent);
        // The player is read again after the command: at once, or 0.4 s later for the record's player.
        if (std::string(c.outcome) == "ok (media key)") {
            EXPECT_EQ(rig.source.asked.size(), 1u);
            rig.scheduler.advance(MusicPlayer::mediaKeyRefresh);
        }
        EXPECT_EQ(rig.source.asked.size(), 2u);
    }
}

}  // namespace
}  // namespace panelwick
