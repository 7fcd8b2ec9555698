// Artwork bytes come from whatever a player points at: decoding them must take anything, and
// what comes out is always a JPEG of at most 600 pixels a side.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/common/ArtworkJpeg.hpp"
#include "platform/common/Jpeg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto out = panelwick::artwork::jpeg(bytes);
    if (!out) return 0;
    auto dims = panelwick::jpeg::size(*out);
    if (!dims || dims->first == 0 || dims->second == 0 || dims->first > 600 || dims->second > 600) std::abort();
    return 0;
}
