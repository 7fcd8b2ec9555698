#include <gtest/gtest.h>

#include "platform/common/ArtworkJpeg.hpp"
#include "platform/common/Jpeg.hpp"
#include "support/PngFiles.hpp"

namespace panelwick {
namespace {

RgbaImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbaImage image{.width = width, .height = height};
    for (std::uint32_t i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, 255});
    return image;
}

TEST(ArtworkJpeg, ScalesToAtMost600PixelsOnTheLongerSide) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"wide PNG", test::solidPng(1200, 600, 10, 20, 30), 600, 300},
        {"large PNG, reduced first", test::solidPng(2500, 1700, 10, 20, 30), 600, 408},
        {"tall PNG", test::solidPng(300, 900, 10, 20, 30), 200, 600},
        {"halves round away from zero", test::solidPng(1200, 3, 10, 20, 30), 600, 2},  // 1.5
        {"never enlarged", test::solidPng(100, 50, 10, 20, 30), 100, 50},
        {"a line stays a line", test::solidPng(4000, 1, 10, 20, 30), 600, 1},
        {"JPEG", *jpeg::encode(solid(2400, 1600, 90, 90, 90), 90), 600, 400},
        {"small JPEG", *jpeg::encode(solid(64, 64, 90, 90, 90), 90), 64, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = artwork::jpeg(c.bytes);
        ASSERT_TRUE(out);
        const auto size = jpeg::size(*out);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->first, c.width);
        EXPECT_EQ(size->second, c.height);
    }
}

TEST(ArtworkJpeg, TransparentPartsEndUpBlack) {
    const auto out = artwork::jpeg(test::solidPng(32, 32, 255, 255, 255, 0));
    ASSERT_TRUE(out);
    const auto back = jpeg::decode(*out, 32, 32, 600);
    ASSERT_TRUE(back);
    for (std::size_t p = 0; p < back->pixels.size(); p += 4)
        for (int c = 0; c < 3; ++c) ASSERT_LE(back->pixels[p + c], 4) << p;
    // Half coverage gives half the colour.
    const auto half = jpeg::decode(*artwork::jpeg(test::solidPng(32, 32, 255, 255, 255, 128)), 32, 32, 600);
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->pixels[0], 128, 4);
    // The same through the block reduction that large pictures take first.
    const auto large = jpeg::decode(*artwork::jpeg(test::solidPng(2400, 2400, 255, 255, 255, 128)), 600, 600, 600);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 600u);
    EXPECT_NEAR(large->pixels[0], 128, 4);
    EXPECT_NEAR(large->pixels[large->pixels.size() / 2], 128, 4);
}

TEST(ArtworkJpeg, AnythingElseIsNoPicture) {
    const std::string png = test::solidPng(40, 40, 1, 2, 3);
    const std::string good = *jpeg::encode(solid(40, 40, 1, 2, 3), 80);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"text", "not a picture at all"},
        {"GIF", "GIF89a\x01\x00\x01\x00"},
        {"cut PNG", png.substr(0, png.size() / 2)},
        {"JPEG header only", good.substr(0, 20)},
        {"too wide to decode", test::solidPng(5000, 1, 0, 0, 0)},
        {"over 20,000,000 bytes", png + std::string(20'000'001 - png.size(), '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(artwork::jpeg(c.bytes), std::nullopt) << c.name;
    // A JPEG cut short still decodes what arrived (libjpeg's warning), rather than failing.
    EXPECT_TRUE(artwork::jpeg(good.substr(0, good.size() - 10)));
}

}  // namespace
}  // namespace panelwick
