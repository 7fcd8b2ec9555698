/*
 * Turns player readings into two line-based texts, reads them back through NowPlaying, and checks
 * which of several players is current. Writer and reader agree on fields by line position alone,
 * so a missing value must still leave its line and no value may contain a break. The player
 * registry is driven by two kinds of events, owner changes by bus name and statuses by the owner's
 * unique name, and its choice depends on the order in which they arrive.
 */
#include <gtest/gtest.h>

#include "core/media/Mpris.hpp"
#include "core/media/NowPlaying.hpp"

namespace panelwick {
namespace {

// A complete reading with times in microseconds, as MPRIS gives them: a position of 12.5 seconds
// and a length of 200 seconds. It is returned by value, so a test can alter its copy freely.
mpris::Reading track() {
    return {.status = "Playing",
            .rate = 1.0,
            .position = 12'500'000,
            .hasTrack = true,
            .title = "Song",
            .artists = {"Band", "Guest"},
            .album = "Record",
            .artUrl = "https://i.scdn.co/image/ab67",
            .length = 200'000'000,
            .identity = "Stand-in",
            .desktopEntry = "org.example.Standin"};
}

TEST(Mpris, WritesTheMusicAppsStatusLines) {
    // The two times use different units here: the length becomes 200000 milliseconds and the
    // position 12.500000 seconds. Reading back gives whole seconds, so 12.5 becomes 12.
    EXPECT_EQ(mpris::spotifyLines(track()),
              "playing\nSong\nBand, Guest\nRecord\nhttps://i.scdn.co/image/ab67\n200000\n12.500000");
    EXPECT_EQ(NowPlaying::parse(mpris::spotifyLines(track())),
              (NowPlaying{.playing = true, .title = "Song", .artist = "Band, Guest", .album = "Record",
                          .artwork = "https://i.scdn.co/image/ab67", .duration = 200, .position = 12}));
    // Without a track only the state; an unknown state is passed on and refused by the reader.
    EXPECT_EQ(mpris::spotifyLines({.status = "Paused"}), "paused");
    EXPECT_EQ(NowPlaying::parse(mpris::spotifyLines({.status = "Paused"})), NowPlaying{});
    // An empty or unknown state makes the whole text unreadable, which differs from "paused": that
    // is a valid answer with nothing in it.
    EXPECT_EQ(NowPlaying::parse(mpris::spotifyLines({.status = ""})), std::nullopt);
    EXPECT_EQ(NowPlaying::parse(mpris::spotifyLines({.status = "Buffering", .hasTrack = true})), std::nullopt);
}

TEST(Mpris, WritesTheSystemRecordsTenLines) {
    // The fourth line is the rate and the last one the playing flag. When paused, the rate is
    // written as 0 although the reading still says 1.0, so the two lines do not contradict each
    // other.
    EXPECT_EQ(mpris::systemLines(track()),
              "ok\norg.example.Standin\nStand-in\n1\nSong\nBand, Guest\nRecord\n200.000000\n12.500000\ntrue");
    auto paused = track();
    paused.status = "Paused";
    EXPECT_EQ(mpris::systemLines(paused),
              "ok\norg.example.Standin\nStand-in\n0\nSong\nBand, Guest\nRecord\n200.000000\n12.500000\nfalse");
    EXPECT_FALSE(NowPlaying::parseSystem(mpris::systemLines(paused))->playing);
    // A playing player whose rate cannot be read still counts as playing, by the flag.
    auto noRate = track();
    noRate.rate.reset();
    EXPECT_TRUE(NowPlaying::parseSystem(mpris::systemLines(noRate))->playing);
    const auto read = NowPlaying::parseSystem(mpris::systemLines(track()));
    EXPECT_EQ(read, (NowPlaying{.playing = true, .title = "Song", .artist = "Band, Guest", .album = "Record",
                                .duration = 200, .position = 12, .player = "Stand-in",
                                .bundleID = "org.example.Standin"}));
    // An empty reading keeps its line structure, with even the flag left blank rather than
    // "false". The reader reports this as no record at all.
    EXPECT_EQ(mpris::systemLines({}), "ok\n\n\n\n\n\n\n\n\n");
    EXPECT_EQ(NowPlaying::parseSystem(mpris::systemLines({})), std::nullopt);
}

TEST(Mpris, NoFieldBreaksALine) {
    // Breaks are put into the title, artist and player name, which stand before other fields. If
    // one got through, the lines after it would shift and the album would be read from the wrong
    // place, which is why the album is checked although it was not changed.
    auto r = track();
    r.title = "One\r\n\nTwo\rThree";
    r.artists = {"A\nB"};
    r.identity = "Id\n";
    EXPECT_EQ(mpris::oneLine("a\r\n\r\nb\nc"), "a b c");
    const auto read = NowPlaying::parseSystem(mpris::systemLines(r));
    // The checks below dereference the result, so the test has to stop here if nothing was read.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "One Two Three");
    EXPECT_EQ(read->artist, "A B");
    EXPECT_EQ(read->player, "Id");
    EXPECT_EQ(read->album, "Record");
    EXPECT_EQ(NowPlaying::parse(mpris::spotifyLines(r))->album, "Record");
    // A negative position (some players report -1 before they start) reads as none.
    r.position = -1;
    EXPECT_EQ(NowPlaying::parseSystem(mpris::systemLines(r))->position, std::nullopt);
}

TEST(Mpris, TheRecordIsThePlayerPlayingElseTheOneThatPlayedLast) {
    mpris::Players players;
    EXPECT_EQ(players.current(), std::nullopt);
    // b is registered before a, so that picking a below proves the order is by name and not by
    // arrival.
    players.owner("org.mpris.MediaPlayer2.b", ":1.2");
    players.owner("org.mpris.MediaPlayer2.a", ":1.1");
    players.owner("org.freedesktop.Notifications", ":1.9");  // not a player
    players.owner("org.mpris.MediaPlayer2.", ":1.8");        // no player name
    EXPECT_EQ(players.unread(), (std::vector<std::string>{"org.mpris.MediaPlayer2.a", "org.mpris.MediaPlayer2.b"}));
    // None ever seen playing: the first by name.
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.a");
    // Statuses name the player by its owner. A first status also takes the player off the unread
    // list.
    players.status(":1.1", "Paused");
    players.status(":1.2", "Playing");
    EXPECT_TRUE(players.unread().empty());
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.b");
    players.status(":1.1", "Playing");
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.a");  // started last
    players.status(":1.1", "Paused");
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.b");  // the one still playing
    // a started after b, but b went on playing after a had paused. What counts is who was playing
    // most recently, not who started last.
    players.status(":1.2", "Stopped");
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.b");  // was playing last
    // If a repeated status counted as news, the second "Paused" from a would make it the latest
    // and move the choice away from b.
    players.status(":1.2", "Stopped");
    players.status(":1.1", "Paused");
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.b");  // repeats change nothing
    // The player leaves; a new owner of the same name starts afresh.
    players.owner("org.mpris.MediaPlayer2.b", "");
    EXPECT_FALSE(players.has("org.mpris.MediaPlayer2.b"));
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.a");
    // A name that passes straight to another owner drops the status known for the old one, so it
    // is listed as unread again.
    players.owner("org.mpris.MediaPlayer2.a", ":1.5");
    EXPECT_EQ(players.ownerOf("org.mpris.MediaPlayer2.a"), ":1.5");
    EXPECT_EQ(players.unread(), std::vector<std::string>{"org.mpris.MediaPlayer2.a"});
    players.status(":1.1", "Playing");  // the old owner's word no longer counts
    EXPECT_EQ(players.unread(), std::vector<std::string>{"org.mpris.MediaPlayer2.a"});
}

}  // namespace
}  // namespace panelwick
