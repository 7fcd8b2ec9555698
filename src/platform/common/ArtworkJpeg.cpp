#include "platform/common/ArtworkJpeg.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/Image.hpp"
#include "core/media/Artwork.hpp"
#include "platform/common/Jpeg.hpp"
#include "platform/common/Png.hpp"

namespace panelwick::artwork {

namespace {
// Past this side a PNG takes too long to read.
constexpr std::uint32_t maxDecodedSide = 4096;
// JPEG decodes at reduced scales, so larger originals still fit.
constexpr std::uint32_t maxJpegSide = 8 * maxDecodedSide;
// What one picture may hold while it is read: its decoded pixels (8 MiB of RGBA), and the
// JPEG decoder's buffers for a progressive picture.
constexpr std::size_t pixelBudget = std::size_t{1} << 21;
constexpr std::size_t jpegMemory = std::size_t{16} << 20;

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
        picture = jpeg::decode(bytes, wanted.first, wanted.second,
                               jpeg::Limits{.maxSide = maxDecodedSide, .pixels = pixelBudget, .memory = jpegMemory});
    } else if (auto sides = png::size(bytes)) {
        wanted = target(sides->first, sides->second);
        // Reduced by whole blocks while it is read, to no less than the wanted size.
        const std::uint32_t block = std::max(1u, std::min(sides->first / wanted.first, sides->second / wanted.second));
        picture = png::decodeReduced(bytes, block, maxDecodedSide, pixelBudget);
    }
    if (!picture || !picture->isValid()) return std::nullopt;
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
