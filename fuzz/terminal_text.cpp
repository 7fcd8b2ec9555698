// Outside text bound for a terminal: whatever comes in, no control byte or escape goes out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/menu/TerminalText.hpp"
#include "core/base/Text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string out = panelwick::terminal::cleaned(text);
    if (!panelwick::text::isValidUTF8(out)) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == 0x7f) std::abort();
        if (c == 0xc2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xa0) std::abort();
    }
    // Cleaning what is clean changes nothing.
    if (panelwick::terminal::cleaned(out) != out) std::abort();
    return 0;
}
