#pragma once

namespace panelwick {
// The program's name as users see it.
inline constexpr const char* productName = "Quillaby";
}  // namespace panelwick
