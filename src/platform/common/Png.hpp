// PNG reading and writing (libpng) for app icons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/Image.hpp"

namespace panelwick::png {

// Any PNG (palette, grey, 16-bit, interlaced, with or without alpha) as 8-bit RGBA. None
// for bytes that are not one whole, sound PNG, or for a picture wider or taller than
// `maxSide` (checked before its pixels are allocated).
std::optional<RgbaImage> decode(std::string_view bytes, std::uint32_t maxSide = 2048);

// The width and height its header gives; none for bytes that do not begin as a PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> size(std::string_view bytes);

// For a picture that is made smaller at once (artwork): decoded as `decode` does, then
// reduced by whole blocks of `block` x `block` pixels (the rest of a row or column left
// out), colour weighed by coverage. The rows are reduced as they are read, so a large
// picture is never whole in memory; an interlaced one has to be, and is refused past
// `pixelBudget` pixels, as is one whose sides pass `maxSide`.
std::optional<RgbaImage> decodeReduced(std::string_view bytes, std::uint32_t block, std::uint32_t maxSide,
                                       std::size_t pixelBudget);

// 8-bit RGBA with alpha, no extra chunks. None for an invalid picture or when encoding fails.
std::optional<std::string> encode(const RgbaImage& image);

}  // namespace panelwick::png
