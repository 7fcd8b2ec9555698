// Artwork bytes of any size and kind made into the small JPEG the dashboards are served.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace panelwick::artwork {

constexpr std::uint32_t maxSide = 600;
constexpr int jpegQuality = 85;

// PNG or JPEG bytes (at most 20,000,000 of them) scaled to at most 600 pixels on the longer
// side (never enlarged; sides rounded, halves away from zero), transparent parts on black,
// written as JPEG at quality 85. None for anything that cannot be read as such a picture.
// Never fails otherwise; pure apart from the image libraries.
std::optional<std::string> jpeg(std::string_view bytes);

}  // namespace panelwick::artwork
