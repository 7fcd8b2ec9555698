/*
 * Turns PNG bytes into RGBA pixels and back, entirely in memory. decode and encode use libpng's
 * simplified interface, where a failure is a return value; decodeReduced uses the row interface,
 * where it is a longjmp. There readBytes feeds libpng from the given bytes, readInto asks for the
 * rows, and Reducer sums them into blocks as they come. Reading and Reducer live in
 * decodeReduced's frame, so a jump inside readInto still leaves them to be destroyed normally.
 */
#include "platform/common/Png.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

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
    if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide) return std::nullopt;
    // Setting the format between the two calls makes libpng convert to it, and PNG_IMAGE_SIZE
    // below depends on it.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out{.width = image.width, .height = image.height};
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
    if (!out.isValid()) return std::nullopt;
    return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> size(std::string_view bytes) {
    // The signature, then the IHDR chunk: its length, its name, width and height.
    if (bytes.size() < 24 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return std::nullopt;
    if (bytes.substr(12, 4) != "IHDR") return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    auto word = [&](std::size_t at) {
        // PNG numbers are big-endian: the bytes 0, 0, 2, 128 give 2 x 256 + 128 = 640. Widening
        // first keeps the top byte from being shifted into an int's sign bit.
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    const std::uint32_t width = word(16), height = word(20);
    if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX) return std::nullopt;
    return std::pair{width, height};
}

namespace {

// What libpng holds for one reading; freed on every path out.
struct Reading {
    // Either pointer may still be null when the destructor runs, as after a failed creation;
    // libpng accepts that.
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string_view bytes;
    std::size_t at = 0;
    ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
    // `at` never passes the size, so the subtraction cannot wrap, as adding `length` to `at`
    // might. png_error does not return, so the copy runs only when enough bytes are left.
    if (length > reading->bytes.size() - reading->at) png_error(png, "cut short");
    std::memcpy(out, reading->bytes.data() + reading->at, length);
    reading->at += length;
}

// libpng requires that an error handler never return. The jump goes to the setjmp in readInto.
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore(png_structp, png_const_charp) {}

// Rows of 8-bit RGBA summed into blocks as they come.
struct Reducer {
    std::uint32_t block = 1;
    RgbaImage out{};
    std::vector<std::uint64_t> sums{};  // per output pixel: colour weighed by alpha, then alpha
    std::uint32_t rowsIn = 0;           // rows of the current band

    // Needs `block` to be settled and not zero. The division drops the remainder: 10 x 7 with
    // blocks of 3 gives 3 x 2, without the tenth column and the seventh row.
    void start(std::uint32_t width, std::uint32_t height) {
        out = RgbaImage{.width = width / block, .height = height / block};
        sums.assign(std::size_t(out.width) * 4, 0);
        out.pixels.reserve(std::size_t(out.width) * out.height * 4);
    }

    void add(const std::uint8_t* row) {
        // The pixels written so far serve as the count of finished rows.
        if (out.pixels.size() >= std::size_t(out.width) * out.height * 4) return;  // the rows left over
        if (block == 1) {
            out.pixels.insert(out.pixels.end(), row, row + std::size_t(out.width) * 4);
            return;
        }
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint64_t* sum = &sums[std::size_t(x) * 4];
            const std::uint8_t* p = row + std::size_t(x) * block * 4;
            for (std::uint32_t dx = 0; dx < block; ++dx, p += 4) {
                // Weighing by alpha keeps the hidden colour of transparent pixels out of the mean.
                // One opaque red pixel and three transparent ones in a 2 x 2 block give red 255 x
                // 255 / 255 = 255, with alpha (255 + 2) / 4 = 64.
                for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{p[c]} * p[3];
                sum[3] += p[3];
            }
        }
        // Output is written only once a band has all its rows; until then the sums carry over to
        // the next call.
        if (++rowsIn < block) return;
        const std::uint64_t area = std::uint64_t{block} * block;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint64_t* sum = &sums[std::size_t(x) * 4];
            std::uint8_t pixel[4];
            // Adding half the divisor rounds to the nearest value. A fully transparent block has
            // no weight to divide by and becomes zero.
            for (int c = 0; c < 3; ++c) pixel[c] = sum[3] ? static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]) : 0;
            pixel[3] = static_cast<std::uint8_t>((sum[3] + area / 2) / area);
            out.pixels.insert(out.pixels.end(), pixel, pixel + 4);
            std::fill(sum, sum + 4, 0);
        }
        rowsIn = 0;
    }
};

// The header, the transforms to 8-bit RGBA and every row into the reducer; false on any
// error libpng reports. Nothing here may need destroying when libpng jumps back.
bool readInto(Reading& reading, Reducer& reducer, std::vector<std::uint8_t>& rows, std::uint32_t maxSide,
              std::size_t pixelBudget) {
    if (setjmp(png_jmpbuf(reading.png))) return false;
    // Set before the header is read, so that larger sides become a libpng error there, ahead of
    // any pixel allocation.
    png_set_user_limits(reading.png, maxSide, maxSide);
    // Text, profiles and unknown chunks are not needed; none may take much memory either.
    png_set_chunk_malloc_max(reading.png, 2u << 20);
    png_set_keep_unknown_chunks(reading.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(reading.png, reading.info);
    const png_uint_32 width = png_get_image_width(reading.png, reading.info);
    const png_uint_32 height = png_get_image_height(reading.png, reading.info);
    const int colour = png_get_color_type(reading.png, reading.info);
    // Palettes become RGB, grey below 8 bits becomes 8-bit, and a transparency chunk becomes
    // alpha. The later steps bring 16 bits down to 8, grey to RGB, and add opaque alpha where
    // there is none.
    png_set_expand(reading.png);
    png_set_scale_16(reading.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(reading.png);
    png_set_add_alpha(reading.png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(reading.png);
    // Transforms and interlace handling must be asked for before this call; the row size checked
    // next is the one after conversion, and the row buffers below rely on it being four bytes a
    // pixel.
    png_read_update_info(reading.png, reading.info);
    if (png_get_rowbytes(reading.png, reading.info) != std::size_t(width) * 4) return false;

    // A block larger than the picture would leave no output. Blocks of 8 on a 5 x 100 picture
    // shrink to 5, giving 1 x 20.
    reducer.block = std::min({reducer.block, width, height});
    reducer.start(width, height);
    if (passes > 1) {
        // Every pass adds to every row: the whole picture is held until the last.
        if (std::size_t(width) * height > pixelBudget) return false;
        // The caller owns `rows`, since a jump out of png_read_row would skip the destructor of a
        // local vector.
        rows.assign(std::size_t(width) * height * 4, 0);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(reading.png, &rows[std::size_t(y) * width * 4], nullptr);
        for (png_uint_32 y = 0; y < height; ++y) reducer.add(&rows[std::size_t(y) * width * 4]);
    } else {
        rows.assign(std::size_t(width) * 4, 0);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(reading.png, rows.data(), nullptr);
            reducer.add(rows.data());
        }
    }
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end(reading.png, nullptr);
    return true;
}

}  // namespace

std::optional<RgbaImage> decodeReduced(std::string_view bytes, std::uint32_t block, std::uint32_t maxSide,
                                       std::size_t pixelBudget) {
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return std::nullopt;
    Reading reading;
    reading.bytes = bytes;
    reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
    if (!reading.png) return std::nullopt;
    reading.info = png_create_info_struct(reading.png);
    if (!reading.info) return std::nullopt;
    // libpng keeps this address for readBytes, so `reading` must stay in place until the rows are
    // read.
    png_set_read_fn(reading.png, &reading, readBytes);
    // A block of 0 counts as 1, which copies the rows unchanged.
    Reducer reducer{.block = std::max(block, 1u)};
    std::vector<std::uint8_t> rows;
    if (!readInto(reading, reducer, rows, maxSide, pixelBudget) || !reducer.out.isValid()) return std::nullopt;
    return std::move(reducer.out);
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
    // `size` goes in as the room available and comes back as the bytes written, to which the
    // string is then trimmed.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr)) return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace panelwick::png
