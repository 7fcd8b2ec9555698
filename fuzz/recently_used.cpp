// The desktop's recently-used list is written by every app on the desktop: GLib's reader
// and ours over it must take anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/recent/DocumentWalk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& [path, date] : panelwick::parseRecentlyUsed({reinterpret_cast<const char*>(data), size}))
        if (path.empty()) __builtin_trap();
    return 0;
}
