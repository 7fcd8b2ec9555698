#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/media/NowPlaying.hpp"

namespace panelwick {
namespace {

// Kept short and on the accepted host, so that tests can lengthen it or add a query without
// changing the part that is checked.
const std::string art = "https://i.scdn.co/image/ab67616d0000b273";

TEST(NowPlaying, ParsesTheMusicAppsStatusLines) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<NowPlaying> want;
    };
    // Duration 200000 ms becomes 200 s, and position 12.5 s is cut down to 12, not rounded.
    const NowPlaying whole{.playing = true, .title = "Song", .artist = "Band", .album = "Record", .artwork = art,
                           .duration = 200, .position = 12};
    // The state word is matched exactly after trimming, so "Playing" refuses the whole report. A
    // duration must come to at least one whole second and less than a day: 999 ms is dropped,
    // 86399999 ms gives 86399. A position is kept only beside a valid duration, and 300 against
    // 200 is lowered to 200, but 86400 is dropped as unreadable before that clamp. Stopped and
    // paused both give playing = false.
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
        // The music app's report has no line for the player's name or identifier, so those stay
        // absent and only parseSystem fills them.
        if (got) {
            EXPECT_FALSE(got->player || got->bundleID);
        }
    }
}

// The title limit is 120 characters, not bytes: 130 two-byte letters shrink to 120 letters, or 240
// bytes. A cut counted in bytes could split a letter and leave invalid UTF-8. The artwork address
// is stored whole, because a shortened address would point elsewhere.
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
    // The host is right, but at 340 characters the address is refused here, although parse kept
    // it. Storing an address and accepting it for use are separate steps.
    EXPECT_EQ(got->artworkURL(), std::nullopt);
}

// What a player on the bus reports, every field filled.
mpris::Reading reading() {
    return {.status = "Playing",
            .rate = 1.0,
            .position = 12'900'000,
            .hasTrack = true,
            .title = "Song",
            .artists = {"Band"},
            .album = "Record",
            .artUrl = art,
            .length = 200'500'000,
            .identity = "VLC media player",
            .desktopEntry = "org.videolan.vlc"};
}

mpris::Reading with(auto change) {
    auto r = reading();
    change(r);
    return r;
}

TEST(NowPlaying, MadeFromTheRecordsPlayer) {
    using R = mpris::Reading;
    struct Case {
        const char* name;
        mpris::Reading in;
        std::optional<NowPlaying> want;
    };
    const NowPlaying whole{.playing = true, .title = "Song", .artist = "Band", .album = "Record", .duration = 200,
                           .position = 12, .player = "VLC media player", .bundleID = "org.videolan.vlc"};
    auto withPlaying = [&](bool playing) {
        auto v = whole;
        v.playing = playing;
        return v;
    };
    const Case cases[] = {
        {"every field", reading(), whole},
        {"paused keeps its rate", with([](R& r) { r.status = "Paused"; }), withPlaying(false)},
        {"stopped", with([](R& r) { r.status = "Stopped"; }), withPlaying(false)},
        {"an unknown status does not play", with([](R& r) { r.status = "Buffering"; }), withPlaying(false)},
        {"rate 0 stands still", with([](R& r) { r.rate = 0; }), withPlaying(false)},
        {"no rate, playing", with([](R& r) { r.rate.reset(); }), whole},
        {"nothing at all", R{}, std::nullopt},
        {"no title, invalid identifier", with([](R& r) { r.title.reset(); r.desktopEntry = "vlc/bin"; }), std::nullopt},
        {"only a valid identifier", R{.status = "Stopped", .desktopEntry = "org.videolan.vlc"},
         NowPlaying{.bundleID = "org.videolan.vlc"}},
        {"only a title", R{.title = "Song"}, NowPlaying{.title = "Song"}},
        {"a blank title is none", R{.title = " \n ", .desktopEntry = "org.videolan.vlc"},
         NowPlaying{.bundleID = "org.videolan.vlc"}},
        {"invalid identifier dropped", with([](R& r) { r.desktopEntry = "../vlc"; }),
         [&] { auto v = whole; v.bundleID.reset(); return v; }()},
        {"an identifier read as an option dropped", with([](R& r) { r.desktopEntry = "-vlc"; }),
         [&] { auto v = whole; v.bundleID.reset(); return v; }()},
        {"a desktop entry without a dot", with([](R& r) { r.desktopEntry = "vlc"; }),
         [&] { auto v = whole; v.bundleID = "vlc"; return v; }()},
        {"artists joined, empty ones left out", with([](R& r) { r.artists = {"A", "", "B"}; }),
         [&] { auto v = whole; v.artist = "A, B"; return v; }()},
        {"no artists", with([](R& r) { r.artists.clear(); }), [&] { auto v = whole; v.artist.reset(); return v; }()},
        {"a duration, never a position without one", with([](R& r) { r.length.reset(); }),
         [&] { auto v = whole; v.duration.reset(); v.position.reset(); return v; }()},
        {"position past the duration", with([](R& r) { r.position = 301'000'000; }),
         [&] { auto v = whole; v.position = 200; return v; }()},
        {"a negative position is none", with([](R& r) { r.position = -1; }),
         [&] { auto v = whole; v.position.reset(); return v; }()},
        {"a day is too long", with([](R& r) { r.length = 86'400'000'000; }),
         [&] { auto v = whole; v.duration.reset(); v.position.reset(); return v; }()},
        {"a second less than a day", with([](R& r) { r.length = 86'399'999'999; }),
         [&] { auto v = whole; v.duration = 86399; return v; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = NowPlaying::fromSystem(c.in);
        EXPECT_EQ(got, c.want);
        if (got) {
            EXPECT_FALSE(got->artwork);
        }
    }

    // The identifier is taken 200 characters long before it is checked: a long one is refused, not cut.
    EXPECT_EQ(NowPlaying::fromSystem({.title = "Song", .desktopEntry = "org." + std::string(70, 'a')}),
              (NowPlaying{.title = "Song"}));
    EXPECT_EQ(NowPlaying::fromSystem({.title = "Song", .identity = std::string(70, 'p')})->player, std::string(60, 'p'));
    // Line breaks inside a field become one space; ends are trimmed.
    const auto broken = NowPlaying::fromSystem({.title = " One\r\n\nTwo\rThree ", .artists = {"A\nB"}, .identity = "Id\n"});
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->title, "One Two Three");
    EXPECT_EQ(broken->artist, "A B");
    EXPECT_EQ(broken->player, "Id");
}

TEST(NowPlaying, MadeFromTheMusicAppsPlayer) {
    using R = mpris::Reading;
    const NowPlaying whole{.playing = true, .title = "Song", .artist = "Band", .album = "Record", .artwork = art,
                           .duration = 200, .position = 12};
    EXPECT_EQ(NowPlaying::fromSpotify(reading()), whole);
    // The states the status lines know, case as the bus writes them; anything else is none.
    EXPECT_EQ(NowPlaying::fromSpotify(R{.status = "Paused"}), NowPlaying{});
    EXPECT_EQ(NowPlaying::fromSpotify(R{.status = "Stopped"}), NowPlaying{});
    EXPECT_EQ(NowPlaying::fromSpotify(R{.status = "Playing"}), NowPlaying{.playing = true});
    EXPECT_EQ(NowPlaying::fromSpotify(R{.status = ""}), std::nullopt);
    EXPECT_EQ(NowPlaying::fromSpotify(R{.status = "playing", .hasTrack = true}), std::nullopt);
    EXPECT_EQ(NowPlaying::fromSpotify(with([](R& r) { r.status = "Buffering"; })), std::nullopt);
    // An empty track keeps only the state; the artwork address is never cut.
    EXPECT_EQ(NowPlaying::fromSpotify(R{.status = "Playing", .hasTrack = true}), NowPlaying{.playing = true});
    const std::string longArt = art + std::string(300, 'x');
    EXPECT_EQ(NowPlaying::fromSpotify(with([&](R& r) { r.artUrl = longArt; }))->artwork, longArt);
    // Duration from microseconds, truncated; under a second is none.
    EXPECT_EQ(NowPlaying::fromSpotify(with([](R& r) { r.length = 999'999; }))->duration, std::nullopt);
    EXPECT_EQ(NowPlaying::fromSpotify(with([](R& r) { r.length = -5'000'000; }))->position, std::nullopt);
    const auto got = NowPlaying::fromSpotify(reading());
    EXPECT_FALSE(got->player || got->bundleID);
}

TEST(NowPlaying, ArtworkAddressOnlyOnTheServicesImageHost) {
    struct Case {
        std::string address;
        bool accepted;
    };
    // The scheme must be lower-case https, while the host is compared without regard to case. A
    // port is refused even when it is the default 443, and so is a user part. The host must match
    // whole: i.scdn.co.example.com begins with the right name but belongs to another domain.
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
            // The accepted text is handed back as written; the upper-case host, for example, is
            // not rewritten.
            EXPECT_EQ(url->text, c.address);
        }
    }
    EXPECT_EQ(NowPlaying{}.artworkURL(), std::nullopt);
}

TEST(NowPlaying, JSONMembersAreTheFieldNames) {
    const NowPlaying whole{.playing = true, .title = "Song", .artist = "Band", .album = "Record", .artwork = art,
                           .duration = 200, .position = 12, .player = "VLC", .bundleID = "org.videolan.vlc"};
    // Keys come out in alphabetical order and slashes are escaped, so the text can be compared as
    // a whole.
    EXPECT_EQ(json::write(whole.toJSON()),
              R"({"album":"Record","artist":"Band","artwork":"https:\/\/i.scdn.co\/image\/ab67616d0000b273",)"
              R"("bundleID":"org.videolan.vlc","duration":200,"player":"VLC","playing":true,"position":12,"title":"Song"})");
    // Absent fields are left out instead of written as null, but playing is written even when
    // false.
    EXPECT_EQ(json::write(NowPlaying{}.toJSON()), R"({"playing":false})");
    for (const auto& value : {whole, NowPlaying{}}) EXPECT_EQ(NowPlaying::fromJSON(value.toJSON()), value);
    // All of these are well-formed JSON, so the refusal comes from fromJSON. The playing member is
    // required and must be a boolean, and one field of the wrong type refuses the whole value,
    // unlike the text parsers, which drop a bad number.
    for (const char* bad : {R"({})", R"({"playing":1})", R"({"playing":true,"title":5})",
                            R"({"playing":true,"duration":1.5})", R"([])"})
        EXPECT_EQ(NowPlaying::fromJSON(*json::parse(bad)), std::nullopt) << bad;
}

}  // namespace
}  // namespace panelwick
