#include <gtest/gtest.h>

#include "core/media/Mpris.hpp"

namespace panelwick {
namespace {

TEST(Mpris, NoFieldBreaksALine) {
    EXPECT_EQ(mpris::oneLine("a\r\n\r\nb\nc"), "a b c");
    EXPECT_EQ(mpris::oneLine("\nedge\r"), " edge ");
    EXPECT_EQ(mpris::oneLine("plain"), "plain");
}

TEST(Mpris, TheRecordIsThePlayerPlayingElseTheOneThatPlayedLast) {
    mpris::Players players;
    EXPECT_EQ(players.current(), std::nullopt);
    players.owner("org.mpris.MediaPlayer2.b", ":1.2");
    players.owner("org.mpris.MediaPlayer2.a", ":1.1");
    players.owner("org.freedesktop.Notifications", ":1.9");  // not a player
    players.owner("org.mpris.MediaPlayer2.", ":1.8");        // no player name
    // None ever seen playing: the first by name.
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.a");
    players.status(":1.1", "Paused");
    players.status(":1.2", "Playing");
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.b");
    players.status(":1.1", "Playing");
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.a");  // started last
    players.status(":1.1", "Paused");
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.b");  // the one still playing
    players.status(":1.2", "Stopped");
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.b");  // was playing last
    players.status(":1.2", "Stopped");
    players.status(":1.1", "Paused");
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.b");  // repeats change nothing
    // The player leaves; a new owner of the same name starts afresh.
    players.owner("org.mpris.MediaPlayer2.b", "");
    EXPECT_FALSE(players.has("org.mpris.MediaPlayer2.b"));
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.a");
    players.owner("org.mpris.MediaPlayer2.a", ":1.5");
    EXPECT_EQ(players.ownerOf("org.mpris.MediaPlayer2.a"), ":1.5");
    players.owner("org.mpris.MediaPlayer2.c", ":1.6");
    players.status(":1.6", "Playing");
    players.status(":1.6", "Paused");
    players.status(":1.1", "Playing");  // the old owner's word no longer counts
    EXPECT_EQ(players.current(), "org.mpris.MediaPlayer2.c");
}

}  // namespace
}  // namespace panelwick
