/*
 * Checks how a track's picture is identified and which picture addresses are accepted. A key is
 * built from the track's identifying fields, and that key is hashed together with the start of the
 * picture to give a short name. Addresses are resolved separately, into either a decoded local
 * path or decoded inline bytes, with nullopt for anything refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/Base64.hpp"
#include "core/base/Digest.hpp"
#include "core/media/Artwork.hpp"

namespace panelwick {
namespace {

TEST(Artwork, KeyJoinsWhatTellsTracksApart) {
    EXPECT_EQ(artwork::key(NowPlaying{.title = "Song", .artist = "Band", .album = "Record", .bundleID = "org.a.b"}),
              "org.a.b\nSong\nBand\nRecord");
    // Missing fields leave empty lines, so the three separators remain and a value cannot slide
    // into its neighbour's place: the result is an empty bundle id, the title, an empty artist and
    // an empty album.
    EXPECT_EQ(artwork::key(NowPlaying{.playing = true, .title = "Song", .position = 5}), "\nSong\n\n");
    // The position, the player's name and the playing flag never make a new key.
    EXPECT_EQ(artwork::key(NowPlaying{.playing = true, .title = "Song", .position = 9, .player = "X"}),
              artwork::key(NowPlaying{.title = "Song"}));
}

TEST(Artwork, NamesHashOnlyTheHeadOfThePictureWithTheKey) {
    // The picture is 10002 bytes long, well past the 4096 that are hashed, so appending "more"
    // lies outside the hashed part.
    const std::string jpeg = "\xFF\xD8" + std::string(10000, 'j');
    const std::string name = artwork::systemName(jpeg, "k");
    EXPECT_EQ(name, SHA256::shortID(jpeg.substr(0, 4096) + "k"));
    EXPECT_EQ(name.size(), 16u);
    // Bytes past the first 4096 do not change the name; the key does.
    EXPECT_EQ(artwork::systemName(jpeg + "more", "k"), name);
    EXPECT_NE(artwork::systemName(jpeg, "k2"), name);
    // A picture shorter than the limit is hashed whole, with the key directly after it.
    EXPECT_EQ(artwork::systemName("short", "k"), SHA256::shortID("shortk"));
    EXPECT_EQ(artwork::spotifyName("https://i.scdn.co/image/1"), SHA256::shortID("https://i.scdn.co/image/1"));
    EXPECT_TRUE(artwork::looksLikeJPEG("\xFF\xD8\xFF"));
    EXPECT_FALSE(artwork::looksLikeJPEG("\xFF"));
    EXPECT_FALSE(artwork::looksLikeJPEG("\x89PNG"));
}

TEST(Artwork, ReferencesOnlyLocalFilesAndInlinePictures) {
    using artwork::File;
    using artwork::Inline;
    // Percent escapes are decoded before the path is checked, so %2E%2E is refused just like a
    // plain "..". An encoded line break is kept as part of the file name, while a raw one, an
    // encoded zero byte or an incomplete escape refuses the address. Query and fragment are
    // dropped, and a path ending in a slash names no file. Inline data must be marked base64 and
    // be complete: eight characters decode to six bytes, while seven are refused. Scheme and
    // marker match in either case.
    struct Case {
        std::string address;
        std::optional<artwork::Reference> want;
    };
    const Case cases[] = {
        {"file:///tmp/art.png", File{"/tmp/art.png"}},
        {"FILE:///tmp/art.png", File{"/tmp/art.png"}},
        {"file://localhost/tmp/art.png", File{"/tmp/art.png"}},
        {"file:///home/me/My%20Music/cover%2Ejpg", File{"/home/me/My Music/cover.jpg"}},
        {"file:///tmp/art.png?size=1#x", File{"/tmp/art.png"}},
        {"file:///tmp/caf\xC3\xA9.png", File{"/tmp/caf\xC3\xA9.png"}},
        {"file://example.com/tmp/art.png", std::nullopt},
        {"file://localhostx/tmp/art.png", std::nullopt},
        {"file:tmp/art.png", std::nullopt},
        {"file:///tmp/../etc/shadow", std::nullopt},
        {"file:///tmp/%2E%2E/etc/shadow", std::nullopt},
        {"file:///tmp/./art.png", std::nullopt},
        {"file:///tmp/art%00.png", std::nullopt},
        {"file:///tmp/art%0a.png", File{"/tmp/art\n.png"}},
        {"file:///tmp/art\n.png", std::nullopt},
        {"file:///tmp/art%2", std::nullopt},
        {"file:///tmp/art%zz", std::nullopt},
        {"file:///", std::nullopt},
        {"file:///tmp/", std::nullopt},
        {"data:image/png;base64,iVBORw0K", Inline{"\x89PNG\r\n"}},
        {"data:;BASE64,Zm9v", Inline{"foo"}},
        {"data:image/png,iVBORw0K", std::nullopt},
        {"data:image/png;base64,iVBORw0", std::nullopt},
        {"data:image/png;base64,", std::nullopt},
        {"https://i.scdn.co/image/1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(artwork::reference(c.address), c.want) << c.address;

    // Inline pictures past the decoding cap are refused before they are decoded.
    const std::string big = "data:image/png;base64," + base64::encode(std::string(artwork::maxSystemBytes + 1, 'x'));
    EXPECT_EQ(artwork::reference(big), std::nullopt);
}

}  // namespace
}  // namespace panelwick
