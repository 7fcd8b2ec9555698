/*
 * Resizes RGBA pictures in two passes, first across each row and then down each column. For each
 * pass a table gives every output coordinate the source pixels it reads and their weights, so the
 * weights are worked out once per column or row instead of once per pixel. Colours are multiplied
 * by alpha before filtering and divided by it again at the end, with floats in between so that
 * rounding happens only once.
 */
#include "core/base/Image.hpp"

#include <algorithm>
#include <cmath>

namespace panelwick::image {

namespace {

// For one output coordinate: the source indexes it reads and their weights.
struct Tap {
    // weights[k] belongs to source index first + k.
    std::size_t first = 0;
    std::vector<float> weights;
};

// A tent filter: bilinear when enlarging, widened to the scale when shrinking so that every
// source pixel counts.
std::vector<Tap> taps(std::uint32_t from, std::uint32_t to) {
    const double scale = double(from) / double(to);
    // Never below 1, so that enlarging still blends two neighbours.
    const double radius = std::max(1.0, scale);
    std::vector<Tap> out(to);
    for (std::uint32_t i = 0; i < to; ++i) {
        // Lines up pixel centres, not corners. From 4 pixels to 2, the scale and radius are 2 and
        // output 0 is centred on 0.5; it reads pixels 0, 1 and 2 with weights 0.75, 0.75 and 0.25.
        const double centre = (i + 0.5) * scale - 0.5;
        // The + 1 here and the - 1 below leave out pixels exactly one radius away, whose weight
        // would be zero.
        const auto lo = static_cast<long long>(std::floor(centre - radius)) + 1;
        const auto hi = static_cast<long long>(std::ceil(centre + radius)) - 1;
        const long long first = std::max<long long>(lo, 0);
        const long long last = std::min<long long>(hi, static_cast<long long>(from) - 1);
        Tap& tap = out[i];
        double sum = 0;
        std::vector<double> w;
        for (long long s = first; s <= last; ++s) {
            double weight = std::max(0.0, 1.0 - std::abs(double(s) - centre) / radius);
            w.push_back(weight);
            sum += weight;
        }
        if (w.empty() || sum <= 0) {
            // Only possible at the very edge: take the nearest pixel.
            long long nearest = std::clamp<long long>(std::llround(centre), 0, static_cast<long long>(from) - 1);
            tap.first = static_cast<std::size_t>(nearest);
            tap.weights = {1.0f};
            continue;
        }
        tap.first = static_cast<std::size_t>(first);
        // Dividing by the sum makes the weights add up to 1 even where the edge cut some off, so
        // borders do not darken. In the example above they become 3/7, 3/7 and 1/7.
        for (double weight : w) tap.weights.push_back(static_cast<float>(weight / sum));
    }
    return out;
}

std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

RgbaImage scaled(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    if (!source.isValid() || width == 0 || height == 0) return {};
    if (source.width == width && source.height == height) return source;

    const std::size_t sw = source.width, sh = source.height;
    // Premultiplied, as floats, so that filtering weighs colour by coverage.
    std::vector<float> pre(sw * sh * 4);
    for (std::size_t p = 0; p < sw * sh; ++p) {
        // Coverage from 0 to 1 for the colours, while the alpha sample itself stays on the 0 to
        // 255 scale.
        const float a = source.pixels[p * 4 + 3] / 255.0f;
        for (int c = 0; c < 3; ++c) pre[p * 4 + c] = source.pixels[p * 4 + c] * a;
        pre[p * 4 + 3] = source.pixels[p * 4 + 3];
    }

    const auto across = taps(source.width, width);
    // New width but still the old height; the second pass reads it column by column.
    std::vector<float> rows(std::size_t(width) * sh * 4, 0.0f);
    for (std::size_t y = 0; y < sh; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const Tap& t = across[x];
            float* out = &rows[(y * width + x) * 4];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* in = &pre[(y * sw + t.first + k) * 4];
                for (int c = 0; c < 4; ++c) out[c] += in[c] * t.weights[k];
            }
        }

    const auto down = taps(source.height, height);
    RgbaImage result{.width = width, .height = height, .pixels = std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const Tap& t = down[y];
            float v[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                // A step of one source row is width pixels here, not sw, because rows is already
                // scaled across.
                const float* in = &rows[((t.first + k) * width + x) * 4];
                for (int c = 0; c < 4; ++c) v[c] += in[c] * t.weights[k];
            }
            std::uint8_t* out = &result.pixels[(y * width + x) * 4];
            const std::uint8_t alpha = toByte(v[3]);
            out[3] = alpha;
            // Undoes the premultiplying: a red of 200 at alpha 51 was stored as 40, and 40 * 255 /
            // 51 is 200 again. An alpha that rounds to 0 gets black, which also keeps the division
            // away from zero.
            for (int c = 0; c < 3; ++c) out[c] = alpha == 0 ? 0 : toByte(v[c] * 255.0f / v[3]);
        }
    return result;
}

}  // namespace panelwick::image
