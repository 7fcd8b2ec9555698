// The settings and launcher files may be edited by hand or damaged: reading must take anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/apps/LauncherFile.hpp"
#include "core/config/MacSettings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = panelwick::LauncherFile::decode(text)) (void)panelwick::LauncherFile::encode(decoded->bundleIDs);
    (void)panelwick::MacSettings::fromJSON(text).json();
    return 0;
}
