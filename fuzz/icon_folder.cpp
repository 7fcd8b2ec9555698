// Icon theme folders are named by whoever installs a package: any name gives a size in
// range or none, and a size is the folder's side times a scale of 1 to 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/apps/IconTheme.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const auto pixels = IconTheme::folderSize(name);
    if (!pixels) return 0;
    if (*pixels < 1 || *pixels > IconTheme::maxFolderSize) std::abort();
    if (name.find_first_not_of("0123456789x@") != std::string_view::npos) std::abort();
    const auto side = IconTheme::folderSize(name.substr(0, name.find('@')));
    if (!side || *pixels % *side != 0 || *pixels / *side > 8) std::abort();
    return 0;
}
