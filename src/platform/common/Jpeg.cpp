/*
 * Reads, decodes and encodes JPEG bytes held in memory. Decoding takes two steps: libturbojpeg
 * reads the header, whose sides settle the reduced scale, and libjpeg then decodes at that scale
 * under the caller's limits. libjpeg's errors, and a scan count past the bound, arrive as a
 * longjmp into decompress, so whatever needs freeing lives in the frame of decode. A library that
 * cannot be loaded ends as an empty optional, just like a picture that cannot be read.
 */
#include "platform/common/Jpeg.hpp"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "platform/common/LateLibrary.hpp"

namespace panelwick::jpeg {

namespace {

// Both libraries are loaded at the first picture: only artwork uses them, and an agent that
// shows none maps neither. The headers' reading of one picture goes through libturbojpeg,
// the bounded decoding through libjpeg's own interface.
struct TurboJpeg {
// A function called through `tj` must be listed here: the list makes the pointer members, and one
// name that is not found makes get() give null.
#define PANELWICK_TURBOJPEG_FUNCTIONS(X)                                                \
    X(tjCompress2) X(tjDecompressHeader3) X(tjDestroy) X(tjFree) X(tjGetScalingFactors) \
    X(tjInitCompress) X(tjInitDecompress)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_TURBOJPEG_FUNCTIONS)
#undef PANELWICK_TURBOJPEG_FUNCTIONS
    static const TurboJpeg* get() { return late::load<TurboJpeg>("libturbojpeg.so.0"); }
};

struct LibJpeg {
#define PANELWICK_LIBJPEG_FUNCTIONS(X)                                                                \
    X(jpeg_CreateDecompress) X(jpeg_abort_decompress) X(jpeg_calc_output_dimensions)                \
    X(jpeg_destroy_decompress) X(jpeg_mem_src) X(jpeg_read_header) X(jpeg_read_scanlines)          \
    X(jpeg_start_decompress) X(jpeg_std_error)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_LIBJPEG_FUNCTIONS)
#undef PANELWICK_LIBJPEG_FUNCTIONS
    static const LibJpeg* get() { return late::load<LibJpeg>("libjpeg.so.62"); }
};

// Owns one libturbojpeg handle, null when its creation failed, so callers test `h` before use.
// Copying is off because two owners would destroy the same handle.
struct Handle {
    const TurboJpeg& tj;
    tjhandle h;
    Handle(const TurboJpeg& library, tjhandle handle) : tj(library), h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) tj.tjDestroy(h);
    }
};

struct Header {
    int width = 0, height = 0;
};

std::optional<Header> header(const TurboJpeg& tj, tjhandle h, std::string_view bytes) {
    // The length goes on as an unsigned long, which may have only 32 bits, so a longer input is
    // refused rather than cut.
    if (bytes.size() < 4 || bytes.size() > 0xFFFFFFFFu) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tj.tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling, &colourspace) != 0)
        return std::nullopt;
    if (width <= 0 || height <= 0) return std::nullopt;
    return Header{width, height};
}
}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> size(std::string_view bytes) {
    const TurboJpeg* tj = TurboJpeg::get();
    if (!tj) return std::nullopt;
    Handle h(*tj, tj->tjInitDecompress());
    if (!h.h) return std::nullopt;
    auto found = header(*tj, h.h, bytes);
    if (!found) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(found->width), static_cast<std::uint32_t>(found->height)};
}

namespace {

// libjpeg reports errors by a jump back to the reading.
struct Errors {
    // Must stay the first member: jumpBack gets only the manager's address and casts it back to
    // the whole Errors.
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

[[noreturn]] void jumpBack(j_common_ptr common) { std::longjmp(reinterpret_cast<Errors*>(common->err)->jump, 1); }
void quiet(j_common_ptr, int) {}
void silent(j_common_ptr) {}

// A progressive picture of many scans costs a decoding pass each; more than this is no real one.
constexpr long maxScans = 500;

// libjpeg calls this repeatedly while it decodes. Scan 500 still passes; scan 501 jumps to the
// setjmp in decompress, as an error would.
void countScans(j_common_ptr common) {
    auto* reading = reinterpret_cast<j_decompress_ptr>(common);
    if (reading->input_scan_number > maxScans) jumpBack(common);
}

// Everything libjpeg may jump out of; the caller owns what must be freed.
bool decompress(const LibJpeg& jpeg, jpeg_decompress_struct& reading, Errors& errors, jpeg_progress_mgr& progress,
                std::string_view bytes, tjscalingfactor scale, const Limits& limits, RgbaImage& out) {
    // Set before the first libjpeg call, since creating the decoder can already fail. A jump
    // returns here with 1 and runs no destructors, so this function keeps only plain locals.
    if (setjmp(errors.jump)) return false;
    jpeg.jpeg_CreateDecompress(&reading, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    // Past this, the buffers a progressive or multi-scan picture needs whole are refused.
    reading.mem->max_memory_to_use = static_cast<long>(limits.memory);
    progress.progress_monitor = countScans;
    // Has to follow the creation, which clears the struct apart from `err` and the client data.
    reading.progress = &progress;
    jpeg.jpeg_mem_src(&reading, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg.jpeg_read_header(&reading, TRUE);
    // Reading the header resets the decoding parameters to defaults, so these come after it; they
    // come before the output dimensions, which are worked out from the scale.
    reading.scale_num = static_cast<unsigned>(scale.num);
    reading.scale_denom = static_cast<unsigned>(scale.denom);
    reading.out_color_space = JCS_EXT_RGBA;
    reading.dct_method = JDCT_ISLOW;
    jpeg.jpeg_calc_output_dimensions(&reading);
    // These are the reduced sides, so the limits bear on what is decoded, not on the original:
    // 8000 x 4000 at 1/8 counts as 1000 x 500.
    const std::uint32_t width = reading.output_width, height = reading.output_height;
    if (width == 0 || height == 0 || width > limits.maxSide || height > limits.maxSide ||
        std::size_t(width) * height > limits.pixels)
        return false;
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * height * 4, 0);
    jpeg.jpeg_start_decompress(&reading);
    // The buffer has four bytes a pixel; rows of another width would not fit its layout.
    if (reading.output_components != 4) return false;
    while (reading.output_scanline < reading.output_height) {
        // libjpeg advances output_scanline itself after each row, so the place of the next row
        // follows from it.
        JSAMPROW row = &out.pixels[std::size_t(reading.output_scanline) * width * 4];
        if (jpeg.jpeg_read_scanlines(&reading, &row, 1) != 1) return false;
    }
    // A picture cut short still gives what arrived (libjpeg's warning): the rest is not read.
    jpeg.jpeg_abort_decompress(&reading);
    return true;
}

}  // namespace

std::optional<RgbaImage> decode(std::string_view bytes, std::uint32_t atLeastWidth, std::uint32_t atLeastHeight,
                                std::uint32_t maxSide) {
    return decode(bytes, atLeastWidth, atLeastHeight, Limits{.maxSide = maxSide});
}

std::optional<RgbaImage> decode(std::string_view bytes, std::uint32_t atLeastWidth, std::uint32_t atLeastHeight,
                                const Limits& limits) {
    const TurboJpeg* tj = TurboJpeg::get();
    const LibJpeg* jpeg = LibJpeg::get();
    if (!tj || !jpeg) return std::nullopt;
    std::optional<Header> found;
    {
        Handle h(*tj, tj->tjInitDecompress());
        if (!h.h) return std::nullopt;
        found = header(*tj, h.h, bytes);
    }
    if (!found) return std::nullopt;
    // Of the scales offered, the smallest that keeps both wanted sides.
    int count = 0;
    const tjscalingfactor* factors = tj->tjGetScalingFactors(&count);
    // Full size stands when nothing smaller fits, also for a picture already below the wanted
    // sides. For 1000 x 600 with 200 x 100 wanted, 1/4 gives 250 x 150 and is kept, while 1/8
    // gives 125 x 75 and falls short in width.
    tjscalingfactor chosen{1, 1};
    double best = 1.0;
    for (int i = 0; factors && i < count; ++i) {
        const auto& f = factors[i];
        const double scale = double(f.num) / f.denom;
        // Enlarging scales are passed over, and `best` only shrinks, so the order of the list does
        // not matter.
        if (scale > 1.0 || scale >= best) continue;
        if (static_cast<std::uint32_t>(TJSCALED(found->width, f)) < atLeastWidth ||
            static_cast<std::uint32_t>(TJSCALED(found->height, f)) < atLeastHeight)
            continue;
        best = scale;
        chosen = f;
    }
    jpeg_decompress_struct reading{};
    Errors errors;
    // jpeg_std_error fills in the defaults, so the three replacements must follow it.
    reading.err = jpeg->jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBack;
    errors.manager.emit_message = quiet;
    errors.manager.output_message = silent;
    jpeg_progress_mgr progress{};
    RgbaImage out;
    const bool ok = decompress(*jpeg, reading, errors, progress, bytes, chosen, limits, out);
    // Reached after success and after a jump alike, since `reading` lives in this frame; it frees
    // what libjpeg allocated for the picture.
    jpeg->jpeg_destroy_decompress(&reading);
    if (!ok || !out.isValid()) return std::nullopt;
    return out;
}

std::optional<std::string> encode(const RgbaImage& image, int quality) {
    if (!image.isValid() || quality < 1 || quality > 100) return std::nullopt;
    if (image.width > 65500 || image.height > 65500) return std::nullopt;
    const TurboJpeg* tj = TurboJpeg::get();
    if (!tj) return std::nullopt;
    Handle h(*tj, tj->tjInitCompress());
    if (!h.h) return std::nullopt;
    // Null lets the library allocate the output, which then has to go back through tjFree, even
    // when compression fails after allocating.
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const int r = tj->tjCompress2(h.h, image.pixels.data(), static_cast<int>(image.width), 0,
                                  static_cast<int>(image.height), TJPF_RGBA, &buffer, &length, TJSAMP_420, quality,
                                  TJFLAG_ACCURATEDCT);
    std::optional<std::string> out;
    if (r == 0 && buffer) out = std::string(reinterpret_cast<const char*>(buffer), length);
    if (buffer) tj->tjFree(buffer);
    return out;
}

}  // namespace panelwick::jpeg
