#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <turbojpeg.h>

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

// A progressive JPEG (every scan of it kept until the last), as the plain encoder makes none.
std::string progressiveJpeg(std::uint32_t width, std::uint32_t height) {
    const RgbaImage image = solid(width, height, 90, 90, 90);
    tjhandle h = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    std::string out;
    if (tjCompress2(h, image.pixels.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGBA, &buffer,
                    &length, TJSAMP_420, 80, TJFLAG_PROGRESSIVE) == 0)
        out.assign(reinterpret_cast<const char*>(buffer), length);
    tjFree(buffer);
    tjDestroy(h);
    return out;
}

// The address space this process holds now.
std::size_t addressSpace() {
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * 4096;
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

// Exits with 0 when large pictures were read with the address space capped 24 MiB above what
// the process holds, and the one that can be read was.
[[noreturn]] void readUnderACap() {
    const std::string plain = test::largeSolidPng(4000, 4000, false, 200, 40, 40);
    const std::string interlaced = test::largeSolidPng(4000, 4000, true, 200, 40, 40);
    if (plain.size() > 100'000 || interlaced.size() > 100'000) std::exit(3);  // a few KB, many pixels
    const rlimit cap{.rlim_cur = addressSpace() + (24 << 20), .rlim_max = RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) std::exit(2);
    const auto out = artwork::jpeg(plain);
    // Interlaced, it could be read only whole: refused rather than held.
    const bool refused = !artwork::jpeg(interlaced);
    std::exit(out && jpeg::size(*out) == std::pair(600u, 600u) && refused ? 0 : 1);
}

TEST(ArtworkJpeg, JpegDecodingKeepsToItsLimits) {
    const std::string baseline = *jpeg::encode(solid(2000, 2000, 90, 90, 90), 80);
    const std::string progressive = progressiveJpeg(2000, 2000);
    ASSERT_FALSE(progressive.empty());
    // Decoded at a quarter, both are 500 x 500, but only the progressive one holds all its
    // coefficients (about 12 MB here) while it is read.
    const jpeg::Limits small{.memory = 4 << 20};
    EXPECT_TRUE(jpeg::decode(baseline, 500, 500, small));
    EXPECT_FALSE(jpeg::decode(progressive, 500, 500, small));
    const auto enough = jpeg::decode(progressive, 500, 500, jpeg::Limits{.memory = 32 << 20});
    ASSERT_TRUE(enough);
    EXPECT_EQ(enough->width, 500u);
    EXPECT_NEAR(enough->pixels[0], 90, 3);
    // The decoded pixels and sides have their limits too.
    EXPECT_FALSE(jpeg::decode(baseline, 500, 500, jpeg::Limits{.pixels = 500 * 500 - 1}));
    EXPECT_TRUE(jpeg::decode(baseline, 500, 500, jpeg::Limits{.pixels = 500 * 500}));
    EXPECT_FALSE(jpeg::decode(baseline, 500, 500, jpeg::Limits{.maxSide = 499}));
}

// Whatever the picture claims, reading it takes a few MB: a PNG of a few KB for 4000 x 4000
// pixels once took 127 MB. In a process of its own, with its address space capped.
TEST(ArtworkJpeg, AnyPictureCostsAFewMegabytes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory is address space of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory is address space of its own";
#endif
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readUnderACap(), ::testing::ExitedWithCode(0), "");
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
