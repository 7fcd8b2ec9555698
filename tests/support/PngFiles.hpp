// Real PNG files for tests, written with libpng's full interface, so every colour type,
// depth and interlacing can be made independently of the agent's own encoder.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

namespace panelwick::test {

struct PngSpec {
    std::uint32_t width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_RGBA;  // PNG_COLOR_TYPE_GRAY, _RGB, _PALETTE, _GRAY_ALPHA, _RGBA
    int bitDepth = 8;
    bool interlaced = false;
    // Samples per pixel in the file's own layout, row after row (16-bit samples big-endian
    // in two bytes each); palette images give one index per pixel.
    std::vector<std::uint8_t> samples{};
    std::vector<png_color> palette{};
    std::vector<png_byte> paletteAlpha{};  // tRNS for palette images
};

namespace detail {
inline void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
inline void noFlush(png_structp) {}

inline int channels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGBA: return 4;
        default: return 1;  // palette
    }
}

// Kept free of objects with destructors, since libpng leaves by longjmp on errors.
inline bool writeInto(const PngSpec& spec, std::string* out, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, noFlush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
        if (!spec.paletteAlpha.empty())
            png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace detail

// The PNG file's bytes; empty when libpng refused the description.
inline std::string writePng(const PngSpec& spec) {
    const std::size_t bytesPerSample = spec.bitDepth == 16 ? 2 : 1;
    const std::size_t rowBytes = spec.bitDepth < 8
                                     ? (std::size_t(spec.width) * spec.bitDepth + 7) / 8
                                     : std::size_t(spec.width) * detail::channels(spec.colourType) * bytesPerSample;
    std::vector<std::uint8_t> data = spec.samples;
    data.resize(rowBytes * spec.height);
    std::vector<png_bytep> rows(spec.height);
    for (std::uint32_t y = 0; y < spec.height; ++y) rows[y] = data.data() + y * rowBytes;
    std::string out;
    if (!detail::writeInto(spec, &out, rows.data())) return {};
    return out;
}

// The same for pictures of any size, interlaced or not: every row is the same bytes, so only
// one row is ever held while it is written.
inline std::string largeSolidPng(std::uint32_t width, std::uint32_t height, bool interlaced, std::uint8_t r,
                                 std::uint8_t g, std::uint8_t b) {
    const PngSpec spec{.width = width, .height = height, .interlaced = interlaced};
    std::vector<std::uint8_t> row;
    for (std::uint32_t x = 0; x < width; ++x) row.insert(row.end(), {r, g, b, 255});
    std::vector<png_bytep> rows(height, row.data());
    std::string out;
    if (!detail::writeInto(spec, &out, rows.data())) return {};
    return out;
}

// An 8-bit RGBA picture of one colour.
inline std::string solidPng(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                            std::uint8_t a = 255) {
    PngSpec spec{.width = width, .height = height};
    for (std::uint32_t i = 0; i < width * height; ++i) spec.samples.insert(spec.samples.end(), {r, g, b, a});
    return writePng(spec);
}

}  // namespace panelwick::test
