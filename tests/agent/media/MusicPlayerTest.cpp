/*
 * Checks MusicPlayer against fakes, with time and background work moved by hand, so nothing is
 * read, retried or delivered until a test asks for it. The first tests push songs straight in with
 * set() on a player built without collaborators. The later ones go through a rig: they change what
 * the fake source would answer, send a signal or advance the clock, then compare the card, the
 * artwork, the change count and the log of what the source was asked. Changing a fake reading is
 * not noticed by itself; a signal, a due timer, a command or a changed setting has to lead to the
 * read.
 */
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

// Position is the one thing that varies between two of these songs, so a pair of them tests the
// position rule alone.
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
    // The limit lies between 3 and 4 seconds, in both directions: 5 to 8 differs by 3 and stays
    // silent, 5 to 9 and 9 to 5 differ by 4 and are told. With an absent position taken as 0,
    // going from 3 to none differs by 3 and is silent too.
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
        // Set before onChange is hooked up, so the count covers the second set() and not this one.
        player.set(k.before);
        int changes = 0;
        player.onChange = [&] { ++changes; };
        player.set(k.after);
        EXPECT_EQ(changes, k.told ? 1 : 0);
        // Silence does not mean the value was dropped: after 5 to 8 nobody is told, yet the player
        // must hold 8.
        EXPECT_EQ(player.nowPlaying(), k.after);
    }
}

TEST(MusicPlayer, OffItRefusesCommandsAndRefreshClears) {
    MusicPlayer player;
    EXPECT_EQ(player.perform(MediaCommand::playPause), "no player set");
    // set() fills the card even while the player is off, which gives refresh() something to clear.
    player.set(song(1));
    player.refresh();
    EXPECT_EQ(player.nowPlaying(), std::nullopt);

    // On, with nothing found to drive, a command fails rather than claiming success.
    player.setEnabled(true);
    // rfind with position 0 can match at index 0 and nowhere else, so this tests that the text
    // starts with "failed" and leaves the rest of the message free.
    EXPECT_EQ(player.perform(MediaCommand::next).rfind("failed", 0), 0u);
    EXPECT_EQ(player.art(), std::nullopt);
}

const std::string spotifyArt = "https://i.scdn.co/image/ab67616d0000b273";
// Serves both as the key into the fake's players and as the tail of its log entries, such as "read
// " plus this name.
const std::string standin = "org.mpris.MediaPlayer2.standin";
const std::string spotifyName(mpris::spotifyName);

// Position and length are in microseconds, as MPRIS has them: 12 s into a song of 200 s. The
// artwork comes as an address, so it is fetched over HTTP and not asked of the source.
mpris::Reading spotifySong() {
    return {.status = "Playing", .position = 12'000'000, .hasTrack = true, .title = "Song", .artists = {"Band"},
            .album = "Record", .artUrl = spotifyArt, .length = 200'000'000};
}

// Takes seconds and multiplies them up to microseconds, so 5 becomes 5'000'000. It carries no
// artwork address, which is why tests using it see "artwork" requests in the source's log.
mpris::Reading systemSong(const char* title = "Track", std::int64_t seconds = 5) {
    return {.status = "Playing", .rate = 1, .position = seconds * 1'000'000, .hasTrack = true, .title = title,
            .artists = {"Artist"}, .album = "Album", .length = 300'000'000, .identity = "Stand-in",
            .desktopEntry = "org.example.Standin"};
}

// The player is built from the scheduler, pool, source and HTTP client, so these must stay
// declared above it: members are built in declaration order and destroyed in reverse. The
// callbacks hold this rig's address, so a rig must stay where it was built.
struct Rig {
    explicit Rig(ManualWorkQueue::Mode mode = ManualWorkQueue::Mode::immediate) : pool(scheduler, mode) {
        player.onChange = [this] { ++changes; };
        player.note = [this](const std::string& text) { notes.push_back(text); };
    }
    ManualWorkQueue& queue() { return *pool.serialQueues().at(0); }
    // Switched on, reading at once.
    void on(bool anyPlayer) {
        player.setAnyPlayer(anyPlayer);
        player.start();
        player.setEnabled(true);
        scheduler.runPending();
    }
    // The stand-in is the record's player and plays `reading`.
    void plays(const mpris::Reading& reading) {
        source.current = standin;
        source.players[standin] = reading;
    }
    // The flag and the reading are separate: a test can erase the reading and leave the flag,
    // which gives a Spotify that is there but does not answer.
    void spotifyPlays(const mpris::Reading& reading) {
        source.spotify = true;
        source.players[spotifyName] = reading;
    }
    // A player's signal arrives.
    void announced() {
        source.announce();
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
    // Both players have a song, so the expected "system" shows which one takes precedence rather
    // than which one was available.
    Rig rig;
    rig.spotifyPlays(spotifySong());
    rig.plays(systemSong());
    rig.on(true);
    EXPECT_EQ(rig.player.source(), "system");
    EXPECT_EQ(rig.player.nowPlaying()->title, "Track");
    EXPECT_EQ(rig.player.nowPlaying()->bundleID, "org.example.Standin");
    EXPECT_THAT(rig.notes, ElementsAre("Music: following whatever is playing on this computer"));

    // The record empties: Spotify is read instead, and the note says why.
    rig.source.players[standin] = {.status = "Playing"};
    rig.announced();
    EXPECT_EQ(rig.player.source(), "spotify");
    EXPECT_EQ(rig.player.nowPlaying()->title, "Song");
    EXPECT_EQ(rig.notes.back(),
              "Music: reading from Spotify (the system's own record of what is playing could not be read)");

    // A read that gives nothing at all leaves the source, writes no note, and empties the card.
    rig.source.players.erase(spotifyName);
    rig.announced();
    EXPECT_EQ(rig.player.source(), "spotify");
    EXPECT_EQ(rig.player.nowPlaying(), std::nullopt);
    EXPECT_EQ(rig.notes.size(), 2u);

    // Not following any player: only Spotify is asked, and the note has no reason.
    rig.source.players[spotifyName] = spotifySong();
    rig.source.asked.clear();
    // The setting alone brings on a read; no signal is sent here.
    rig.player.setAnyPlayer(false);
    rig.scheduler.runPending();
    EXPECT_THAT(rig.source.asked, ElementsAre("read " + spotifyName));
    EXPECT_EQ(rig.notes.back(), "Music: reading from Spotify");
}

TEST(MusicPlayer, NothingIsAskedWithoutSpotifyWhenNotFollowingAnyPlayer) {
    Rig rig;
    // The record has a song ready, so an empty log means it was left alone by choice. Spotify's
    // flag stays unset, and advancing three poll intervals shows that no retry timer runs either.
    rig.plays(systemSong());
    rig.on(false);
    rig.player.set(NowPlaying{.playing = true});  // whatever was shown goes at the next change
    rig.announced();
    rig.scheduler.advance(3 * MusicPlayer::pollInterval);
    EXPECT_THAT(rig.source.asked, IsEmpty());
    EXPECT_EQ(rig.player.nowPlaying(), std::nullopt);
    EXPECT_EQ(rig.player.source(), "");
}

TEST(MusicPlayer, ReadsWhenThePlayersChangeAndAsksAgainOnlyOneThatDidNotAnswer) {
    Rig rig;
    rig.plays(systemSong());
    // Artwork is supplied so that its retries end at once; otherwise they would appear in the log
    // and leave a timer waiting in the checks below.
    rig.source.artworkAnswers = {solidPng(4, 4, 1, 1, 1)};
    rig.on(true);
    // The source's change callback is filled while the player follows it and empty when it does
    // not, so the test reads it as a sign of being followed.
    ASSERT_TRUE(rig.source.changed);
    // Nothing changes: nothing is read, and no timer waits.
    rig.source.asked.clear();
    rig.scheduler.advance(MusicPlayer::pollInterval * 5);
    EXPECT_THAT(rig.source.asked, IsEmpty());
    EXPECT_EQ(rig.scheduler.activeTimers(), 0u);
    // A change is read at once.
    rig.source.players[standin] = systemSong("Next");
    rig.announced();
    EXPECT_THAT(rig.source.asked, ElementsAre("read " + standin, "artwork " + standin));
    EXPECT_EQ(rig.player.nowPlaying()->title, "Next");

    // The player stops answering: the card empties and it is asked every 2 s until it answers.
    rig.source.players.clear();
    rig.announced();
    EXPECT_EQ(rig.player.nowPlaying(), std::nullopt);
    rig.source.asked.clear();
    rig.scheduler.advance(MusicPlayer::pollInterval * 3);
    // One read per interval and no artwork request, since there is no track to want artwork for.
    EXPECT_EQ(rig.source.asked.size(), 3u);
    rig.source.players[standin] = systemSong("Back");
    rig.scheduler.advance(MusicPlayer::pollInterval);
    EXPECT_EQ(rig.player.nowPlaying()->title, "Back");
    // Lets any artwork tries for the new track finish before the log is cleared, so that whatever
    // shows up afterwards would be a needless read.
    rig.scheduler.advance(MusicPlayer::artRetry * 3);
    rig.source.asked.clear();
    rig.scheduler.advance(MusicPlayer::pollInterval * 3);
    EXPECT_THAT(rig.source.asked, IsEmpty());

    // Switched off, the source is no longer followed and a failing player no longer asked.
    rig.source.players.clear();
    rig.announced();
    rig.player.setEnabled(false);
    EXPECT_FALSE(rig.source.changed);
    rig.source.asked.clear();
    rig.scheduler.advance(MusicPlayer::pollInterval * 3);
    EXPECT_THAT(rig.source.asked, IsEmpty());
    // Switched on again, it follows and reads at once.
    rig.source.players[standin] = systemSong();
    rig.player.setEnabled(true);
    rig.scheduler.runPending();
    EXPECT_TRUE(rig.source.changed);
    EXPECT_EQ(rig.player.nowPlaying()->title, "Track");

    // Never switched on, it follows nothing.
    Rig off;
    off.player.start();
    off.scheduler.runPending();
    EXPECT_FALSE(off.source.changed);
    EXPECT_THAT(off.source.asked, IsEmpty());
}

TEST(MusicPlayer, AReadThatEndsAfterSwitchingOffLeavesTheCardEmpty) {
    // Stepped mode holds the first read in the queue while the player is switched off; whatever it
    // then brings back must not fill the card.
    Rig rig(ManualWorkQueue::Mode::stepped);
    rig.plays(systemSong());
    rig.on(true);
    rig.player.setEnabled(false);
    rig.queue().runAll();
    rig.scheduler.runPending();
    EXPECT_EQ(rig.player.nowPlaying(), std::nullopt);
}

TEST(MusicPlayer, ThePositionRunsOnBetweenReadsWhilePlaying) {
    Rig rig;
    rig.plays(systemSong("Track", 10));
    rig.on(true);
    EXPECT_EQ(rig.player.nowPlaying()->position, 10);
    rig.changes = 0;
    // No read happens here: 40 is the 10 that was read plus the 30 seconds passed.
    rig.scheduler.advance(std::chrono::seconds(30));
    EXPECT_EQ(rig.player.nowPlaying()->position, 40);
    // A read that finds it where it ran to tells nothing; a seek back does.
    rig.source.players[standin] = systemSong("Track", 41);
    rig.announced();
    EXPECT_EQ(rig.changes, 0);
    rig.source.players[standin] = systemSong("Track", 3);
    rig.announced();
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.player.nowPlaying()->position, 3);
    // Never past the end; paused, it stands still.
    rig.scheduler.advance(std::chrono::seconds(600));
    // 3 plus 600 would be 603, so the position stops at the track's length of 300 s.
    EXPECT_EQ(rig.player.nowPlaying()->position, 300);
    auto paused = systemSong("Track", 20);
    paused.status = "Paused";
    rig.source.players[standin] = paused;
    rig.announced();
    rig.scheduler.advance(std::chrono::seconds(60));
    EXPECT_EQ(rig.player.nowPlaying()->position, 20);
}

TEST(MusicPlayer, OneReadAtATimeAndNoChangeLost) {
    Rig rig(ManualWorkQueue::Mode::stepped);
    rig.plays(systemSong());
    rig.source.artworkAnswers = {solidPng(4, 4, 1, 1, 1)};
    rig.on(true);
    EXPECT_EQ(rig.queue().waiting(), 1u);
    // Signals during the read start none beside it...
    rig.announced();
    rig.announced();
    EXPECT_EQ(rig.queue().waiting(), 1u);
    // A round takes two steps: runAll() does the queued work, and runPending() hands its result to
    // the player, which may then queue more.
    rig.queue().runAll();
    rig.scheduler.runPending();
    EXPECT_EQ(rig.player.nowPlaying()->title, "Track");
    // ...but one more read follows it, and the first track's artwork is asked for between.
    rig.source.players[standin] = systemSong("Next");
    // The two signals have merged into one further read, which together with the artwork request
    // makes two. The reading was replaced before that read runs, so it finds "Next".
    EXPECT_EQ(rig.queue().waiting(), 2u);
    rig.queue().runAll();
    rig.scheduler.runPending();
    EXPECT_EQ(rig.player.nowPlaying()->title, "Next");
    // Clears what the second track queued in turn, its artwork request, so that the zero below is
    // not spoilt by leftovers.
    rig.queue().runAll();
    rig.scheduler.runPending();
    // Done: nothing more until the next signal.
    rig.scheduler.advance(MusicPlayer::pollInterval * 3);
    EXPECT_EQ(rig.queue().waiting(), 0u);
    rig.announced();
    EXPECT_EQ(rig.queue().waiting(), 1u);
}

TEST(MusicPlayer, SwitchingOffEmptiesTheCardAndDropsTheArtAtOnce) {
    Rig rig;
    rig.plays(systemSong());
    rig.source.artworkAnswers = {solidPng(8, 8, 200, 0, 0)};
    rig.on(true);
    ASSERT_TRUE(rig.player.art());
    rig.changes = 0;
    rig.player.setEnabled(false);
    EXPECT_EQ(rig.player.nowPlaying(), std::nullopt);
    EXPECT_EQ(rig.player.art(), std::nullopt);
    // Song and artwork go in a single change, not one each.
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
    // A missing value is a try that brought no picture. The fake repeats its last answer, so the
    // "GIF89a" case gets the same unusable bytes three times: an answer that is no picture uses up
    // a try like none at all.
    const Case cases[] = {
        {"at once", {png}, true},
        {"on the third try", {std::nullopt, std::nullopt, png}, true},
        {"on the fourth: too late", {std::nullopt, std::nullopt, std::nullopt, png}, false},
        {"not a picture", {std::string("GIF89a")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.plays(systemSong());
        rig.source.artworkAnswers = c.answers;
        rig.on(true);
        rig.scheduler.advance(MusicPlayer::artRetry * 3);
        // Counts artwork requests alone, since the log holds reads too. The time advanced leaves
        // room for a fourth try, so a count of artTries shows that the player gave up.
        const auto asks = std::count(rig.source.asked.begin(), rig.source.asked.end(), "artwork " + standin);
        EXPECT_EQ(rig.player.art().has_value(), c.shown);
        // A picture ends the tries early, so the count is fixed for the failing cases alone.
        if (!c.shown) {
            EXPECT_EQ(asks, MusicPlayer::artTries);
        }
        if (auto art = rig.player.art()) {
            EXPECT_EQ(art->first, artwork::systemName(art->second, artwork::key(*rig.player.nowPlaying())));
            // The source handed over a PNG, so this also shows that system artwork is converted to
            // JPEG.
            EXPECT_TRUE(artwork::looksLikeJPEG(art->second));
        }
    }
}

TEST(MusicPlayer, SystemArtworkNamesFollowTheTrackNotOnlyThePicture) {
    Rig rig;
    rig.plays(systemSong());
    // This single answer serves both tracks below, so their pictures are identical and a differing
    // name can come only from the track.
    rig.source.artworkAnswers = {solidPng(8, 8, 0, 200, 0)};
    rig.on(true);
    const auto first = rig.player.art();
    ASSERT_TRUE(first);
    EXPECT_EQ(rig.changes, 2);  // the track, then its artwork

    // The position runs on: the same key, no new artwork read.
    rig.source.players[standin] = systemSong("Track", 7);
    rig.source.asked.clear();
    rig.announced();
    EXPECT_THAT(rig.source.asked, ElementsAre("read " + standin));
    EXPECT_EQ(rig.player.art(), first);

    // Another title with the very same picture still gets a new name.
    rig.source.players[standin] = systemSong("Other", 0);
    rig.announced();
    ASSERT_TRUE(rig.player.art());
    EXPECT_NE(rig.player.art()->first, first->first);
    EXPECT_EQ(rig.player.art()->second, first->second);
}

TEST(MusicPlayer, SpotifyArtworkIsDownloadedOncePerAddress) {
    Rig rig;
    rig.spotifyPlays(spotifySong());
    // Begins with the three bytes that mark a JPEG. The last hex escape ends at "j" because that
    // is no hex digit; text starting with a to f there would be swallowed into the escape.
    const std::string jpeg = "\xFF\xD8\xFFjpeg bytes";
    rig.http.answer = FakeHttpClient::answering(jpeg);
    rig.on(false);
    ASSERT_EQ(rig.http.requests().size(), 1u);
    const auto request = rig.http.requests()[0];
    EXPECT_EQ(request.url, spotifyArt);
    EXPECT_EQ(request.maxBytes, 2'000'000);
    EXPECT_EQ(request.timeLimit, std::chrono::seconds(10));
    ASSERT_TRUE(request.allowAddress);
    // The right host is not enough: plain http is refused by the check the request carries.
    EXPECT_FALSE(request.allowAddress(*Url::parse("http://i.scdn.co/x")));
    // The track, then its artwork, exactly as downloaded.
    EXPECT_EQ(rig.changes, 2);
    EXPECT_EQ(rig.player.art(), (MusicPlayer::Art{artwork::spotifyName(spotifyArt), jpeg}));

    // Another track with the same artwork keeps it, without a new download.
    auto next = spotifySong();
    next.title = "Next";
    rig.source.players[spotifyName] = next;
    rig.announced();
    EXPECT_EQ(rig.http.requests().size(), 1u);
    EXPECT_TRUE(rig.player.art());

    // An address off the artwork host is never fetched, and the art goes with the track.
    next.title = "Third";
    next.artUrl = "https://example.com/a.jpg";
    rig.source.players[spotifyName] = next;
    rig.announced();
    EXPECT_EQ(rig.http.requests().size(), 1u);
    EXPECT_EQ(rig.player.art(), std::nullopt);
}

TEST(MusicPlayer, RefusedDownloadsLeaveTheCardWithoutArt) {
    struct Case {
        const char* name;
        HttpAnswer answer;
    };
    const std::string jpeg = "\xFF\xD8\xFF";
    // The 404 and the cut answer carry bytes that would pass as a JPEG, so what refuses them is
    // the status in one and the outcome in the other.
    const Case cases[] = {
        {"not found", {.outcome = HttpAnswer::Outcome::received, .status = 404, .body = jpeg}},
        {"not a JPEG", {.outcome = HttpAnswer::Outcome::received, .status = 200, .body = "\x89PNG"}},
        {"too big", {.outcome = HttpAnswer::Outcome::cut, .status = 200, .body = jpeg}},
        {"failed", {.outcome = HttpAnswer::Outcome::failed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.spotifyPlays(spotifySong());
        rig.http.answer = [&](const HttpGet&) { return c.answer; };
        rig.on(false);
        // A second read of the same track gives the player an opening to download again, which the
        // request count shows it does not take.
        rig.announced();
        EXPECT_EQ(rig.player.art(), std::nullopt);
        // The same address is not asked again.
        EXPECT_EQ(rig.http.requests().size(), 1u);
        // The one change is the track; artwork that was refused tells nobody anything.
        EXPECT_EQ(rig.changes, 1);
    }
}

TEST(MusicPlayer, CommandsGoToThePlayerTheReadingCameFrom) {
    auto withEntry = [](const char* desktopEntry) {
        auto r = systemSong();
        r.desktopEntry = desktopEntry;
        return r;
    };
    auto spotifyEntry = withEntry("com.spotify.client");
    struct Case {
        const char* name;
        bool anyPlayer;
        // Left empty, the source has no current player in its record, and the Spotify song that
        // plays in all these cases takes over.
        std::optional<mpris::Reading> record;
        const char* outcome;
        std::string sent;
    };
    const Case cases[] = {
        {"another app in the record", true, systemSong(), "ok (media key)", "send " + standin + " next"},
        {"a desktop entry without a dot", true, withEntry("vlc"), "ok (media key)", "send " + standin + " next"},
        {"Spotify's identifier in the record", true, spotifyEntry, "ok", "send " + standin + " next"},
        {"no bundle identifier", true, withEntry("not/an id"), "ok", "send " + standin + " next"},
        {"the record gives nothing: Spotify", true, std::nullopt, "ok", "send " + spotifyName + " next"},
        {"not following any player", false, systemSong(), "ok", "send " + spotifyName + " next"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.spotifyPlays(spotifySong());
        if (c.record) rig.plays(*c.record);
        rig.on(c.anyPlayer);
        // Drops the reads from switching on, so the first entry must be the command itself.
        rig.source.asked.clear();
        EXPECT_EQ(rig.player.perform(MediaCommand::next), c.outcome);
        rig.scheduler.runPending();
        ASSERT_FALSE(rig.source.asked.empty());
        EXPECT_EQ(rig.source.asked[0], c.sent);
        // The player is read again after the command: at once, or 0.4 s later for the record's player.
        if (std::string(c.outcome) == "ok (media key)") {
            // Just the command so far: the read has to wait for mediaKeyRefresh, so nothing but
            // advancing the clock brings it.
            EXPECT_EQ(rig.source.asked.size(), 1u);
            rig.scheduler.advance(MusicPlayer::mediaKeyRefresh);
        }
        EXPECT_GE(rig.source.asked.size(), 2u);
    }

    // The music app itself as the record's player takes the plain command, on its own name.
    Rig rig;
    // The reading sits under Spotify's own bus name and the record points there too. Its entry
    // "spotify", unlike "vlc" above, is recognised as the music app, so the outcome is plain "ok",
    // and the identifier is shown just as the entry spells it.
    rig.spotifyPlays(withEntry("spotify"));
    rig.source.current = spotifyName;
    rig.on(true);
    ASSERT_TRUE(rig.player.nowPlaying());
    EXPECT_EQ(rig.player.nowPlaying()->bundleID, "spotify");
    rig.source.asked.clear();
    EXPECT_EQ(rig.player.perform(MediaCommand::playPause), "ok");
    EXPECT_EQ(rig.source.asked.at(0), "send " + spotifyName + " play_pause");
}

}  // namespace
}  // namespace panelwick
