// Small RGBA pictures (app icons) and their scaling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace panelwick {

// 8 bits per sample, red, green, blue, alpha, rows top to bottom, straight (not
// premultiplied) alpha.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels{};  // width * height * 4 bytes

    // A picture at all: both sides non-zero and exactly the bytes they call for.
    bool isValid() const {
        return width > 0 && height > 0 && pixels.size() == std::size_t(width) * height * 4;
    }
    bool operator==(const RgbaImage&) const = default;
};

namespace image {

// The whole picture scaled into width x height (stretched, as drawing into that rectangle
// does). Colours are filtered premultiplied, so transparent pixels never tint their
// neighbours. Besides the result it holds only the few source rows an output row reads. An
// invalid picture or a zero side gives an invalid (empty) one.
RgbaImage scaled(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace image
}  // namespace panelwick
