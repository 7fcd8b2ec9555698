#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace panelwick::hex {
// Two lower-case hexadecimal digits per byte, no separator.
std::string lower(std::span<const std::uint8_t>);
std::string lower(std::string_view bytes);
}  // namespace panelwick::hex
