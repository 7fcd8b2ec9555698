/*
 * Reads and writes JPEG through the TurboJPEG API, with a fresh handle for each call, so calls
 * share no state. Both size and decode begin with header, which vets the byte count and
 * dimensions; decode then picks a reduced scale, checks the scaled sides and only after that
 * allocates pixels. Every failure becomes an empty optional.
 */
#include "platform/common/Jpeg.hpp"

#include <turbojpeg.h>

namespace panelwick::jpeg {

namespace {
// Owns one TurboJPEG handle, which may be null when its creation failed, so callers test h first.
// Copying is deleted because two owners would destroy the same handle twice.
struct Handle {
    tjhandle h;
    explicit Handle(tjhandle handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) tjDestroy(h);
    }
};

struct Header {
    int width = 0, height = 0;
};

std::optional<Header> header(tjhandle h, std::string_view bytes) {
    // The upper bound keeps the length whole in the cast to unsigned long, which has 32 bits on
    // some platforms.
    if (bytes.size() < 4 || bytes.size() > 0xFFFFFFFFu) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling, &colourspace) != 0)
        return std::nullopt;
    if (width <= 0 || height <= 0) return std::nullopt;
    return Header{width, height};
}
}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> size(std::string_view bytes) {
    Handle h(tjInitDecompress());
    if (!h.h) return std::nullopt;
    auto found = header(h.h, bytes);
    if (!found) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(found->width), static_cast<std::uint32_t>(found->height)};
}

std::optional<RgbaImage> decode(std::string_view bytes, std::uint32_t atLeastWidth, std::uint32_t atLeastHeight,
                                std::uint32_t maxSide) {
    Handle h(tjInitDecompress());
    if (!h.h) return std::nullopt;
    auto found = header(h.h, bytes);
    if (!found) return std::nullopt;
    // Of the scales offered, the smallest that keeps both wanted sides.
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // Full size stands when no smaller scale reaches both sides, as with a picture already smaller
    // than wanted.
    tjscalingfactor chosen{1, 1};
    double best = 1.0;
    for (int i = 0; factors && i < count; ++i) {
        const auto& f = factors[i];
        const double scale = double(f.num) / f.denom;
        if (scale > 1.0 || scale >= best) continue;
        // With 4000x3000 and 600x450 wanted, 1/8 gives 500x375 and is passed over, while 1/4 gives
        // 1000x750 and is taken. Factors above 1 were skipped before this, so nothing is enlarged.
        if (static_cast<std::uint32_t>(TJSCALED(found->width, f)) < atLeastWidth ||
            static_cast<std::uint32_t>(TJSCALED(found->height, f)) < atLeastHeight)
            continue;
        best = scale;
        chosen = f;
    }
    const int width = TJSCALED(found->width, chosen);
    const int height = TJSCALED(found->height, chosen);
    // The limit applies to the scaled sides, not the original's: 16000 pixels at 1/8 become 2000
    // and pass a limit of 4096.
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > maxSide ||
        static_cast<std::uint32_t>(height) > maxSide)
        return std::nullopt;
    RgbaImage out{.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height)};
    out.pixels.resize(std::size_t(width) * height * 4);
    if (tjDecompress2(h.h, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                      out.pixels.data(), width, 0, height, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0) {
        // Warnings (a truncated but readable picture) still give pixels; errors do not.
        if (tjGetErrorCode(h.h) != TJERR_WARNING) return std::nullopt;
    }
    return out;
}

std::optional<std::string> encode(const RgbaImage& image, int quality) {
    if (!image.isValid() || quality < 1 || quality > 100) return std::nullopt;
    if (image.width > 65500 || image.height > 65500) return std::nullopt;
    Handle h(tjInitCompress());
    if (!h.h) return std::nullopt;
    // Left null so that the library allocates the output. That memory must go back through tjFree,
    // also when compression failed after allocating, so the result is copied out first.
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const int r = tjCompress2(h.h, image.pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                              TJPF_RGBA, &buffer, &length, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    std::optional<std::string> out;
    if (r == 0 && buffer) out = std::string(reinterpret_cast<const char*>(buffer), length);
    if (buffer) tjFree(buffer);
    return out;
}

}  // namespace panelwick::jpeg
