// The /proc, /sys and os-release readers behind the system figures: total on any text, and
// what they give is in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/Text.hpp"
#include "core/system/SystemFiles.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The percentage is thrown away: this call only checks that counts taken from any text, set
    // against zeros, can be worked out without a crash.
    if (const auto ticks = SystemFiles::cpuTicks(text)) (void)SystemMaths::cpuPercent(ticks->busy, ticks->total, 0, 0);
    if (const auto memory = SystemFiles::memory(text); memory && (memory->total < 0 || memory->available < 0))
        std::abort();
    const auto interfaces = SystemFiles::interfaceBytes(text);
    for (const auto& i : interfaces)
        if (i.name.empty() || i.name.find(':') != std::string::npos) std::abort();
    (void)SystemMaths::moved(interfaces, interfaces);
    // NaN compares false with 0, so the range test alone would let it through; isfinite catches it
    // and infinity.
    if (const auto up = SystemFiles::uptime(text); up && (!std::isfinite(*up) || *up < 0)) std::abort();
    const auto supply = SystemFiles::powerSupply(text);
    (void)SystemFiles::battery({supply, supply});
    const auto os = SystemFiles::osName(text);
    // Text without a usable name must still give a non-empty one.
    if (os.empty() || !text::isValidUTF8(os) || text::characterCount(os) > 60) std::abort();
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters.
    for (const char c : os)
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
    return 0;
}
