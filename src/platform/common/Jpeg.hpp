// JPEG reading and writing (libjpeg-turbo) for artwork.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/Image.hpp"

namespace panelwick::jpeg {

// The picture's width and height from its header; none for bytes that are not a JPEG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> size(std::string_view bytes);

// Any baseline or progressive JPEG as 8-bit RGBA (alpha 255), decoded at the smallest of
// libjpeg-turbo's reduced scales (1/8 to 1) whose sides still reach `atLeastWidth` and
// `atLeastHeight`. None for bytes that are not one sound JPEG, or wider or taller than
// `maxSide` (checked before its pixels are allocated).
std::optional<RgbaImage> decode(std::string_view bytes, std::uint32_t atLeastWidth, std::uint32_t atLeastHeight,
                                std::uint32_t maxSide);

// What one decoding may take: the decoded sides and pixels, and the decoder's own buffers
// (a progressive or multi-scan picture holds all its coefficients, about 2 to 6 bytes a
// pixel of the original, however small it is decoded).
struct Limits {
    std::uint32_t maxSide = 65535;
    std::size_t pixels = std::size_t{1} << 32;
    std::size_t memory = std::size_t{1} << 30;
};
// The same within those limits; none past any of them. More than 500 scans are refused too.
std::optional<RgbaImage> decode(std::string_view bytes, std::uint32_t atLeastWidth, std::uint32_t atLeastHeight,
                                const Limits& limits);

// Baseline JPEG, 4:2:0, at `quality` (1 to 100); alpha is ignored. None for an invalid
// picture or when encoding fails.
std::optional<std::string> encode(const RgbaImage& image, int quality);

}  // namespace panelwick::jpeg
