// The settings and launcher files may be edited by hand or damaged: reading must take
// anything, and what is read writes back to the same list and switches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/apps/LauncherFile.hpp"
#include "core/config/Config.hpp"
#include "core/config/MacSettings.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = LauncherFile::decode(text)) {
        for (const auto& id : decoded->bundleIDs)
            if (!ConfigLoader::isValidBundleID(id)) std::abort();
        const auto again = LauncherFile::decode(LauncherFile::encode(decoded->bundleIDs));
        if (!again || again->bundleIDs != decoded->bundleIDs || again->unusable != 0) std::abort();
    }
    const MacSettings settings = MacSettings::fromJSON(text);
    if (MacSettings::fromJSON(settings.json()) != settings) std::abort();
    return 0;
}
