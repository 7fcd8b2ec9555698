/*
 * Converts between PNG bytes and RgbaImage with libpng's simplified API. Each direction starts
 * from a zeroed png_image with its version set, which the library requires, and an ImageGuard
 * releases it however the function ends. Failures give none.
 */
#include "platform/common/Png.hpp"

#include <png.h>

namespace panelwick::png {

namespace {
// Frees libpng's reading state on every path out.
struct ImageGuard {
    png_image* image;
    ~ImageGuard() { png_image_free(image); }
};
}  // namespace

std::optional<RgbaImage> decode(std::string_view bytes, std::uint32_t maxSide) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ImageGuard guard{&image};
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // Checked between the header and the pixels, so an oversized picture is refused before its
    // buffer is allocated.
    if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide) return std::nullopt;
    // Set after the header read, which fills in the file's own format. Greyscale, palette and
    // 16-bit pictures are then converted to 8-bit RGBA, and a 10x5 picture needs 200 bytes.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out{.width = image.width, .height = image.height};
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
    if (!out.isValid()) return std::nullopt;
    return out;
}

std::optional<std::string> encode(const RgbaImage& picture) {
    if (!picture.isValid()) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    ImageGuard guard{&image};
    png_alloc_size_t size = 0;
    // The first call only measures.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr)) return std::nullopt;
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr)) return std::nullopt;
    // The second call stores the number of bytes it wrote in size, and the string is cut to match.
    out.resize(size);
    return out;
}

}  // namespace panelwick::png
