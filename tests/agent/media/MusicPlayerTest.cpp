#include <gtest/gtest.h>

#include "agent/media/MusicPlayer.hpp"

namespace panelwick {
namespace {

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
        {"position appears", song(std::nullopt), song(1), true},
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

}  // namespace
}  // namespace panelwick
