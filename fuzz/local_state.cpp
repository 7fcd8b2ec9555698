// A browser's Local State is another app's file: any bytes must give a list or nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/browser/EdgeProfiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& profile : panelwick::EdgeProfiles::parse(text)) {
        if (!panelwick::EdgeProfiles::isValidFolder(profile.folder)) __builtin_trap();
        (void)panelwick::EdgeProfiles::windowTitle(text, profile.name);
    }
    return 0;
}
