#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "core/base/Image.hpp"

namespace panelwick {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

RgbaImage picture(std::uint32_t w, std::uint32_t h, const std::vector<Pixel>& pixels) {
    RgbaImage out{.width = w, .height = h};
    for (const auto& p : pixels) out.pixels.insert(out.pixels.end(), p.begin(), p.end());
    return out;
}

RgbaImage solid(std::uint32_t w, std::uint32_t h, Pixel p) { return picture(w, h, std::vector<Pixel>(std::size_t(w) * h, p)); }

Pixel at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const auto* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(Pixel got, Pixel want, int tolerance = 1) {
    for (int c = 0; c < 4; ++c) EXPECT_LE(std::abs(int(got[c]) - int(want[c])), tolerance) << "channel " << c;
}

TEST(ImageScaled, EverySizeAndShapeBecomesTheAskedSize) {
    struct Case {
        std::uint32_t w, h, toW, toH;
    };
    const Case cases[] = {{1, 1, 128, 128}, {16, 16, 128, 128}, {48, 32, 128, 128}, {32, 48, 128, 128},
                          {512, 512, 128, 128}, {1000, 3, 128, 128}, {128, 128, 64, 32}, {3, 7, 5, 11}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " to " + std::to_string(k.toW) + "x" +
                     std::to_string(k.toH));
        const Pixel colour{200, 100, 50, 255};
        auto out = image::scaled(solid(k.w, k.h, colour), k.toW, k.toH);
        ASSERT_TRUE(out.isValid());
        EXPECT_EQ(out.width, k.toW);
        EXPECT_EQ(out.height, k.toH);
        // A solid picture stays solid, at the edges too.
        expectNear(at(out, 0, 0), colour);
        expectNear(at(out, k.toW - 1, k.toH - 1), colour);
        expectNear(at(out, k.toW / 2, k.toH / 2), colour);
    }
}

TEST(ImageScaled, TheSameSizeIsAnExactCopy) {
    auto in = picture(2, 1, {{1, 2, 3, 4}, {250, 251, 252, 253}});
    EXPECT_EQ(image::scaled(in, 2, 1), in);
}

TEST(ImageScaled, ShrinkingAveragesEverySourcePixel) {
    // 4x1 to 1x1: a plain filter that reads only the two middle pixels would give grey 128.
    auto in = picture(4, 1, {{255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}});
    auto out = image::scaled(in, 1, 1);
    ASSERT_TRUE(out.isValid());
    const auto p = at(out, 0, 0);
    EXPECT_GT(p[0], 30);
    EXPECT_LT(p[0], 100);
    EXPECT_EQ(p[3], 255);
}

TEST(ImageScaled, TransparentPixelsDoNotTintTheirNeighbours) {
    // Invisible green beside opaque red: the blend is half-covered red, never brownish.
    auto in = picture(2, 1, {{255, 0, 0, 255}, {0, 255, 0, 0}});
    auto out = image::scaled(in, 1, 1);
    ASSERT_TRUE(out.isValid());
    expectNear(at(out, 0, 0), {255, 0, 0, 128});
}

TEST(ImageScaled, FullyTransparentStaysTransparent) {
    auto out = image::scaled(solid(10, 10, {9, 9, 9, 0}), 128, 128);
    ASSERT_TRUE(out.isValid());
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) ASSERT_EQ(out.pixels[i], 0);
}

TEST(ImageScaled, EnlargingBlendsBetweenNeighbours) {
    auto out = image::scaled(picture(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}}), 4, 1);
    ASSERT_TRUE(out.isValid());
    EXPECT_LT(at(out, 0, 0)[0], at(out, 1, 0)[0]);
    EXPECT_LT(at(out, 1, 0)[0], at(out, 2, 0)[0]);
    EXPECT_LT(at(out, 2, 0)[0], at(out, 3, 0)[0]);
}

TEST(ImageScaled, InvalidInputGivesNothing) {
    EXPECT_FALSE(image::scaled(RgbaImage{}, 128, 128).isValid());
    EXPECT_FALSE(image::scaled(RgbaImage{.width = 2, .height = 2, .pixels = std::vector<std::uint8_t>(15)}, 4, 4).isValid());
    EXPECT_FALSE(image::scaled(solid(2, 2, {1, 1, 1, 1}), 0, 4).isValid());
    EXPECT_FALSE(image::scaled(solid(2, 2, {1, 1, 1, 1}), 4, 0).isValid());
}

}  // namespace
}  // namespace panelwick
