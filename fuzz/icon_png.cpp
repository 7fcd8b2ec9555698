// Icon files come from any package on the machine: decoding and scaling must take anything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/Image.hpp"
#include "platform/common/Png.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto image = panelwick::png::decode(bytes, 512);
    if (!image) return 0;
    auto icon = panelwick::image::scaled(*image, 128, 128);
    if (!icon.isValid()) std::abort();
    auto encoded = panelwick::png::encode(icon);
    if (!encoded) std::abort();
    auto back = panelwick::png::decode(*encoded);
    if (!back || *back != icon) std::abort();
    return 0;
}
