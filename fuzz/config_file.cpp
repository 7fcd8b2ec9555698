// The configuration file is edited by hand: any text gives a Config or a ConfigError,
// and what parses passes validation again unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/config/Config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<panelwick::Config> config;
    try {
        config = panelwick::ConfigLoader::parse(text);
    } catch (const panelwick::ConfigError&) {
        return 0;
    }
    panelwick::ConfigLoader::validate(*config);  // a throw here is a finding
    return 0;
}
