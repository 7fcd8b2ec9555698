/*
 * Checks PNG reading and writing on pictures built in memory. Each expected pixel is worked out by
 * hand from the samples handed to the writer. Full decoding and block-reduced decoding run over
 * the same bytes, so the two paths are held to the same answers. The refusal tests vary one thing
 * at a time, such as a side, a byte budget or a damaged checksum, and expect an empty result.
 * Encoding is then checked by reading its output back through the decoder.
 */
#include <gtest/gtest.h>

#include "platform/common/Png.hpp"
#include "support/PngFiles.hpp"

namespace panelwick {
namespace {

using test::PngSpec;
using test::writePng;

// Gives a braced list of plain numbers the byte type, four numbers to a pixel in the order red,
// green, blue, alpha.
std::vector<std::uint8_t> rgba(std::initializer_list<std::uint8_t> bytes) { return bytes; }

TEST(PngDecode, EveryColourTypeBecomesRgba) {
    struct Case {
        const char* name;
        PngSpec spec;
        std::vector<std::uint8_t> want;  // 8-bit RGBA
        // Largest difference allowed for any one byte. Zero means exact; the 16-bit case alone
        // allows 1, since its samples are brought down to 8 bits.
        int tolerance = 0;
    };
    // Samples are in the file's own layout and `want` is what they must become. In the 1-bit case
    // 0b10000001 is eight pixels, so the first and last are white and the six between are black.
    // In the palette case the samples are indices: index 1 gives blue with alpha 0, and the colour
    // must survive although the pixel is invisible. In the interlaced case only sample 4, the
    // centre of the 3 x 3 picture, is white.
    const std::vector<Case> cases = {
        {"RGBA 8", {.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_RGBA, .samples = {10, 20, 30, 40, 50, 60, 70, 255}},
         rgba({10, 20, 30, 40, 50, 60, 70, 255})},
        {"RGB 8, opaque", {.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_RGB, .samples = {1, 2, 3, 250, 251, 252}},
         rgba({1, 2, 3, 255, 250, 251, 252, 255})},
        {"grey 8", {.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY, .samples = {0, 255}},
         rgba({0, 0, 0, 255, 255, 255, 255, 255})},
        {"grey with alpha", {.width = 1, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .samples = {255, 255}},
         rgba({255, 255, 255, 255})},
        {"grey 1-bit", {.width = 8, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY, .bitDepth = 1, .samples = {0b10000001}},
         rgba({255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
               255, 255, 255, 255})},
        {"palette with transparency",
         {.width = 2, .height = 1, .colourType = PNG_COLOR_TYPE_PALETTE, .samples = {0, 1},
          .palette = {{255, 0, 0}, {0, 0, 255}}, .paletteAlpha = {255, 0}},
         rgba({255, 0, 0, 255, 0, 0, 255, 0})},
        {"RGBA 16, opaque",
         {.width = 1, .height = 1, .colourType = PNG_COLOR_TYPE_RGBA, .bitDepth = 16,
          .samples = {0xff, 0xff, 0, 0, 0, 0, 0xff, 0xff}},
         rgba({255, 0, 0, 255}), 1},
        {"interlaced", {.width = 3, .height = 3, .colourType = PNG_COLOR_TYPE_GRAY, .interlaced = true,
                        .samples = {0, 0, 0, 0, 255, 0, 0, 0, 0}},
         rgba({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255,
               0, 0, 0, 255, 0, 0, 0, 255})},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto bytes = writePng(k.spec);
        ASSERT_FALSE(bytes.empty());
        // The whole picture, and the same read row by row in blocks of one pixel.
        for (auto image : {png::decode(bytes), png::decodeReduced(bytes, 1, 2048, 1 << 20)}) {
            // Stops here on an empty result, because the lines below dereference it.
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, k.spec.width);
            EXPECT_EQ(image->height, k.spec.height);
            // The sizes must agree before the loop, which indexes both vectors up to the expected
            // size.
            ASSERT_EQ(image->pixels.size(), k.want.size());
            for (std::size_t i = 0; i < k.want.size(); ++i)
                EXPECT_NEAR(image->pixels[i], k.want[i], k.tolerance) << "byte " << i;
        }
        // The size read on its own must agree with the size that decoding reports.
        EXPECT_EQ(png::size(bytes), std::pair(k.spec.width, k.spec.height));
    }
}

TEST(PngDecode, ReducedInBlocksAsTheRowsCome) {
    // 5 x 5: blocks of 2 leave out the last row and column. Colour counts by its coverage.
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // This pixel is red 200 like its neighbours but has alpha 0, so it may lower the
            // block's alpha and must not count towards its colour.
            const bool clear = x == 1 && y == 0;  // one transparent pixel in the first block
            samples.insert(samples.end(), {static_cast<std::uint8_t>(x < 2 ? 200 : 40), static_cast<std::uint8_t>(y * 10),
                                           0, static_cast<std::uint8_t>(clear ? 0 : 255)});
        }
    // Both layouts hold the same samples, so the order in which the rows arrive must not change
    // the averages.
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "row by row");
        const auto bytes = writePng({.width = 5, .height = 5, .interlaced = interlaced, .samples = samples});
        const auto image = png::decodeReduced(bytes, 2, 2048, 1 << 20);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 2u);
        EXPECT_EQ(image->height, 2u);
        // The first block has greens 0, 0, 10, 10 and its second pixel is clear. The three visible
        // ones give 20 / 3, rounded to 7, and alpha is 765 / 4, rounded to 191. The block to its
        // right has all four pixels opaque and gives 20 / 4 = 5. The lower blocks cover rows 2 and
        // 3, so their green is (20 + 30) / 2 = 25.
        EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{200, 7, 0, 191, 40, 5, 0, 255,  //
                                                             200, 25, 0, 255, 40, 25, 0, 255}));
        // A block larger than the picture is the picture's smaller side.
        const auto one = png::decodeReduced(bytes, 100, 2048, 1 << 20);
        // The block of 100 shrinks to 5, the smaller side, which leaves a single pixel rather than
        // none.
        ASSERT_TRUE(one);
        EXPECT_EQ(one->width, 1u);
    }
}

TEST(PngDecode, ReducedReadingKeepsToItsLimits) {
    // One grey byte per pixel makes 3000 x 3 = 9000 bytes for the whole picture, the figure the
    // budgets below are set around. Blocks of 3 fit the height exactly once.
    const auto big = writePng({.width = 3000, .height = 3, .colourType = PNG_COLOR_TYPE_GRAY, .samples = std::vector<std::uint8_t>(9000)});
    const auto bigInterlaced = writePng({.width = 3000, .height = 3, .colourType = PNG_COLOR_TYPE_GRAY, .interlaced = true,
                                         .samples = std::vector<std::uint8_t>(9000)});
    // Row by row the budget never matters; an interlaced picture is held whole, so it does.
    EXPECT_TRUE(png::decodeReduced(big, 3, 4096, 100));
    // One byte short of the 9000 the held picture takes; the next line gives exactly that many and
    // must pass.
    EXPECT_FALSE(png::decodeReduced(bigInterlaced, 3, 4096, 8999));
    EXPECT_TRUE(png::decodeReduced(bigInterlaced, 3, 4096, 9000));
    EXPECT_FALSE(png::decodeReduced(big, 3, 2999, 1 << 20));  // a side past the limit
    const std::string good = test::solidPng(4, 4, 1, 2, 3);
    for (const std::string& bad : {std::string(), good.substr(0, good.size() / 2), std::string("GIF89a\x01\x00")})
        EXPECT_FALSE(png::decodeReduced(bad, 1, 4096, 1 << 20));
    // The signature, the chunk length and the chunk type take 16 bytes, so 20 bytes end right
    // after the width and the height cannot be read.
    EXPECT_FALSE(png::size(good.substr(0, 20)));
}

TEST(PngDecode, RefusesWhatIsNotOneSoundPng) {
    const std::string good = test::solidPng(4, 4, 1, 2, 3);
    std::string badCrc = good;
    // The signature fills bytes 0 to 7, and the length, type and 13 data bytes of IHDR fill 8 to
    // 28. Byte 30 therefore lies in the stored checksum, and XOR with a nonzero value is certain
    // to change it.
    badCrc[30] = static_cast<char>(badCrc[30] ^ 0x55);  // inside IHDR or IDAT: a checksum now fails
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"signature only", good.substr(0, 8)},
        {"not a PNG", "GIF89a\x01\x00\x01\x00"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"damaged", badCrc},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(png::decode(k.bytes));
    }
}

TEST(PngDecode, RefusesPicturesLargerThanTheLimitBeforeReadingThem) {
    // A small file that claims a huge picture: the limit is checked on the header.
    const auto wide = writePng({.width = 3000, .height = 1, .colourType = PNG_COLOR_TYPE_GRAY});
    ASSERT_FALSE(wide.empty());
    // The default limit is below 3000. The same bytes pass with 4096 on the next line, so the
    // refusal here comes from the limit and not from the file.
    EXPECT_FALSE(png::decode(wide));
    EXPECT_TRUE(png::decode(wide, 4096));
    // The width equals the limit and the height is one past it, so this shows that the height is
    // checked as well.
    EXPECT_FALSE(png::decode(test::solidPng(10, 11, 0, 0, 0), 10));
}

TEST(PngEncode, RoundTripsRgbaExactly) {
    RgbaImage image{.width = 3, .height = 2};
    // 3 x 2 pixels of 4 bytes make 24 values, running from 0 to 23 * 11 = 253 without wrapping.
    // The alphas are 33, 77, 121 and so on, so partly transparent pixels must come back unchanged
    // too.
    for (int i = 0; i < 24; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 11));
    auto bytes = png::encode(image);
    ASSERT_TRUE(bytes);
    // Byte 0 of a PNG signature is not a letter; the name follows it in bytes 1 to 3.
    EXPECT_EQ(bytes->substr(1, 3), "PNG");
    auto back = png::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, image);
}

TEST(PngEncode, RefusesAnInvalidPicture) {
    // A picture without sides has nothing to encode. The next one claims 2 x 2, which needs 16
    // bytes, and holds only 3.
    EXPECT_FALSE(png::encode(RgbaImage{}));
    EXPECT_FALSE(png::encode(RgbaImage{.width = 2, .height = 2, .pixels = std::vector<std::uint8_t>(3)}));
}

}  // namespace
}  // namespace panelwick
