// devices.json reader: any bytes give devices or none, and what it accepts writes back
// to the same devices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/pairing/Pairing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto devices = panelwick::DeviceFile::decode(bytes, &error);
    if (!devices) {
        if (error.empty()) std::abort();
        return 0;
    }
    const auto again = panelwick::DeviceFile::decode(panelwick::DeviceFile::encode(*devices));
    if (!again || *again != *devices) std::abort();
    // Names from a file go through the same cleaning as requested names without harm.
    for (const auto& d : *devices) (void)panelwick::Pairing::cleanName(d.name);
    return 0;
}
