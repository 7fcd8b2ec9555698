// The configuration file is edited by hand: any text must be read or refused with a
// ConfigError, never crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config/Config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)panelwick::ConfigLoader::parse(text);
    } catch (const panelwick::ConfigError&) {
    }
    return 0;
}
