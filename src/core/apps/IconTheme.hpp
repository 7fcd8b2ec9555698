// Names in an icon theme's folders.
#pragma once

#include <optional>
#include <string_view>

namespace panelwick::IconTheme {

// The largest size a folder name may give: 4096 pixels at scale 8.
inline constexpr int maxFolderSize = 4096 * 8;

// A size folder's name, "48x48" or "48x48@2": its size in pixels, scale included. Total;
// none for anything else ("scalable", "48x32", signs, spaces, a side outside 1 to 4096, a
// scale outside 1 to 8).
std::optional<int> folderSize(std::string_view name);

}  // namespace panelwick::IconTheme
