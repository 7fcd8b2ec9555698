#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/media/NowPlaying.hpp"

namespace panelwick {
namespace {

const std::string art = "https://i.scdn.co/image/ab67616d0000b273";

TEST(NowPlaying, ParsesTheMusicAppsStatusLines) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<NowPlaying> want;
    };
    const NowPlaying whole{.playing = true, .title = "Song", .artist = "Band", .album = "Record", .artwork = art,
                           .duration = 200, .position = 12};
    const Case cases[] = {
        {"every field", "playing\nSong\nBand\nRecord\n" + art + "\n200000\n12.5", whole},
        {"trimmed lines", "  playing \n Song\t\nBand\nRecord\n" + art + "\n200000\n12.5\n", whole},
        {"capital state", "Playing\nSong", std::nullopt},
        {"unknown state", "buffering", std::nullopt},
        {"empty", "", std::nullopt},
        {"stopped alone", "stopped", NowPlaying{}},
        {"paused and a line feed", "paused\n", NowPlaying{}},
        {"empty fields stay absent", "playing\n\n\n\n\n\n", NowPlaying{.playing = true}},
        {"decimal comma", "paused\nA\nB\nC\n\n200000\n12,7",
         NowPlaying{.title = "A", .artist = "B", .album = "C", .duration = 200, .position = 12}},
        {"position past the duration", "playing\nA\n\n\n\n200000\n300",
         NowPlaying{.playing = true, .title = "A", .duration = 200, .position = 200}},
        {"zero duration", "playing\nA\n\n\n\n0\n5", NowPlaying{.playing = true, .title = "A"}},
        {"negative duration", "playing\nA\n\n\n\n-5000\n5", NowPlaying{.playing = true, .title = "A"}},
        {"a day is too long", "playing\nA\n\n\n\n86400000\n5", NowPlaying{.playing = true, .title = "A"}},
        {"a millisecond less", "playing\nA\n\n\n\n86399999\n5",
         NowPlaying{.playing = true, .title = "A", .duration = 86399, .position = 5}},
        {"duration under a second", "playing\nA\n\n\n\n999\n0", NowPlaying{.playing = true, .title = "A"}},
        {"position not a number", "playing\nA\n\n\n\n200000\n1:05",
         NowPlaying{.playing = true, .title = "A", .duration = 200}},
        {"position of a day", "playing\nA\n\n\n\n200000\n86400",
         NowPlaying{.playing = true, .title = "A", .duration = 200}},
        {"negative position", "playing\nA\n\n\n\n200000\n-1", NowPlaying{.playing = true, .title = "A", .duration = 200}},
        {"infinite duration", "playing\nA\n\n\n\ninf\n1", NowPlaying{.playing = true, .title = "A"}},
        {"no position line", "playing\nA\n\n\n\n200000", NowPlaying{.playing = true, .title = "A", .duration = 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = NowPlaying::parse(c.output);
        EXPECT_EQ(got, c.want);
        if (got) {
            EXPECT_FALSE(got->player || got->bundleID);
        }
    }
}

TEST(NowPlaying, CutsTextFieldsByCharactersButNeverTheArtworkAddress) {
    std::string title;
    for (int i = 0; i < 130; ++i) title += "\xC3\xA9";  // é, two bytes each
    const std::string longArt = art + std::string(300, 'x');
    const auto got = NowPlaying::parse("playing\n" + title + "\nBand\nRecord\n" + longArt);
    ASSERT_TRUE(got);
    std::string cut;
    for (int i = 0; i < 120; ++i) cut += "\xC3\xA9";
    EXPECT_EQ(got->title, cut);
    EXPECT_EQ(got->artwork, longArt);
    EXPECT_EQ(got->artworkURL(), std::nullopt);
}

TEST(NowPlaying, ParsesTheSystemRecord) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<NowPlaying> want;
    };
    const Case cases[] = {
        {"every field", "ok\norg.videolan.vlc\nVLC media player\n1\nSong\nBand\nRecord\n200.5\n12.9\ntrue",
         NowPlaying{.playing = true, .title = "Song", .artist = "Band", .album = "Record", .duration = 200,
                    .position = 12, .player = "VLC media player", .bundleID = "org.videolan.vlc"}},
        {"OK in capitals", "OK\norg.videolan.vlc\nVLC\n1\nSong", std::nullopt},
        {"not ok", "error\norg.videolan.vlc\nVLC\n1\nSong", std::nullopt},
        {"empty title, invalid identifier", "ok\n-vlc\nVLC\n1\n\nBand", std::nullopt},
        {"a desktop id without a dot", "ok\nvlc\nVLC\n1\nSong",
         NowPlaying{.playing = true, .title = "Song", .player = "VLC", .bundleID = "vlc"}},
        {"nothing at all", "ok", std::nullopt},
        {"only a valid identifier", "ok\norg.videolan.vlc\n\n0\n\n\n\n\n\nfalse",
         NowPlaying{.bundleID = "org.videolan.vlc"}},
        {"only a title", "ok\n\n\n\nSong", NowPlaying{.title = "Song"}},
        {"invalid identifier dropped", "ok\n../vlc\nVLC\n\nSong\n\n\n\n\ntrue",
         NowPlaying{.playing = true, .title = "Song", .player = "VLC"}},
        {"rate 0 beats the flag", "ok\n\n\n0\nSong\n\n\n\n\ntrue", NowPlaying{.title = "Song"}},
        {"empty rate, flag true", "ok\n\n\n\nSong\n\n\n\n\ntrue", NowPlaying{.playing = true, .title = "Song"}},
        {"empty rate, flag false", "ok\n\n\n\nSong\n\n\n\n\nfalse", NowPlaying{.title = "Song"}},
        {"empty rate, flag empty", "ok\n\n\n\nSong\n\n\n\n\n", NowPlaying{.title = "Song"}},
        {"negative rate, flag true", "ok\n\n\n-1\nSong\n\n\n\n\ntrue", NowPlaying{.playing = true, .title = "Song"}},
        {"eight lines: a duration, never a position", "ok\n\n\n1\nSong\n\n\n300",
         NowPlaying{.playing = true, .title = "Song", .duration = 300}},
        {"position past the duration", "ok\n\n\n1\nSong\n\n\n300\n301",
         NowPlaying{.playing = true, .title = "Song", .duration = 300, .position = 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = NowPlaying::parseSystem(c.output);
        EXPECT_EQ(got, c.want);
        if (got) {
            EXPECT_FALSE(got->artwork);
        }
    }

    // The identifier is read 200 characters long before it is checked: a long one is refused, not cut.
    const std::string longID = "org." + std::string(70, 'a');
    EXPECT_EQ(NowPlaying::parseSystem("ok\n" + longID + "\n\n\nSong"), (NowPlaying{.title = "Song"}));
    std::string player(70, 'p');
    EXPECT_EQ(NowPlaying::parseSystem("ok\n\n" + player + "\n\nSong")->player, std::string(60, 'p'));
}

TEST(NowPlaying, ArtworkAddressOnlyOnTheServicesImageHost) {
    struct Case {
        std::string address;
        bool accepted;
    };
    const Case cases[] = {
        {art, true},
        {art + "?size=640", true},
        {"http://i.scdn.co/image/ab67", false},
        {"https://i.scdn.co:443/image/ab67", false},
        {"https://user@i.scdn.co/image/ab67", false},
        {"https://example.com/image/ab67", false},
        {"https://i.scdn.co.example.com/image/ab67", false},
        {"HTTPS://i.scdn.co/image/ab67", false},
        {"https://I.SCDN.CO/image/ab67", true},
        {"file:///tmp/a.png", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        NowPlaying value{.playing = true, .artwork = c.address};
        const auto url = value.artworkURL();
        EXPECT_EQ(url.has_value(), c.accepted) << c.address;
        if (url) {
            EXPECT_EQ(url->text, c.address);
        }
    }
    EXPECT_EQ(NowPlaying{}.artworkURL(), std::nullopt);
}

TEST(NowPlaying, JSONMembersAreTheFieldNames) {
    const NowPlaying whole{.playing = true, .title = "Song", .artist = "Band", .album = "Record", .artwork = art,
                           .duration = 200, .position = 12, .player = "VLC", .bundleID = "org.videolan.vlc"};
    EXPECT_EQ(json::write(whole.toJSON()),
              R"({"album":"Record","artist":"Band","artwork":"https:\/\/i.scdn.co\/image\/ab67616d0000b273",)"
              R"("bundleID":"org.videolan.vlc","duration":200,"player":"VLC","playing":true,"position":12,"title":"Song"})");
    EXPECT_EQ(json::write(NowPlaying{}.toJSON()), R"({"playing":false})");
    for (const auto& value : {whole, NowPlaying{}}) EXPECT_EQ(NowPlaying::fromJSON(value.toJSON()), value);
    for (const char* bad : {R"({})", R"({"playing":1})", R"({"playing":true,"title":5})",
                            R"({"playing":true,"duration":1.5})", R"([])"})
        EXPECT_EQ(NowPlaying::fromJSON(*json::parse(bad)), std::nullopt) << bad;
}

}  // namespace
}  // namespace panelwick
