// Desktop entries come from any package on the machine: the parser must take anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/apps/DesktopEntry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto entry = panelwick::DesktopEntry::parse(text)) (void)entry->isListedApp();
    (void)panelwick::DesktopEntry::idFor(text);
    return 0;
}
