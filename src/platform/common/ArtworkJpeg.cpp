#include "platform/common/ArtworkJpeg.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/Image.hpp"
#include "core/media/Artwork.hpp"
#include "platform/common/Jpeg.hpp"
#include "platform/common/Png.hpp"

namespace panelwick::artwork {

namespace {
// Pictures are decoded whole before scaling: past this side they would take too much memory.
constexpr std::uint32_t maxDecodedSide = 4096;
// JPEG decodes at reduced scales, so larger originals still fit.
constexpr std::uint32_t maxJpegSide = 8 * maxDecodedSide;

// Whole blocks of `k` x `k` pixels averaged, colour weighed by coverage: cheap, and it keeps
// the filtered scaling that follows small.
RgbaImage reduced(const RgbaImage& source, std::uint32_t k) {
    if (k <= 1) return source;
    RgbaImage out{.width = source.width / k, .height = source.height / k};
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint32_t dy = 0; dy < k; ++dy) {
                const std::uint8_t* row = &source.pixels[(std::size_t(y * k + dy) * source.width + x * k) * 4];
                for (std::uint32_t dx = 0; dx < k; ++dx, row += 4) {
                    for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{row[c]} * row[3];
                    sum[3] += row[3];
                }
            }
            std::uint8_t* p = &out.pixels[(std::size_t(y) * out.width + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = sum[3] ? static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]) : 0;
            p[3] = static_cast<std::uint8_t>((sum[3] + std::uint64_t{k} * k / 2) / (std::uint64_t{k} * k));
        }
    return out;
}

std::pair<std::uint32_t, std::uint32_t> target(std::uint32_t width, std::uint32_t height) {
    const double scale = std::min(double(maxSide) / std::max(width, height), 1.0);
    auto side = [&](std::uint32_t s) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(s * scale))); };
    return {side(width), side(height)};
}
}  // namespace

std::optional<std::string> jpeg(std::string_view bytes) {
    if (bytes.size() > maxSystemBytes) return std::nullopt;
    std::optional<RgbaImage> picture;
    std::pair<std::uint32_t, std::uint32_t> wanted;
    if (auto dims = jpeg::size(bytes)) {
        if (dims->first > maxJpegSide || dims->second > maxJpegSide) return std::nullopt;
        wanted = target(dims->first, dims->second);
        picture = jpeg::decode(bytes, wanted.first, wanted.second, maxDecodedSide);
    } else {
        picture = png::decode(bytes, maxDecodedSide);
        if (picture) wanted = target(picture->width, picture->height);
    }
    if (!picture || !picture->isValid()) return std::nullopt;
    // Reduced first to no less than twice the wanted size, so the filter sees as much as it needs.
    const std::uint32_t k = std::min(picture->width / std::max(2 * wanted.first, 1u),
                                     picture->height / std::max(2 * wanted.second, 1u));
    if (k > 1) picture = reduced(*picture, k);
    RgbaImage small = image::scaled(*picture, wanted.first, wanted.second);
    if (!small.isValid()) return std::nullopt;
    // On black: each colour weighed by its coverage.
    for (std::size_t p = 0; p < small.pixels.size(); p += 4) {
        const unsigned a = small.pixels[p + 3];
        for (int c = 0; c < 3; ++c) small.pixels[p + c] = static_cast<std::uint8_t>((small.pixels[p + c] * a + 127) / 255);
        small.pixels[p + 3] = 255;
    }
    return jpeg::encode(small, jpegQuality);
}

}  // namespace panelwick::artwork
