// PNG reading and writing (libpng) for app icons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Image.hpp"

namespace panelwick::png {

// Any PNG (palette, grey, 16-bit, interlaced, with or without alpha) as 8-bit RGBA. None
// for bytes that are not one whole, sound PNG, or for a picture wider or taller than
// `maxSide` (checked before its pixels are allocated).
std::optional<RgbaImage> decode(std::string_view bytes, std::uint32_t maxSide = 2048);

// 8-bit RGBA with alpha, no extra chunks. None for an invalid picture or when encoding fails.
std::optional<std::string> encode(const RgbaImage& image);

}  // namespace panelwick::png
